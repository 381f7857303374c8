#pragma once

#include <QCoro/QCoroTask>

#include <map>
#include <set>
#include <string>
#include <vector>

class QJsonObject;

// The mails whose results a check has filed, per mailbox and RST folder (what survives a
// rename of the game and tells two entries apart), by the unique id the POP3 server gives
// each mail (UIDL) together with the mail's identity (its Message-ID, else a digest of its
// header), which tells a new mail from a filed one when a server gives an id anew. A mail
// kept on the server is so filed and forwarded once, not at every check; an entry that
// shares the mailbox with another still files a mail the other one filed.
//
// Each mail also says whether its deletion was asked for: a mail still on the server at a
// later check was not deleted after all (the session ended before QUIT), and that check
// deletes it without filing it again.
//
// Each mailbox has a file of its own in the private folder filed-results/ of the data
// folder, named by a digest of the mailbox's name (so no text of the mailbox forms a
// path), holding the mailbox's name and its part as JSON. A check reads only the mailboxes
// it visits, when it first comes to each (readMailbox), and writes only those it changed,
// once per mailbox (save) and before the deletions of the mails they list; each file is
// written whole by a temporary file, fsync and rename, so a crash leaves its old part or
// its new one. So a check costs what its mailboxes hold, not what the player ever filed.
// A file that cannot be read, or that names another mailbox, counts as empty: the worst it
// costs is that mailbox's results filed again.
//
// The single filed-results.json of earlier versions (of either form) is moved into the
// mailboxes' files when the memory is read, and removed once every one of them is
// written; a move cut short is made again, a mailbox file already there being the newer.
// Its earlier form kept ids per game name: those move under the RST folder of the entry of
// that name once a check reads the mailbox for it (adopt).
class FiledMessages {
public:
    struct Mail {
        std::string identity;       // Message-ID or header digest; "" from the earlier form
        bool deletionAsked = false; // DELE was sent in the session that filed it
    };

    // The memory kept in the folder (the data folder); an empty folder keeps it in memory
    // only. An earlier version's single file there is moved at once.
    explicit FiledMessages(std::string folder);
    // The same, read on a thread of its own while the window answers.
    static QCoro::Task<FiledMessages> read(std::string folder);
    // A file past this is no list of filed messages (one player's is some kilobytes).
    static constexpr size_t maxFileBytes = size_t(16) << 20;

    // The folder of the mailboxes' files in the data folder, and the single file that
    // earlier versions kept there.
    static constexpr const char* folderName = "filed-results";
    static constexpr const char* earlierFileName = "filed-results.json";
    // True for the name of a mailbox's file in that folder.
    static bool isMailboxFileName(const std::string& name);
    // The name of a mailbox: user and server ("player@pop.example.org:110").
    static std::string mailboxName(const std::string& user, const std::string& host, int port);
    // The identity of a mail by its header lines (unfolded, as sent): its Message-ID, else
    // "sha256:" and the digest of the header.
    static std::string identityOf(const std::vector<std::string>& header);

    // The file in the folder that keeps the mailbox's part.
    static std::string fileOf(const std::string& folder, const std::string& mailbox);
    // Why the earlier version's file could not be read or moved when the memory was read, or
    // "".
    const std::string& loadFailure() const { return m_loadFailure; }
    // Reads the mailbox's file, on a thread of its own, unless it was read before: what a
    // check awaits before it uses the mailbox. Why it could not be read, or "". The calls
    // below read a mailbox not read before on the spot.
    QCoro::Task<std::string> readMailbox(std::string mailbox);

    // The filed mail with this id in the mailbox for the RST folder, when it is the same mail
    // (its identity, or one recorded without); else nullptr.
    const Mail* find(const std::string& mailbox, const std::string& folder, const std::string& uid,
                     const std::string& identity);
    // Records the mail as filed, replacing what the id recorded before.
    void remember(const std::string& mailbox, const std::string& folder, const std::string& uid,
                  Mail mail);
    // Moves the ids that the earlier form kept for the game in the mailbox under the folder.
    void adopt(const std::string& mailbox, const std::string& game, const std::string& folder);
    // Forgets the mailbox's ids that are not among present (the server no longer has those
    // mails).
    void keepOnly(const std::string& mailbox, const std::set<std::string>& present);
    // Writes the file of each mailbox that changed since it was read or last written (and
    // then removes an earlier version's file that is to go); the first failure's text, or "".
    std::string save();

private:
    using Mails = std::map<std::string, Mail>;                    // uid -> mail
    using Folders = std::map<std::string, Mails>;                 // RST folder -> mails
    using GameIds = std::map<std::string, std::set<std::string>>; // earlier form: game -> ids
    // What the memory holds of one mailbox.
    struct Part {
        Folders folders;
        GameIds byGame;
        bool changed = false;
    };
    using Parts = std::map<std::string, Part>; // mailbox -> part
    struct PartRead {
        Part part;
        std::string failure;
    };
    static PartRead readPart(const std::string& path, const std::string& mailbox);
    static std::string parseParts(const std::string& bytes, const std::string& path, Parts& parts);
    static void loadFolders(Part& part, const QJsonObject& folders);
    static void loadGames(Part& part, const QJsonObject& games);
    std::string writePart(const std::string& mailbox, const Part& part) const;
    Part& part(const std::string& mailbox);
    void moveEarlierFile();

    std::string m_folder;
    Parts m_parts; // the mailboxes read so far
    bool m_earlierFileToGo = false;
    std::string m_loadFailure;
};
