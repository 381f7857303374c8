#pragma once

#include <cstdint>
#include <string>

class CommandUi;
class GameList;
class Pop3Client;

// What one run of the Check command shares with the handling of the messages it picks.
// It lives as long as the run; the handlers may read all of it and change resultCount.
struct CheckRun {
    explicit CheckRun(Pop3Client& client) : pop3(client) {}

    Pop3Client& pop3;              // connected to the mailbox of `slot` while a handler runs
    int slot = -1;                 // the entry being checked
    int messageNumber = 0;         // the message being examined, 1-based
    std::int32_t messageCount = 0; // the current mailbox's count, read at connection
    std::int32_t resultCount = 0;  // results accepted over the whole run (all mailboxes)
    std::string mailFolder;        // the Mail working folder, ending in "/"; attachments
                                   // of the last full fetch are pop3.message.attachments
};

// The two hand-offs of the mailbox walk. extractResults gets a message that passed the
// entry's filters and has attachments; checkAllyMail a message that failed them, when
// the entry has ally slots. Both run with the connection open; an exception ends the
// whole check, as a mail failure does.
class CheckResultHandling {
public:
    virtual ~CheckResultHandling() = default;
    virtual void extractResults(CheckRun& run) = 0;
    virtual void checkAllyMail(CheckRun& run) = 0;
};

// The hand-off that does nothing, until results and allies are handled.
class NoResultHandling : public CheckResultHandling {
public:
    void extractResults(CheckRun&) override {}
    void checkAllyMail(CheckRun&) override {}
};

// The Check command: visits the POP3 mailbox of every entry with a RST folder, a POP3
// host and user, fetches each message's header, picks messages by the entry's To,
// Subject and From filters, downloads the picked ones into a private working folder and
// hands them on. Every step is logged; the log is saved at the end. A fault of one message
// (MessageFault) is logged and the message left on the server; any other failure ends the
// whole command (an exception), after a QUIT when the connection is still in step, so
// the mails already handled are deleted as asked; the working folder is removed all the
// same.
class CheckCommand {
public:
    CheckCommand(CommandUi& ui, GameList& list, Pop3Client& pop3, CheckResultHandling& results);

    void run();

    // How long the POP3 client waits for each reply; lowered only by tests.
    int timeout = 60000;

    // One step each, as the command uses them.
    void openMailbox(int slot);
    bool checkSummary(int slot, int n);
    void downloadMessage(int n);

private:
    void checkEntry(int slot);
    void walkMessages(int slot);
    void handleMessage(int slot, int n);
    void endSessionAfterFailure();

    CommandUi& m_ui;
    GameList& m_list;
    Pop3Client& m_pop3;
    CheckResultHandling& m_results;
    CheckRun m_run;
};

// Deletes every file of the folder (its first two entries, "." and "..", are passed over)
// and removes the folder; failures (a subfolder, so the folder stays) are ignored.
void clearMailFolder(const std::string& path);
