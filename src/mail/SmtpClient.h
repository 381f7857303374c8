#pragma once

#include "MailClientEvents.h"
#include "MailConnection.h"
#include "MailNetwork.h"
#include "ServerAddress.h"
#include "TurnMail.h"

#include <QHostAddress>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Where the SMTP client connects and how it introduces itself: an entry's SMTP fields.
struct SmtpSettings {
    // A bare host (plain, HELO, on the client's port) or one of the forms of ServerAddress:
    // the URL forms say EHLO, secure the connection and, with a user@ part, authenticate.
    std::string server;
    // The name sent with HELO and EHLO; the machine's host name when empty.
    std::string helloName;
    std::string password; // for the AUTH of a user@ part; never logged
    int timeout = 120000; // milliseconds, for every single wait
};

// The SMTP client: operations are tasks that wait on the event loop, each wait bounded by
// timeout, reporting through its events. Every failure is a MailError.
class SmtpClient : public MailClientEvents {
public:
    SmtpClient();
    ~SmtpClient();

    // The port of a server named without one.
    int port = 25;
    // How long the server may stay silent after the connection opened before the connect
    // fails: a port that expects the other form (TLS from the first byte, or plain text)
    // never greets, and that should not cost the whole timeout.
    int greetingTimeout = 10000;
    SmtpMessage message;

    // The size of the data part being sent (everything after the header block) and how
    // much of it has been handed to the network.
    std::int32_t bytesTotal = 0;
    std::int32_t bytesSent = 0;

    // Opens the connection and says HELO, or EHLO with STARTTLS and AUTH as the server field asks;
    // onConnect fires once the server accepted the login. A refused greeting, HELO or EHLO
    // fails with the server's reply. A refused AUTH fails with "Authentication failed: "
    // and the reply, after onAuthenticationFailed when the refusal is lasting (5xx).
    QCoro::Task<> connect(SmtpSettings settings);
    // The server's reply that refused the last HELO or login, for onAuthenticationFailed's
    // handler.
    const std::string& refusalReply() const { return m_refusal; }
    // Builds the mail from `message` and sends it over the open connection. A refused sender or
    // recipient ends the send with the server's reply before DATA; a mail larger than the
    // SIZE the server announced fails before anything of it is sent. After EHLO (the URL
    // forms) with PIPELINING offered, RSET, MAIL, RCPT and DATA go in one write.
    QCoro::Task<> sendMail();
    // Sends QUIT and closes; does nothing when not connected.
    QCoro::Task<> disconnect();
    bool isConnected() const;
    // True while the connection is secured by TLS.
    bool isSecured() const;

    // Where host names are looked up and sockets come from.
    MailNetwork network;
    // Where the access token of a user;auth=...@host field comes from; it is fetched
    // before the connection opens.
    AccessTokenSource accessTokens;

    // Pieces of the data part, at most this many bytes each, with onPacketSent after each.
    static constexpr std::int32_t pieceSize = 65536;

    // Besides the events of both clients:
    std::function<void()> onPacketSent;
    std::function<QCoro::Task<>(const std::string& filename)> onAttachmentNotFound;

private:
    struct Reply;
    template <typename T> QCoro::Task<T> onConnection(QCoro::Task<T> step);
    QCoro::Task<Reply> command(std::string line);
    QCoro::Task<Reply> readReply();
    QCoro::Task<> secureFromFirstByte(const ServerAddress& server);
    QCoro::Task<> awaitGreeting(const ServerAddress& server);
    QCoro::Task<Reply> greet(const std::string& verb);
    QCoro::Task<> greetExtended(const ServerAddress& server);
    QCoro::Task<Reply> extendedHello();
    std::string helloName() const;
    QCoro::Task<Reply> authenticate(const ServerAddress& server, const Reply& hello);
    QCoro::Task<> authenticateWithToken(const ServerAddress& server, const Reply& hello);
    QCoro::Task<SaslReply> tokenStep(std::string line);
    QCoro::Task<> loginRefused(const Reply& reply);
    QCoro::Task<> quitAndClose();
    void checkSize(std::int64_t size) const;
    QCoro::Task<> require(std::string line);
    QCoro::Task<> sendEnvelopeAtOnce(const std::vector<std::string>& envelope);
    QCoro::Task<> sendDataPart(const std::string& header, WireData& data);
    void closeConnection();

    std::unique_ptr<MailConnection> m_connection;
    SmtpSettings m_settings; // of the open connection
    std::string m_serverName;
    std::string m_refusal;
    std::string m_accessToken; // until the login with it is over; never logged
    // The SIZE extension of the last EHLO reply: whether it was offered, and its limit in
    // bytes (0: none announced).
    bool m_offersSize = false;
    bool m_offersPipelining = false; // of the last EHLO reply: the envelope goes in one write
    std::int64_t m_sizeLimit = 0;
};

// Why address cannot stand inside "MAIL FROM:<...>" or "RCPT TO:<...>": a "<", ">", blank
// or control character would let other text follow it there. "" when it can.
std::string addressFault(const std::string& address);

// The name HELO and EHLO give when the settings give none: the machine's fully qualified
// name (its host name with a dot, else with its domain), else the address literal of this
// end of the connection ("[127.0.0.1]", "[IPv6:::1]"), which strict servers take.
std::string machineHelloName(const std::string& hostName, const std::string& domain,
                             const QHostAddress& local);
