#pragma once

#include <QCoro/QCoroTask>

#include "MailMessage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CommandReport;
class FiledMessages;
class GameList;
class Pop3Client;
struct GameEntry;

// What one run of the Check command shares with the handling of the messages it picks.
// It lives as long as the run; the handlers may read all of it and change resultCount.
struct CheckRun {
    int slot = -1;                 // the entry being checked
    int messageNumber = 0;         // the message being examined, 1-based
    std::int32_t messageCount = 0; // the current mailbox's count, read at connection
    std::int32_t resultCount = 0;  // results accepted over the whole run (all mailboxes)
    std::string mailFolder;        // the Mail working folder, ending in "/", where the
                                   // attachments of a full fetch are saved
    // Each result that did not reach its RST folder over the whole run, as the user is told.
    std::vector<std::string> unstored;
};

// How a result that did not reach its RST folder is named to the user.
std::string unstoredText(const std::string& name, const std::string& resultFolder);

// What a hand-off filed of one message's results in the entry's RST folder.
struct FiledResults {
    int count = 0;    // results that reached the RST folder
    bool all = false; // the message carried results and every one of them arrived
};

// The two hand-offs of the mailbox walk. Both run with the connection open; an exception
// ends the whole check, as a mail failure does.
class CheckResultHandling {
public:
    virtual ~CheckResultHandling() = default;
    // A message that passed the entry's filters and has attachments, downloaded into the
    // run's mail folder; deleteMessage marks it for deletion on the server.
    virtual QCoro::Task<FiledResults>
    extractResults(CheckRun& run, const MailMessage& message,
                   std::function<QCoro::Task<>()> deleteMessage) = 0;
    // A message that failed the entry's filters, when the entry has ally slots: its
    // summary, and download, which fetches it in full into the run's mail folder.
    virtual QCoro::Task<FiledResults>
    checkAllyMail(CheckRun& run, const MessageSummary& summary,
                  std::function<QCoro::Task<MailMessage>()> download) = 0;
};

// What a check did, for whoever runs it and tells the user: the game of each result it
// filed, in the order filed (a game twice for two results).
struct CheckOutcome {
    std::vector<std::string> filedGames;
    std::string failedGame; // the game whose mailbox the check ended on, when it failed
};

// The Check command: visits the POP3 mailbox of every entry with a RST folder, a POP3
// host and user, fetches each message's header, picks messages by the entry's To,
// Subject and From filters, downloads the picked ones into a private working folder and
// hands them on. Every step is logged; the log is saved at the end. A fault of one message
// (MessageFault) is logged and the message left on the server; any other failure ends the
// whole command (an exception), after a QUIT when the connection is still in step, so
// the mails already handled are deleted as asked; the working folder is removed all the
// same. A result that did not reach its RST folder fails the command once every mailbox
// was visited and the log saved, naming each such result (CheckRun::unstored).
//
// Given the filed messages, a check remembers every message whose results it filed, by
// the server's UIDL, and passes such a message over at later checks, with one log line;
// a server without UIDL gets the check as it is without them.
class CheckCommand {
public:
    CheckCommand(CommandReport& report, GameList& list, Pop3Client& pop3,
                 CheckResultHandling& results, FiledMessages* filed = nullptr);

    QCoro::Task<CheckOutcome> run();
    // What the last run filed, also when it ended on a failure.
    const CheckOutcome& outcome() const { return m_outcome; }

    // How long the POP3 client waits for each reply; lowered only by tests.
    int timeout = 60000;

private:
    QCoro::Task<> openMailbox(int slot);
    QCoro::Task<MessageSummary> fetchSummary(int n);
    bool passesEntryFilters(int slot, const MessageSummary& summary);
    QCoro::Task<MailMessage> downloadMessage(int n);
    QCoro::Task<> checkEntry(int slot);
    QCoro::Task<> walkMessages(int slot);
    QCoro::Task<> handleMessage(int slot, int n);
    QCoro::Task<> endSessionAfterFailure();
    QCoro::Task<> readUniqueIds(const GameEntry& entry);
    bool filedBefore(int n) const;
    void noteFiled(int n, const FiledResults& filed);
    void logStateFailure(const std::string& failure);
    void requireEveryResultStored() const;

    CommandReport& m_report;
    GameList& m_list;
    Pop3Client& m_pop3;
    CheckResultHandling& m_results;
    FiledMessages* m_filed;
    CheckRun m_run;
    CheckOutcome m_outcome;
    // The mailbox being walked, as the filed messages name it, and its messages' UIDLs
    // (empty while nothing is remembered).
    std::string m_mailbox;
    std::map<int, std::string> m_uniqueIds;
};

// Deletes every file of the folder (its first two entries, "." and "..", are passed over)
// and removes the folder; failures (a subfolder, so the folder stays) are ignored.
void clearMailFolder(const std::string& path);
