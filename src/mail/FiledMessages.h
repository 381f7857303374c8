#pragma once

#include <QCoro/QCoroTask>

#include <map>
#include <set>
#include <string>

// The messages whose results a check has filed, per mailbox and game, by the unique id the
// POP3 server gives each message (UIDL). A mail kept on the server is so filed and
// forwarded once, not at every check; a game that shares the mailbox with another still
// files a mail the other one filed. The ids live in a small JSON file, rewritten whole by
// a temporary file, fsync and rename, so a crash leaves the old list or the new one. A
// file that cannot be read counts as empty: the worst it costs is a result filed again.
class FiledMessages {
public:
    // The ids kept in the file at path; an empty path keeps them in memory only.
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

    // Why the file could not be read when it was opened, or "".
    const std::string& loadFailure() const { return m_loadFailure; }

    bool contains(const std::string& mailbox, const std::string& game,
                  const std::string& uid) const;
    // Remembers the id and writes the file at once; the failure's text, or "".
    std::string remember(const std::string& mailbox, const std::string& game,
                         const std::string& uid);
    // Forgets the ids of the mailbox that are not among present (the server no longer has
    // those messages) and writes the file when that changed anything; the failure's text,
    // or "".
    std::string keepOnly(const std::string& mailbox, const std::set<std::string>& present);

private:
    using Games = std::map<std::string, std::set<std::string>>; // game -> ids
    void load();
    std::string save() const;

    std::string m_path;
    std::map<std::string, Games> m_mailboxes;
    std::string m_loadFailure;
};
