#include "SmtpClient.h"

#include "MailError.h"
#include "TurnMail.h"
#include "platform/Ascii.h"

#include <QHostInfo>
#include <QSslSocket>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

std::string base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// The words of the EHLO reply's extension lines ("250-AUTH PLAIN LOGIN", also the old
// "AUTH=PLAIN"), upper-cased, one list per line; the greeting line is passed over.
std::vector<std::vector<std::string>> extensions(const std::vector<std::string>& lines) {
    std::vector<std::vector<std::string>> out;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string text = lines[i].size() > 4 ? asciiUpper(lines[i].substr(4)) : "";
        std::replace(text.begin(), text.end(), '=', ' ');
        std::vector<std::string> words;
        for (size_t at = text.find_first_not_of(' '); at != std::string::npos;
             at = text.find_first_not_of(' ', at)) {
            const size_t end = text.find(' ', at);
            words.push_back(text.substr(at, end - at));
            at = end;
        }
        if (!words.empty())
            out.push_back(std::move(words));
    }
    return out;
}

bool offers(const std::vector<std::string>& lines, const std::string& keyword) {
    const auto found = extensions(lines);
    return std::any_of(found.begin(), found.end(),
                       [&](const auto& words) { return words[0] == keyword; });
}

bool offersAuth(const std::vector<std::string>& lines, const std::string& mechanism) {
    for (const auto& words : extensions(lines))
        if (words[0] == "AUTH" &&
            std::find(words.begin() + 1, words.end(), mechanism) != words.end())
            return true;
    return false;
}

} // namespace

// One server reply: its code (600 when the reply is not of the SMTP form), its last line
// and all its lines.
struct SmtpClient::Reply {
    int code = 600;
    std::string line;
    std::vector<std::string> lines;

    // The whole reply for a failure's text: a multi-line reply keeps every line.
    std::string text() const {
        std::string all;
        for (const std::string& l : lines)
            all += (all.empty() ? "" : "\n") + l;
        return all;
    }
};

SmtpClient::SmtpClient() = default;
SmtpClient::~SmtpClient() = default;

bool SmtpClient::isConnected() const {
    return m_connection && m_connection->isOpen();
}

bool SmtpClient::isSecured() const {
    return m_connection && m_connection->isEncrypted();
}

// Awaits one step of the dialogue on the connection. A failure of the transport closes the
// connection by itself; after a stop nothing more is said: the connection is closed too.
template <typename T> QCoro::Task<T> SmtpClient::onConnection(QCoro::Task<T> step) {
    return runUnlessStopped(std::move(step), [this] { closeConnection(); });
}

// Every line of a reply tells what follows, so a line over the limit fails as the
// transport does.
QCoro::Task<SmtpClient::Reply> SmtpClient::readReply() {
    m_connection->startReply(MailConnection::statusReplyBytes);
    Reply reply;
    do {
        reply.line = co_await onConnection(m_connection->readStatusLine());
        reply.lines.push_back(reply.line);
    } while (reply.line.size() > 3 && reply.line[3] == '-');
    const bool numeric = reply.line.size() >= 3 && std::isdigit((unsigned char)reply.line[0]) &&
                         std::isdigit((unsigned char)reply.line[1]) &&
                         std::isdigit((unsigned char)reply.line[2]) &&
                         (reply.line.size() == 3 || reply.line[3] == ' ');
    if (numeric)
        reply.code = std::stoi(reply.line.substr(0, 3));
    co_return reply;
}

QCoro::Task<SmtpClient::Reply> SmtpClient::command(std::string line) {
    co_await onConnection(m_connection->writeLine(line));
    co_return co_await readReply();
}

void SmtpClient::closeConnection() {
    if (m_connection)
        m_connection->close();
}

QCoro::Task<> SmtpClient::connect(SmtpSettings settings) {
    closeConnection();
    m_offersPipelining = m_offersSize = false;
    m_sizeLimit = 0;
    const ServerAddress server = parseServerAddress(settings.server, MailService::Smtp, port);
    if (server.tokenMechanism)
        m_accessToken = co_await accessTokenFrom(accessTokens, server.host, server.user, false);
    else if (!server.user.empty() && settings.password.empty())
        throw MailError("Authentication failed");
    m_serverName = server.host;
    m_settings = settings;
    const ConnectEvents events{onHostResolved, onInvalidHost, onConnectionFailed};
    m_connection = co_await openMailConnection(network, server.host, server.port, settings.timeout,
                                               events, server.tls != TlsMode::Plain);
    if (server.tls == TlsMode::Implicit)
        co_await secureFromFirstByte(server);
    co_await awaitGreeting(server);
    const Reply greeting = co_await readReply();
    if (greeting.code >= 400) {
        closeConnection();
        throw MailError(greeting.text());
    }
    if (server.extended)
        co_await greetExtended(server);
    else
        co_await greet("HELO");
    raiseEvent(onConnect);
}

