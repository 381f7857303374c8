#pragma once

#include <QCoro/QCoroTask>

#include "MailMessage.h"
#include "MailboxSession.h"
#include "OrderedReports.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CommandReport;
class ConnectionLimits;
class FiledMessages;
class GameList;
class ImapClient;
class MailStop;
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
    // Each result of the message being handled that did not reach its RST folder, as the
    // user is told; the check gathers them over the whole run.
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
// ends the check of the mailbox, as a mail failure does.
class CheckResultHandling {
public:
    virtual ~CheckResultHandling() = default;
    // A message that passed the entry's filters and has attachments, downloaded into the
    // run's mail folder; deleteMessage marks it for deletion on the server (the DELE of a
    // mail the filed list holds waits until the list is written, when the mailbox is done).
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
    std::string failedGame; // the first game whose mailbox failed, when one did
};

// What a check reads its mailboxes with: for each mailbox a session of its own, and for
// each game a hand-off of the messages, both reporting to the report they were made for.
// A session or a hand-off may be one object shared by every mailbox when the check
// opens one mailbox at a time (limits of one).
struct CheckTools {
    std::function<std::shared_ptr<MailboxSession>(CommandReport& report)> session;
    // The session of an IMAP mailbox (imap://, imaps://); none: such a mailbox fails.
    std::function<std::shared_ptr<MailboxSession>(CommandReport& report)> imapSession;
    std::function<std::shared_ptr<CheckResultHandling>(CommandReport& report)> results;
    std::shared_ptr<MailStop> stop; // what stops the waits of the sessions
    int pop3Port = 110;             // of a POP3 field that names none
    int connections = 8;            // mailboxes open at once
    int connectionsPerServer = 2;   // of them, to one server (host)
};

// The Check command: visits the POP3 mailbox of every entry with a RST folder, a POP3
// host and user, fetches each message's header, picks messages by the entry's To,
// Subject and From filters, downloads the picked ones into a private working folder and
// hands them on. Every step is logged; the log is saved at the end.
//
// A mailbox (server, port, user) is opened once however many entries read it, and each of
// them is served from that session in turn, with its own filters and folders; a message
// an entry deleted is not shown to the next. Mailboxes are read at once within the tools'
// limits, yet the log holds each entry's block whole, the mailboxes in the order of their
// first entry and an entry's block where it would be if they had been read one after
// another; a box or a prompt waits for its entry's turn.
//
// A fault of one message (MessageFault) is logged and the message left on the server. Any
// other failure ends that mailbox only (after a QUIT when the connection is still in step,
// so the mails already handled are deleted as asked): at its entry's turn the failure is
// logged and told (failed), each further entry of the mailbox is logged as not checked,
// and the check goes on. A stop ends every mailbox and the command (MailStopped). A result
// that did not reach its RST folder fails the command once every mailbox was visited and
// the log saved, naming each such result (CheckRun::unstored).
//
// Given the filed messages, a check remembers every message whose results it filed, by
// the server's UIDL and the mail's identity, and passes such a message over at later
// checks, with one log line (deleting it when the entry deletes what it files: its
// deletion did not take hold); a server without UIDL gets the check as it is without
// them. The list is written once per mailbox, before the deletions of the mails it lists.
class CheckCommand {
public:
    // One mailbox at a time, through these clients and this hand-off.
    CheckCommand(CommandReport& report, GameList& list, Pop3Client& pop3,
                 CheckResultHandling& results, FiledMessages* filed = nullptr,
                 ImapClient* imap = nullptr);
    CheckCommand(CommandReport& report, GameList& list, CheckTools tools,
                 FiledMessages* filed = nullptr);
    ~CheckCommand();

    QCoro::Task<CheckOutcome> run();
    // What the last run filed, also when it ended on a failure.
    const CheckOutcome& outcome() const { return m_outcome; }

    // How long the POP3 client waits for each reply; lowered only by tests.
    int timeout = 60000;
    // Told of a mailbox's failure at its entry's turn, with the entry's game. Without it,
    // run() throws the first failure once every mailbox was visited and the log saved.
    std::function<QCoro::Task<>(std::string game, std::string failure)> failed;
    // Checks this mailbox alone (one that told of new mail); none: every mailbox.
    std::optional<MailboxKey> onlyMailbox;

private:
    class MailboxWalk;
    struct Mailbox;
    struct Tally;
    std::vector<Mailbox> mailboxes();
    QCoro::Task<> visitMailbox(Mailbox mailbox, std::vector<OrderedReports::Block*> blocks,
                               OrderedReports& order, ConnectionLimits& limits, Tally& tally,
                               std::int32_t& resultCount);
    QCoro::Task<> finishMailbox(MailboxSession& session, std::vector<int>& waiting,
                                CommandReport& report);
    QCoro::Task<> endSessionAfterFailure(MailboxSession& session, std::vector<int>& waiting,
                                         CommandReport& report);
    QCoro::Task<> reportFailure(OrderedReports::Block& block, int slot, std::string text,
                                std::exception_ptr failure);
    QCoro::Task<> nameFailedGame(OrderedReports::Block& block, int slot);
    static void requireEveryResultStored(const std::vector<Tally>& tallies);

    CommandReport& m_report;
    GameList& m_list;
    CheckTools m_tools;
    FiledMessages* m_filed;
    CheckOutcome m_outcome;
    std::exception_ptr m_firstFailure; // thrown at the end when failed is not set
};

// The mailbox an entry reads, as the check tells mailboxes apart; a POP3 field that names no
// port has pop3Port. A field that cannot be read gives the field as its host and port 0.
MailboxKey mailboxKeyOf(const GameEntry& entry, int pop3Port);

// Deletes every file of the folder (its first two entries, "." and "..", are passed over)
// and removes the folder; failures (a subfolder, so the folder stays) are ignored.
void clearMailFolder(const std::string& path);
