/*
 * Turns the events of the SMTP, POP3 and IMAP clients into connection panel lines and error boxes.
 * Wiring assigns lambdas to a client's callbacks; when the client fires one, the lambda calls a
 * handler here, which writes through the CommandReport. The clients share the connection handlers,
 * and IMAP also uses the POP3 login and retrieval ones, so a text changed for one client changes
 * for the others. The lambdas hold this object's address, so it must stay alive and in place while
 * a client can still fire events.
 */
#include "MailReporting.h"

#include "ImapClient.h"
#include "Pop3Client.h"
#include "SmtpClient.h"
#include "platform/CommandReport.h"

namespace {
// A refusal's reply, added to the box that names the settings to check.
std::string serverSaid(const std::string& reply) {
    // An empty reply adds nothing, so the box does not end in a bare label. The leading line break
    // puts a reply such as "535 denied" on a line of its own.
    return reply.empty() ? "" : "\nThe server said: " + reply;
}
} // namespace

void MailReporting::wire(SmtpClient& smtp, Pop3Client& pop3) {
    wire(smtp);
    wire(pop3);
}

// The assignments replace the handlers the client had for these events, so wiring it twice does
// not report twice.
void MailReporting::wire(SmtpClient& smtp) {
    smtp.onHostResolved = [this] { onSmtpHostResolved(); };
    smtp.onInvalidHost = [this] { return onSmtpInvalidHost(); };
    // The lambda is no coroutine itself: it hands back the handler's task, which keeps its own
    // copy of the server text while the box is open.
    smtp.onConnectionFailed = [this](const std::string& server) {
        return onSmtpConnectionFailed(server);
    };
    // The client is captured by reference and asked when the event fires, because an answer taken
    // while wiring would be out of date by then.
    smtp.onConnect = [this, &smtp] { onSmtpConnect(smtp.isSecured()); };
    smtp.onDisconnect = [this] { onSmtpDisconnect(); };
    smtp.onSuccess = [this] { onSmtpSuccess(); };
    smtp.onFailure = [this] { onSmtpFailure(); };
    smtp.onPacketSent = [this, &smtp] { onSmtpPacketSent(smtp); };
    smtp.onAttachmentNotFound = [this](const std::string& filename) {
        return onSmtpAttachmentNotFound(filename);
    };
    smtp.onAuthenticationFailed = [this, &smtp] {
        return onSmtpAuthenticationFailed(smtp.refusalReply());
    };
}

void MailReporting::wire(Pop3Client& pop3) {
    pop3.onHostResolved = [this] { onSmtpHostResolved(); };
    pop3.onInvalidHost = [this] { return onSmtpInvalidHost(); };
    pop3.onConnectionFailed = [this](const std::string& server) {
        return onSmtpConnectionFailed(server);
    };
    pop3.onConnect = [this, &pop3] { onSmtpConnect(pop3.isSecured()); };
    pop3.onDisconnect = [this] { onSmtpDisconnect(); };
    pop3.onSuccess = [this] { onSmtpSuccess(); };
    pop3.onFailure = [this] { onSmtpFailure(); };
    pop3.onAuthenticationFailed = [this, &pop3] {
        return onPop3AuthenticationFailed(pop3.loginReply());
    };
    pop3.onPacketReceived = [this, &pop3] { onPop3PacketRecvd(pop3); };
    pop3.onRetrieveStart = [this] { onPop3RetrieveStart(); };
    pop3.onRetrieveEnd = [this] { onPop3RetrieveEnd(); };
}