namespace {

// The server as the SMTP field would name it in the given form.
std::string serverField(const char* scheme, const ServerAddress& server) {
    std::string user;
    for (char c : server.user)
        user += c == '%' || c == '/' || c == '?'
                    ? QByteArray(1, c).toPercentEncoding().toStdString()
                    : std::string(1, c);
    const bool v6 = server.host.find(':') != std::string::npos;
    return std::string(scheme) + "://" + (user.empty() ? "" : user + "@") +
           (v6 ? "[" + server.host + "]" : server.host) + ":" + std::to_string(server.port);
}

} // namespace

// A port that speaks plain SMTP answers a TLS handshake with text, which fails it at once
// without a certificate to blame: the other form is suggested then.
QCoro::Task<> SmtpClient::secureFromFirstByte(const ServerAddress& server) {
    try {
        co_await onConnection(m_connection->startTls(server.host));
    } catch (const MailStopped&) {
        throw;
    } catch (const MailError& e) {
        const auto* ssl = qobject_cast<const QSslSocket*>(&m_connection->socket());
        if (!ssl || !ssl->sslHandshakeErrors().isEmpty())
            throw;
        throw MailError(std::string(e.what()) + "; if that port speaks plain SMTP, write the " +
                        "SMTP server as " + serverField("smtp", server));
    }
}

// A server that says nothing at all has probably been given the other form: a port with
// TLS from the first byte waits for the client's handshake.
QCoro::Task<> SmtpClient::awaitGreeting(const ServerAddress& server) {
    const bool greeted = co_await onConnection(
        m_connection->waitForData(std::min(greetingTimeout, m_settings.timeout)));
    if (greeted || !m_connection->isOpen())
        co_return; // a greeting, or a closed connection that reading reports
    closeConnection();
    const std::string where = server.host + ":" + std::to_string(server.port);
    if (server.tls == TlsMode::Implicit)
        throw MailError("No greeting came from " + where + " after the TLS handshake");
    throw MailError("No greeting came from " + where +
                    "; if that port expects TLS from the first byte, write the SMTP server as " +
                    serverField("smtps", server));
}

// HELO or EHLO with the client's name; a refusal ends the connect with the server's reply.
// The HELO name is the entry's user ID, so a refused HELO raises onAuthenticationFailed,
// whose box points at that setting.
QCoro::Task<SmtpClient::Reply> SmtpClient::greet(const std::string& verb) {
    const std::string line = verb + " " + helloName();
    const Reply reply = co_await command(line);
    if (reply.code >= 300) {
        if (verb == "HELO") {
            m_refusal = reply.text();
            co_await raiseAnswered(onAuthenticationFailed);
        }
        co_await quitAndClose();
        throw MailError("The server refused \"" + line + "\": " + reply.text());
    }
    co_return reply;
}

// RFC 5321 wants a domain after HELO and EHLO: the machine's fully qualified name, or the
// address literal of this end of the connection, stands in for an empty one in the settings.
std::string SmtpClient::helloName() const {
    if (!m_settings.helloName.empty())
        return oneLine(m_settings.helloName);
    return machineHelloName(QHostInfo::localHostName().toStdString(),
                            QHostInfo::localDomainName().toStdString(),
                            m_connection->localAddress());
}

std::string machineHelloName(const std::string& hostName, const std::string& domain,
                             const QHostAddress& local) {
    if (hostName.find('.') != std::string::npos)
        return oneLine(hostName);
    if (!hostName.empty() && !domain.empty())
        return oneLine(hostName + "." + domain);
    bool v4 = false; // an IPv4 address, or one mapped into IPv6
    const QHostAddress address(local.toIPv4Address(&v4));
    if (v4)
        return "[" + address.toString().toStdString() + "]";
    return "[IPv6:" + local.toString().toStdString() + "]";
}

