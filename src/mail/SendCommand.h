#pragma once

#include <QCoro/QCoroTask>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

class CommandReport;
class GameList;
class SmtpClient;
class Pop3Client;
struct GameEntry;

// One mail of the turn-mail shape: one recipient, sender and reply address, subject,
// the mailer name "ZARNO Corvane", the body lines and one attached file.
struct OutgoingMail {
    std::string recipient;
    std::string sender; // also the reply address
    std::string subject;
    std::vector<std::string> body;
    std::string attachment; // path
    // The settings the two addresses come from, named in the error for an unusable one.
    std::string recipientField = "Host Email";
    std::string senderField = "Reply to";
};

// Fails naming the field when an address of the mail cannot stand in the envelope
// (addressFault).
void requireUsableAddresses(const OutgoingMail& mail);

// Connects the SMTP client (host, userId as the HELO name, the password, a time-out of
// 120000 ms), fills the message, sends it and closes, the close running whatever happened. Throws
// the first failure (a failing close's own failure when it failed too). Unusable addresses fail
// before any network contact.
QCoro::Task<> sendOneMail(SmtpClient& smtp, std::string host, std::string userId, OutgoingMail mail,
                          std::string password = {});

// The password for the SMTP login that the entry's SMTP field asks for (its user@ part):
// none without a user, else the stored password, else what the password prompt gets,
// showing the SMTP host and user. Throws the field's error when it is malformed.
QCoro::Task<std::string> smtpPassword(CommandReport& report, const GameEntry& entry);

// The file name under which a turn is attached when hostFileName is set: hostFileName's extension
// replaced by ".trn" (".trn" appended to a name without a dot).
std::string hostFileCopyName(const std::string& hostFile);

// The Send command: mails every waiting turn in slot order, stamping each entry sent and
// keeping the list (CommandReport::keepList) as soon as its mail was accepted, and
// reports the entries changed at the end. The first failure ends the command (thrown). Copies of
// turns under a bare hostFileName name go into a private temporary folder of the command.
class SendCommand {
public:
    SendCommand(GameList& list, CommandReport& report, SmtpClient& smtp, Pop3Client& pop3)
        : m_list(list), m_report(report), m_smtp(smtp), m_pop3(pop3) {}

    QCoro::Task<> run();

private:
    bool waiting(const GameEntry& entry) const;
    std::string attachmentFor(const GameEntry& entry);
    std::string privateFolder();
    QCoro::Task<> loginBeforeSending(const GameEntry& entry);
    QCoro::Task<> sendEntry(int slot);

    GameList& m_list;
    CommandReport& m_report;
    SmtpClient& m_smtp;
    Pop3Client& m_pop3;
    std::unique_ptr<QTemporaryDir> m_copies;
};
