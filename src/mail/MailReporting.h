#pragma once

#include <QCoro/QCoroTask>

#include <string>

class CommandReport;
class SmtpClient;
class Pop3Client;
class ImapClient;

// The handlers of both mail clients' events: each reports the connection's state or shows
// an error box through the command's report, and changes nothing else.
class MailReporting {
public:
    explicit MailReporting(CommandReport& report) : m_report(report) {}
    // Reports for both clients from the start.
    MailReporting(CommandReport& report, SmtpClient& smtp, Pop3Client& pop3) : m_report(report) {
        wire(smtp, pop3);
    }

    // Wires every handled event of the two clients to the handlers below.
    void wire(SmtpClient& smtp, Pop3Client& pop3);
    // An IMAP mailbox reports as a POP3 one does.
    void wire(ImapClient& imap);
    void wire(SmtpClient& smtp);
    void wire(Pop3Client& pop3);

    void onSmtpHostResolved();
    QCoro::Task<bool> onSmtpInvalidHost();
    // server: "host:port", appended to the designed text.
    QCoro::Task<> onSmtpConnectionFailed(std::string server);
    // secured: the client's connection is secured by TLS, which the panel says.
    void onSmtpConnect(bool secured);
    void onSmtpDisconnect();
    void onSmtpSuccess();
    void onSmtpFailure();
    void onSmtpPacketSent(const SmtpClient& smtp);
    QCoro::Task<> onSmtpAttachmentNotFound(std::string filename);
    QCoro::Task<bool> onSmtpAuthenticationFailed(std::string reply);
    // reply: the server's refusal, added to the box; a response code that says the
    // login is refused for now ([LOGIN-DELAY], [IN-USE]) is named instead of the password.
    QCoro::Task<bool> onPop3AuthenticationFailed(std::string reply);
    void onPop3PacketRecvd(const Pop3Client& pop3);
    void onPop3RetrieveStart();
    void onPop3RetrieveEnd();

private:
    void panel(const std::string& text);
    QCoro::Task<> errorBox(std::string text);

    CommandReport& m_report;
};
