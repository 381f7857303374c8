/*
 * Turns the events of the SMTP and POP3 clients into text for the user. wire() assigns a lambda to
 * each event, and most of these lead to one small handler that both clients share. Handlers then
 * take one of two ways into the report: panel() for the passing connection status, errorBox() for
 * failures the user has to confirm. None of them changes a client or sets handled, so the client's
 * own course after an event stays as it is.
 */
#include "MailReporting.h"

#include "Pop3Client.h"
#include "SmtpClient.h"
#include "platform/CommandReport.h"

void MailReporting::wire(SmtpClient& smtp, Pop3Client& pop3) {
    // The lambdas hold this object and the clients by reference, so all three must live as long as
    // events can be raised. Calling wire() again replaces the earlier handlers.
    smtp.onHostResolved = pop3.onHostResolved = [this] { onSmtpHostResolved(); };
    smtp.onInvalidHost = pop3.onInvalidHost = [this](bool& handled) { onSmtpInvalidHost(handled); };
    smtp.onConnectionFailed = pop3.onConnectionFailed = [this](const std::string& server) {
        onSmtpConnectionFailed(server);
    };
    // Assigned separately because each lambda must ask its own client; isSecured() is read when
    // the event fires, not when it is wired.
    smtp.onConnect = [this, &smtp] { onSmtpConnect(smtp.isSecured()); };
    pop3.onConnect = [this, &pop3] { onSmtpConnect(pop3.isSecured()); };
    smtp.onDisconnect = pop3.onDisconnect = [this] { onSmtpDisconnect(); };
    smtp.onSuccess = pop3.onSuccess = [this] { onSmtpSuccess(); };
    smtp.onFailure = pop3.onFailure = [this] { onSmtpFailure(); };
    smtp.onPacketSent = [this, &smtp] { onSmtpPacketSent(smtp); };
    smtp.onAttachmentNotFound = [this](const std::string& filename) {
        onSmtpAttachmentNotFound(filename);
    };
    smtp.onAuthenticationFailed = [this](bool& handled) { onSmtpAuthenticationFailed(handled); };
    pop3.onAuthenticationFailed = [this, &pop3](bool& handled) {
        // The server's reply is fetched at the time of the failure, so the box can quote the login
        // that was just refused.
        onPop3AuthenticationFailed(handled, pop3.loginReply());
    };
    pop3.onPacketReceived = [this, &pop3] { onPop3PacketRecvd(pop3); };
    pop3.onRetrieveStart = [this] { onPop3RetrieveStart(); };
    pop3.onRetrieveEnd = [this] { onPop3RetrieveEnd(); };
}

void MailReporting::panel(const std::string& text) {
    m_report.connection(text);
}

void MailReporting::errorBox(const std::string& text) {
    m_report.messageBox(MessageKind::Error, text, buttonOk);
}

void MailReporting::onSmtpHostResolved() {
    panel("Host resolved");
}

void MailReporting::onSmtpInvalidHost(bool&) {
    // handled is left false, which makes resolve() give up instead of looking the name up again.
    panel("Invalid host");
}

void MailReporting::onSmtpConnectionFailed(const std::string& server) {
    errorBox("Failed to connect to server " + server);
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

void MailReporting::onSmtpPacketSent(const SmtpClient& smtp) {
    panel("Sending " + std::to_string(smtp.bytesSent) + " of " + std::to_string(smtp.bytesTotal));
}

void MailReporting::onSmtpAttachmentNotFound(const std::string& filename) {
    errorBox("Error - could not find " + filename + "\nHOST received empty email ");
}

void MailReporting::onSmtpAuthenticationFailed(bool&) {
    errorBox("SMTP Authentication failed. Please check your SMTP and USERID settings \n"
             "TRN file not sent");
}

void MailReporting::onPop3AuthenticationFailed(bool&, const std::string& reply) {
    // Two response codes mean that the login may work later, so the user is told to wait and not
    // to change the settings. Any other reply, including one without a code, gets the advice to
    // check them.
    const std::string why =
        pop3ResponseCode(reply) == "LOGIN-DELAY"
            ? "POP3 login refused for now: the server wants more time between logins. "
              "Please try again later "
        : pop3ResponseCode(reply) == "IN-USE"
            ? "POP3 login refused for now: the mailbox is in use by another session. "
              "Please try again later "
            : "POP3 Authentication failed. Please check your POP3, USERID and PASSWORD settings ";
    // The server's words are added only when there are some, so an empty reply leaves no dangling
    // "The server said:" line.
    errorBox(why + "\nFailed to check account" +
             (reply.empty() ? "" : "\nThe server said: " + reply));
}

void MailReporting::onPop3PacketRecvd(const Pop3Client& pop3) {
    // Both counts are read from the client at each packet, so the panel shows the progress at that
    // moment.
    panel("Retrieving " + std::to_string(pop3.bytesReceived) + " of " +
          std::to_string(pop3.bytesTotal));
}

void MailReporting::onPop3RetrieveStart() {
    panel("Retrieval started");
}

void MailReporting::onPop3RetrieveEnd() {
    panel("Retrieval complete");
}
