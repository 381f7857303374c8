#include "MailReporting.h"

#include "TNMPOP3.h"
#include "TNMSMTP.h"
#include "platform/CommandUi.h"

void MailReporting::wire(TNMSMTP& smtp, TNMPOP3& pop3) {
    smtp.OnHostResolved = pop3.OnHostResolved = [this] { NMSMTP1HostResolved(); };
    smtp.OnInvalidHost =
        pop3.OnInvalidHost = [this](bool& handled) { NMSMTP1InvalidHost(handled); };
    smtp.OnConnectionFailed = pop3.OnConnectionFailed = [this](const std::string& server) {
        NMSMTP1ConnectionFailed(server);
    };
    smtp.OnConnect = [this, &smtp] { NMSMTP1Connect(smtp.Secured()); };
    pop3.OnConnect = [this, &pop3] { NMSMTP1Connect(pop3.Secured()); };
    smtp.OnDisconnect = pop3.OnDisconnect = [this] { NMSMTP1Disconnect(); };
    smtp.OnSuccess = pop3.OnSuccess = [this] { NMSMTP1Success(); };
    smtp.OnFailure = pop3.OnFailure = [this] { NMSMTP1Failure(); };
    smtp.OnPacketSent = [this, &smtp] { NMSMTP1PacketSent(smtp); };
    smtp.OnAttachmentNotFound = [this](const std::string& filename) {
        NMSMTP1AttachmentNotFound(filename);
    };
    smtp.OnAuthenticationFailed = [this](bool& handled) { NMSMTP1AuthenticationFailed(handled); };
    pop3.OnAuthenticationFailed = [this, &pop3](bool& handled) {
        NMPOP31AuthenticationFailed(handled, pop3.LoginReply);
    };
    pop3.OnPacketRecvd = [this, &pop3] { NMPOP31PacketRecvd(pop3); };
    pop3.OnRetrieveStart = [this] { NMPOP31RetrieveStart(); };
    pop3.OnRetrieveEnd = [this] { NMPOP31RetrieveEnd(); };
}

void MailReporting::panel(const std::string& text) {
    m_ui.setConnectionText(text);
}

void MailReporting::errorBox(const std::string& text) {
    m_ui.messageBox(TMsgDlgType::Error, text, mbOK);
}

void MailReporting::NMSMTP1HostResolved() {
    panel("Host resolved");
}

void MailReporting::NMSMTP1InvalidHost(bool&) {
    panel("Invalid host");
}

void MailReporting::NMSMTP1ConnectionFailed(const std::string& server) {
    errorBox("Failed to connect to server " + server);
}

void MailReporting::NMSMTP1Connect(bool secured) {
    panel(secured ? "Connected (TLS)" : "Connected");
}

void MailReporting::NMSMTP1Disconnect() {
    panel("Disconnected");
}

void MailReporting::NMSMTP1Success() {
    panel("Transfer succeeded");
}

void MailReporting::NMSMTP1Failure() {
    panel("Submission failed");
}

void MailReporting::NMSMTP1PacketSent(const TNMSMTP& smtp) {
    panel("Sending " + std::to_string(smtp.BytesSent) + " of " + std::to_string(smtp.BytesTotal));
}

void MailReporting::NMSMTP1AttachmentNotFound(const std::string& filename) {
    errorBox("Error - could not find " + filename + "\nHOST received empty email ");
}

void MailReporting::NMSMTP1AuthenticationFailed(bool&) {
    errorBox("SMTP Authentication failed. Please check your SMTP and USERID settings \n"
             "TRN file not sent");
}

void MailReporting::NMPOP31AuthenticationFailed(bool&, const std::string& reply) {
    const std::string why =
        pop3ResponseCode(reply) == "LOGIN-DELAY"
            ? "POP3 login refused for now: the server wants more time between logins. "
              "Please try again later "
        : pop3ResponseCode(reply) == "IN-USE"
            ? "POP3 login refused for now: the mailbox is in use by another session. "
              "Please try again later "
            : "POP3 Authentication failed. Please check your POP3, USERID and PASSWORD settings ";
    errorBox(why + "\nFailed to check account" +
             (reply.empty() ? "" : "\nThe server said: " + reply));
}

void MailReporting::NMPOP31PacketRecvd(const TNMPOP3& pop3) {
    panel("Retrieving " + std::to_string(pop3.BytesRecvd) + " of " +
          std::to_string(pop3.BytesTotal));
}

void MailReporting::NMPOP31RetrieveStart() {
    panel("Retrieval started");
}

void MailReporting::NMPOP31RetrieveEnd() {
    panel("Retrieval complete");
}
