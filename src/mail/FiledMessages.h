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
// The check changes the list in memory and writes it once per mailbox (save), before the
// deletions of the mails it lists. The file is JSON, rewritten whole by a temporary file,
// fsync and rename, so a crash leaves the old list or the new one. A file that cannot be
// read counts as empty: the worst it costs is a result filed again. A file of the earlier
// form (ids per mailbox and game name) is read, and each game's ids move under the RST
// folder of the entry of that name once a check reads the mailbox for it (adopt).
class FiledMessages {
public:
    struct Mail {
        std::string identity;       // Message-ID or header digest; "" from the earlier form
        bool deletionAsked = false; // DELE was sent in the session that filed it
    };

    // The list kept in the file at path; an empty path keeps it in memory only.
    explicit FiledMessages(std::string path);
    // The same, read on a thread of its own while the window answers.
    static QCoro::Task<FiledMessages> read(std::string path);
    // A file past this is no list of filed messages (one player's is some kilobytes).
    static constexpr size_t maxFileBytes = size_t(16) << 20;

    // The file in the data folder.
    static std::string defaultPath();
    static constexpr const char* fileName = "filed-results.json";
    // The name of a mailbox in the file: user and server ("player@pop.example.org:110").
    static std::string mailboxName(const std::string& user, const std::string& host, int port);
    // The identity of a mail by its header lines (unfolded, as sent): its Message-ID, else
    // "sha256:" and the digest of the header.
    static std::string identityOf(const std::vector<std::string>& header);

    // Why the file could not be read when it was opened, or "".
    const std::string& loadFailure() const { return m_loadFailure; }

    // The filed mail with this id in the mailbox for the RST folder, when it is the same mail
    // (its identity, or one recorded without); else nullptr.
    const Mail* find(const std::string& mailbox, const std::string& folder, const std::string& uid,
                     const std::string& identity) const;
    // Records the mail as filed, replacing what the id recorded before.
    void remember(const std::string& mailbox, const std::string& folder, const std::string& uid,
                  Mail mail);
    // Moves the ids that the earlier form kept for the game in the mailbox under the folder.
    void adopt(const std::string& mailbox, const std::string& game, const std::string& folder);
    // Forgets the mailbox's ids that are not among present (the server no longer has those
    // mails).
    void keepOnly(const std::string& mailbox, const std::set<std::string>& present);
    // Writes the file when the list changed since it was read or last written; the
    // failure's text, or "".
    std::string save();

private:
    using Mails = std::map<std::string, Mail>;                    // uid -> mail
    using Folders = std::map<std::string, Mails>;                 // RST folder -> mails
    using GameIds = std::map<std::string, std::set<std::string>>; // earlier form: game -> ids
    void load();
    void loadFolders(const std::string& mailbox, const QJsonObject& folders);
    void loadGames(const std::string& mailbox, const QJsonObject& games);

    std::string m_path;
    std::map<std::string, Folders> m_mailboxes;
    std::map<std::string, GameIds> m_byGame;
    bool m_changed = false;
    std::string m_loadFailure;
};
