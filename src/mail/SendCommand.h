#pragma once

#include <QCoro/QCoroTask>

#include "OrderedReports.h"

#include <QTemporaryDir>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CommandReport;
class ConnectionLimits;
class GameList;
class MailStop;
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

// What a send talks to its servers with: for each turn an SMTP client and a POP3 client of
// its own, reporting to the report they were made for; or one pair shared by every turn
// when the send mails one turn at a time (limits of one).
struct SendTools {
    std::function<std::shared_ptr<SmtpClient>(CommandReport& report)> smtp;
    std::function<std::shared_ptr<Pop3Client>(CommandReport& report)> pop3;
    std::shared_ptr<MailStop> stop; // what stops the waits of the clients
    int smtpPort = 25;              // of an SMTP field that names none
    int pop3Port = 110;             // likewise for POP3
    int connections = 8;            // turns on their way at once
    int connectionsPerServer = 2;   // of them, to one SMTP server (host)
};

// The Send command: mails every waiting turn, stamping each entry sent and keeping the list
// (CommandReport::keepList) as soon as its mail was accepted, and reports the entries
// changed at the end. Turns to different servers go at once within the tools' limits;
// what each reports comes in slot order, as if they had gone one after another (a box or a
// prompt waits for its turn). A POP3 login before sending is made once per mailbox. A
// failure ends its turn only: at the turn's place it is told (failed), or without that
// thrown at the end; a list that cannot be kept ends the command, no further turn starting.
// Copies of turns under a bare hostFileName name go into a private temporary folder of the
// command.
class SendCommand {
public:
    // One turn at a time, through these clients.
    SendCommand(GameList& list, CommandReport& report, SmtpClient& smtp, Pop3Client& pop3);
    SendCommand(GameList& list, CommandReport& report, SendTools tools);
    ~SendCommand();

    QCoro::Task<> run();

    // Told of a turn's failure at its place in the order, with the entry's game.
    std::function<QCoro::Task<>(std::string game, std::string failure)> failed;

private:
    class MailboxLogins;
    bool waiting(const GameEntry& entry) const;
    std::string attachmentFor(const GameEntry& entry);
    std::string privateFolder();
    QCoro::Task<> loginBeforeSending(const GameEntry& entry, Pop3Client& pop3);
    QCoro::Task<> sendInTurn(int slot, OrderedReports::Block& block, OrderedReports& order,
                             ConnectionLimits& limits);
    QCoro::Task<> sendEntry(int slot, CommandReport& report, SmtpClient& smtp, Pop3Client& pop3);

    GameList& m_list;
    CommandReport& m_report;
    SendTools m_tools;
    std::unique_ptr<QTemporaryDir> m_copies;
    std::unique_ptr<MailboxLogins> m_logins;
    std::exception_ptr m_firstFailure; // thrown at the end when failed is not set
    bool m_ended = false;              // the list could not be kept: no turn starts any more
};