// No packet handler is set here, so an IMAP fetch shows its start and end on the panel but no byte
// counts.
void MailReporting::wire(ImapClient& imap) {
    imap.onHostResolved = [this] { onSmtpHostResolved(); };
    imap.onInvalidHost = [this] { return onSmtpInvalidHost(); };
    imap.onConnectionFailed = [this](const std::string& server) {
        return onSmtpConnectionFailed(server);
    };
    imap.onConnect = [this, &imap] { onSmtpConnect(imap.isSecured()); };
    imap.onDisconnect = [this] { onSmtpDisconnect(); };
    imap.onSuccess = [this] { onSmtpSuccess(); };
    imap.onFailure = [this] { onSmtpFailure(); };
    imap.onAuthenticationFailed = [this, &imap] {
        return onPop3AuthenticationFailed(imap.loginReply());
    };
    imap.onRetrieveStart = [this] { onPop3RetrieveStart(); };
    imap.onRetrieveEnd = [this] { onPop3RetrieveEnd(); };
}

void MailReporting::panel(const std::string& text) {
    m_report.connection(text);
}

// Finishes only once messageBox has, so a handler that awaits it returns its own answer after
// that. The text is a copy held in the coroutine frame for the whole wait.
QCoro::Task<> MailReporting::errorBox(std::string text) {
    co_await m_report.messageBox(MessageKind::Error, text, buttonOk);
}

void MailReporting::onSmtpHostResolved() {
    panel("Host resolved");
}

// Unlike a failed connection, this opens no box: it writes the panel line and has its answer ready
// without waiting.
QCoro::Task<bool> MailReporting::onSmtpInvalidHost() {
    panel("Invalid host");
    co_return false;
}

QCoro::Task<> MailReporting::onSmtpConnectionFailed(std::string server) {
    co_await errorBox("Failed to connect to server " + server);
}

void MailReporting::onSmtpConnect(bool secured) {
    panel(secured ? "Connected (TLS)" : "Connected");
}

void MailReporting::onSmtpDisconnect() {
    panel("Disconnected");
}

void MailReporting::onSmtpSuccess() {
    panel("Transfer succeeded");
}

void MailReporting::onSmtpFailure() {
    panel("Submission failed");
}

// Both counters are read as the event fires: 512 and 2048 give "Sending 512 of 2048".
void MailReporting::onSmtpPacketSent(const SmtpClient& smtp) {
    panel("Sending " + std::to_string(smtp.bytesSent) + " of " + std::to_string(smtp.bytesTotal));
}

QCoro::Task<> MailReporting::onSmtpAttachmentNotFound(std::string filename) {
    co_await errorBox("Error - could not find " + filename + "\nHOST received empty email ");
}

QCoro::Task<bool> MailReporting::onSmtpAuthenticationFailed(std::string reply) {
    co_await errorBox("SMTP Authentication failed. Please check your SMTP and USERID settings \n"
                      "TRN file not sent" +
                      serverSaid(reply));
    co_return false;
}

QCoro::Task<bool> MailReporting::onPop3AuthenticationFailed(std::string reply) {
    // Only these two codes, compared exactly, pick a text that asks the user to try later; another
    // code, or none, gets the advice to check the settings. A reply coded IN-USE thus names the
    // busy mailbox, and the reply itself still follows at the end of the box.
    const std::string why =
        pop3ResponseCode(reply) == "LOGIN-DELAY"
            ? "POP3 login refused for now: the server wants more time between logins. "
              "Please try again later "
        : pop3ResponseCode(reply) == "IN-USE"
            ? "POP3 login refused for now: the mailbox is in use by another session. "
              "Please try again later "
            : "POP3 Authentication failed. Please check your POP3, USERID and PASSWORD settings ";
    co_await errorBox(why + "\nFailed to check account" + serverSaid(reply));
    co_return false;
}

void MailReporting::onPop3PacketRecvd(const Pop3Client& pop3) {
    panel("Retrieving " + std::to_string(pop3.bytesReceived) + " of " +
          std::to_string(pop3.bytesTotal));
}

void MailReporting::onPop3RetrieveStart() {
    panel("Retrieval started");
}

void MailReporting::onPop3RetrieveEnd() {
    panel("Retrieval complete");
}
