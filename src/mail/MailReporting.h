#pragma once

#include <string>

class CommandUi;
class TNMSMTP;
class TNMPOP3;

// The handlers of both mail clients' events: each writes the connection panel or shows
// an error box through the command seam, and changes nothing else.
class MailReporting {
public:
    explicit MailReporting(CommandUi& ui) : m_ui(ui) {}
    // Reports for both clients from the start.
    MailReporting(CommandUi& ui, TNMSMTP& smtp, TNMPOP3& pop3) : m_ui(ui) { wire(smtp, pop3); }

    // Wires every handled event of the two clients to the handlers below.
    void wire(TNMSMTP& smtp, TNMPOP3& pop3);

    void NMSMTP1HostResolved();
    void NMSMTP1InvalidHost(bool& handled);
    // server: "host:port", appended to the designed text.
    void NMSMTP1ConnectionFailed(const std::string& server);
    // secured: the client's connection is secured by TLS, which the panel says.
    void NMSMTP1Connect(bool secured);
    void NMSMTP1Disconnect();
    void NMSMTP1Success();
    void NMSMTP1Failure();
    void NMSMTP1PacketSent(const TNMSMTP& smtp);
    void NMSMTP1AttachmentNotFound(const std::string& filename);
    void NMSMTP1AuthenticationFailed(bool& handled);
    // reply: the server's refusal, added to the box; a response code that says the
    // login is refused for now ([LOGIN-DELAY], [IN-USE]) is named instead of the password.
    void NMPOP31AuthenticationFailed(bool& handled, const std::string& reply);
    void NMPOP31PacketRecvd(const TNMPOP3& pop3);
    void NMPOP31RetrieveStart();
    void NMPOP31RetrieveEnd();

private:
    void panel(const std::string& text);
    void errorBox(const std::string& text);

    CommandUi& m_ui;
};