// EHLO, and what its reply tells of the PIPELINING and SIZE extensions.
QCoro::Task<SmtpClient::Reply> SmtpClient::extendedHello() {
    const Reply reply = co_await greet("EHLO");
    m_offersPipelining = offers(reply.lines, "PIPELINING");
    m_offersSize = false;
    m_sizeLimit = 0;
    for (const auto& words : extensions(reply.lines)) {
        if (words[0] != "SIZE")
            continue;
        m_offersSize = true;
        if (words.size() > 1 && words[1].size() < 16 &&
            std::all_of(words[1].begin(), words[1].end(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            m_sizeLimit = std::stoll(words[1]);
    }
    co_return reply;
}

// EHLO; STARTTLS, required, and EHLO again over the secured connection (what the server
// offered before TLS is forgotten); then AUTH for a user. The password is only ever sent
// after TLS, since every form with a user asks for TLS.
QCoro::Task<> SmtpClient::greetExtended(const ServerAddress& server) {
    Reply hello = co_await extendedHello();
    if (server.tls == TlsMode::StartTls) {
        if (!offers(hello.lines, "STARTTLS")) {
            co_await quitAndClose();
            throw MailError(server.host + " does not offer STARTTLS, so nothing was sent");
        }
        const Reply go = co_await command("STARTTLS");
        if (go.code != 220) {
            co_await quitAndClose();
            throw MailError(go.text());
        }
        co_await onConnection(m_connection->startTls(server.host));
        hello = co_await extendedHello();
    }
    if (server.tokenMechanism) {
        co_await authenticateWithToken(server, hello);
        co_return;
    }
    if (server.user.empty())
        co_return;
    Reply reply = co_await authenticate(server, hello);
    while (reply.code != 235) {
        co_await loginRefused(reply);
        reply = co_await authenticate(server, hello);
    }
}

// AUTH PLAIN when offered, else AUTH LOGIN; the server's last reply (235: accepted).
QCoro::Task<SmtpClient::Reply> SmtpClient::authenticate(const ServerAddress& server,
                                                        const Reply& hello) {
    if (offersAuth(hello.lines, "PLAIN"))
        co_return co_await command("AUTH PLAIN " + base64(std::string(1, '\0') + server.user +
                                                          '\0' + m_settings.password));
    if (offersAuth(hello.lines, "LOGIN")) {
        Reply reply = co_await command("AUTH LOGIN");
        if (reply.code == 334)
            reply = co_await command(base64(server.user));
        if (reply.code == 334)
            reply = co_await command(base64(m_settings.password));
        co_return reply;
    }
    co_await quitAndClose();
    throw MailError(server.host + " offers neither AUTH PLAIN nor AUTH LOGIN");
}

// AUTH XOAUTH2 or OAUTHBEARER with the access token (TokenSignIn tells the steps).
QCoro::Task<> SmtpClient::authenticateWithToken(const ServerAddress& server, const Reply& hello) {
    const TokenMechanism mechanism = *server.tokenMechanism;
    if (!offersAuth(hello.lines, mechanismName(mechanism))) {
        co_await quitAndClose();
        throw MailError(server.host + " does not offer AUTH " + mechanismName(mechanism) +
                        ", so nothing was sent");
    }
    const std::string token = std::exchange(m_accessToken, {});
    const TokenSignIn signIn{mechanism, server.host, server.port, server.user, accessTokens};
    std::exception_ptr failure;
    try {
        co_await signIn.run(token, [this](const std::string& line) { return tokenStep(line); });
    } catch (const MailError&) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await quitAndClose();
        std::rethrow_exception(failure);
    }
}

// One line of a token sign-in and what the server's reply means for it.
QCoro::Task<SaslReply> SmtpClient::tokenStep(std::string line) {
    const Reply reply = co_await command(line);
    if (reply.code == 235)
        co_return SaslReply{SaslReply::Accepted, reply.text()};
    if (reply.code == 334)
        co_return SaslReply{SaslReply::Challenge,
                            reply.line.size() > 4 ? reply.line.substr(4) : ""};
    co_return SaslReply{SaslReply::Refused, reply.text()};
}

// A lasting refusal (5xx) raises onAuthenticationFailed and returns when a handler asked
// to try again; a temporary one (454) blames no setting. Either way the failure carries
// the server's reply.
QCoro::Task<> SmtpClient::loginRefused(const Reply& reply) {
    m_refusal = reply.text();
    if (reply.code >= 500) {
        const bool handled = co_await raiseAnswered(onAuthenticationFailed);
        if (handled)
            co_return;
    }
    co_await quitAndClose();
    throw MailError("Authentication failed: " + reply.text());
}

QCoro::Task<> SmtpClient::quitAndClose() {
    try {
        co_await command("QUIT");
    } catch (const MailError&) {
    }
    closeConnection();
}

std::string addressFault(const std::string& address) {
    for (const char c : address) {
        if (c == '<' || c == '>')
            return "it holds \"<\" or \">\"";
        if (c == ' ')
            return "it holds a blank";
        if ((unsigned char)c < ' ' || c == 0x7f)
            return "it holds a control character";
    }
    return {};
}

// A mail over the limit the server announced would be refused after all of it was sent.
void SmtpClient::checkSize(std::int64_t size) const {
    if (m_sizeLimit > 0 && size > m_sizeLimit)
        throw MailError("The mail is " + std::to_string(size) + " bytes long, and " + m_serverName +
                        " accepts at most " + std::to_string(m_sizeLimit) +
                        " bytes (SIZE), so nothing was sent");
}

QCoro::Task<> SmtpClient::sendMail() {
    if (!isConnected())
        throw MailError("Not Connected");
    std::string missing;
    WireMessage wire = buildWireMessage(message, missing);
    if (!missing.empty()) {
        if (onAttachmentNotFound)
            co_await onAttachmentNotFound(missing);
        throw MailError("Cannot open the attachment " + missing);
    }
    if (message.fromAddress.empty() || message.toAddresses.empty())
        throw MailError("Incomplete Header");
    std::vector<std::string> addresses = message.toAddresses;
    addresses.push_back(message.fromAddress);
    for (const std::string& address : addresses)
        if (const std::string fault = addressFault(address); !fault.empty())
            throw MailError("The address \"" + oneLine(address) + "\" cannot be used: " + fault);
    const std::int64_t size = std::int64_t(wire.header.size() + 2 + wire.data.size());
    checkSize(size);

    std::vector<std::string> envelope = {"RSET",
                                         "MAIL FROM:<" + message.fromAddress + ">" +
                                             (m_offersSize ? " SIZE=" + std::to_string(size) : "")};
    for (const std::string& to : message.toAddresses)
        envelope.push_back("RCPT TO:<" + to + ">");
    envelope.push_back("DATA");
    // A refused recipient ends the send: a mail without its one recipient is no mail.
    if (m_offersPipelining)
        co_await sendEnvelopeAtOnce(envelope);
    else
        for (const std::string& line : envelope)
            co_await require(line);

    co_await sendDataPart(wire.header, wire.data);
    const Reply end = co_await readReply();
    if (end.code >= 400) {
        raiseEvent(onFailure);
        throw MailError(end.text());
    }
    message.toAddresses.clear();
    message.attachments.clear();
    raiseEvent(onSuccess);
}

// The envelope's commands in one write (RFC 2920), their replies read in order; the first
// refusal fails the send. Should the server take DATA all the same, the connection is
// dropped before any of the mail: no empty mail goes to the recipients it accepted.
QCoro::Task<> SmtpClient::sendEnvelopeAtOnce(const std::vector<std::string>& envelope) {
    std::string batch;
    for (const std::string& line : envelope)
        batch += line + "\r\n";
    co_await onConnection(m_connection->writeBytes(QByteArray::fromStdString(batch)));
    std::string refused;
    Reply reply;
    for (size_t i = 0; i < envelope.size(); ++i) {
        reply = co_await readReply();
        if (reply.code >= 400 && refused.empty())
            refused = reply.text();
    }
    if (refused.empty())
        co_return;
    if (reply.code < 400)
        closeConnection();
    throw MailError(refused);
}

// A command the server must accept (a reply below 400); a refusal fails with its reply.
QCoro::Task<> SmtpClient::require(std::string line) {
    const Reply reply = co_await command(line);
    if (reply.code >= 400)
        throw MailError(reply.text());
}

// The header block and the empty line go first; the data part follows in pieces, each
// read (an attachment from its file) and handed to the network before onPacketSent reports
// it, so at most a piece is held in memory. The end-of-data line goes with the last piece,
// so the server has the whole mail in the same packets as its end. An attachment that can
// no longer be read drops the connection: the server never takes a mail cut short.
QCoro::Task<> SmtpClient::sendDataPart(const std::string& header, WireData& data) {
    bytesTotal = std::int32_t(data.size());
    bytesSent = 0;
    m_connection->queueBytes(QByteArray::fromStdString(header + "\r\n"));
    std::string piece;
    std::string unread;
    try {
        piece = data.next(size_t(pieceSize));
    } catch (const std::runtime_error& e) {
        unread = e.what();
    }
    while (unread.empty()) {
        std::string following;
        try {
            following = data.next(size_t(pieceSize));
        } catch (const std::runtime_error& e) {
            unread = e.what();
            break;
        }
        QByteArray bytes = QByteArray::fromStdString(piece);
        if (following.empty())
            bytes += QByteArrayLiteral(".\r\n");
        co_await onConnection(m_connection->writeBytes(bytes));
        bytesSent += std::int32_t(piece.size());
        if (!piece.empty())
            raiseEvent(onPacketSent);
        if (following.empty())
            co_return;
        piece = std::move(following);
    }
    closeConnection();
    throw MailError(unread);
}

QCoro::Task<> SmtpClient::disconnect() {
    if (!isConnected())
        co_return;
    std::string failure;
    try {
        const Reply reply = co_await command("QUIT");
        if (reply.code > 339)
            failure = reply.text();
    } catch (const MailError& e) {
        failure = e.what();
    }
    closeConnection();
    raiseEvent(onDisconnect);
    if (!failure.empty())
        throw MailError(failure);
}
