#include "TNMSMTP.h"

#include "MailError.h"
#include "TurnMail.h"

#include <QHostInfo>

#include <algorithm>

namespace {

void raise(const std::function<void()>& event) {
    if (event)
        event();
}

std::string base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// The words of the EHLO reply's extension lines ("250-AUTH PLAIN LOGIN", also the old
// "AUTH=PLAIN"), upper-cased, one list per line; the greeting line is passed over.
std::vector<std::vector<std::string>> extensions(const std::vector<std::string>& lines) {
    std::vector<std::vector<std::string>> out;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string text = lines[i].size() > 4 ? upper(lines[i].substr(4)) : "";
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
struct TNMSMTP::Reply {
    int code = 600;
    std::string line;
    std::vector<std::string> lines;
};

TNMSMTP::TNMSMTP() = default;
TNMSMTP::~TNMSMTP() = default;

bool TNMSMTP::Connected() const {
    return m_connection && m_connection->isOpen();
}

bool TNMSMTP::Secured() const {
    return m_connection && m_connection->isEncrypted();
}

// A failure of the transport (time-out, connection lost) leaves the dialogue in an unknown
// state: the connection is dropped at once, and a later close has nothing to do.
TNMSMTP::Reply TNMSMTP::readReply() {
    try {
        m_connection->startReply();
        Reply reply;
        do {
            reply.line = m_connection->readLine();
            reply.lines.push_back(reply.line);
        } while (reply.line.size() > 3 && reply.line[3] == '-');
        const bool numeric = reply.line.size() >= 3 && std::isdigit((unsigned char)reply.line[0]) &&
                             std::isdigit((unsigned char)reply.line[1]) &&
                             std::isdigit((unsigned char)reply.line[2]) &&
                             (reply.line.size() == 3 || reply.line[3] == ' ');
        if (numeric)
            reply.code = std::stoi(reply.line.substr(0, 3));
        return reply;
    } catch (const MailError&) {
        closeConnection();
        throw;
    }
}

TNMSMTP::Reply TNMSMTP::command(const std::string& line) {
    try {
        m_connection->writeLine(line);
    } catch (const MailError&) {
        closeConnection();
        throw;
    }
    return readReply();
}

void TNMSMTP::closeConnection() {
    if (m_connection)
        m_connection->close();
}

void TNMSMTP::Connect() {
    closeConnection();
    const ServerAddress server = parseServerAddress(Host, MailService::Smtp, Port);
    if (!server.user.empty() && Password.empty())
        throw MailError("Authentication failed");
    m_connection = openMailConnection(Network, server.host, server.port, TimeOut,
                                      {OnHostResolved, OnInvalidHost, OnConnectionFailed},
                                      server.tls != TlsMode::Plain);
    if (server.tls == TlsMode::Implicit)
        m_connection->startTls(server.host);
    const Reply greeting = readReply();
    if (greeting.code >= 400) {
        closeConnection();
        throw MailError(greeting.line);
    }
    if (server.extended)
        greetExtended(server);
    else
        while (command("HELO " + oneLine(UserID)).code >= 300)
            loginRefused();
    raise(OnConnect);
}

// Raises OnAuthenticationFailed; returns when a handler asked to try again, else ends the
// dialogue and fails.
void TNMSMTP::loginRefused() {
    bool handled = false;
    if (OnAuthenticationFailed)
        OnAuthenticationFailed(handled);
    if (handled)
        return;
    quitAndClose();
    throw MailError("Authentication failed");
}

void TNMSMTP::quitAndClose() {
    try {
        command("QUIT");
    } catch (const MailError&) {
    }
    closeConnection();
}

std::string TNMSMTP::ehloName() const {
    if (!UserID.empty())
        return oneLine(UserID);
    const std::string host = QHostInfo::localHostName().toStdString();
    return host.empty() ? "localhost" : oneLine(host);
}

TNMSMTP::Reply TNMSMTP::extendedHello() {
    Reply reply = command("EHLO " + ehloName());
    while (reply.code >= 300) {
        loginRefused();
        reply = command("EHLO " + ehloName());
    }
    return reply;
}

// EHLO; STARTTLS, required, and EHLO again over the secured connection (what the server
// offered before TLS is forgotten); then AUTH for a user. The password is only ever sent
// after TLS, since every form with a user asks for TLS.
void TNMSMTP::greetExtended(const ServerAddress& server) {
    Reply hello = extendedHello();
    if (server.tls == TlsMode::StartTls) {
        if (!offers(hello.lines, "STARTTLS")) {
            quitAndClose();
            throw MailError(server.host + " does not offer STARTTLS, so nothing was sent");
        }
        const Reply go = command("STARTTLS");
        if (go.code != 220) {
            quitAndClose();
            throw MailError(go.line);
        }
        m_connection->startTls(server.host);
        hello = extendedHello();
    }
    if (!server.user.empty())
        while (!authenticate(server, hello))
            loginRefused();
}

// AUTH PLAIN when offered, else AUTH LOGIN; true when the server accepted the login.
bool TNMSMTP::authenticate(const ServerAddress& server, const Reply& hello) {
    if (offersAuth(hello.lines, "PLAIN"))
        return command("AUTH PLAIN " + base64(std::string(1, '\0') + server.user + '\0' + Password))
                   .code == 235;
    if (offersAuth(hello.lines, "LOGIN")) {
        Reply reply = command("AUTH LOGIN");
        if (reply.code == 334)
            reply = command(base64(server.user));
        if (reply.code == 334)
            reply = command(base64(Password));
        return reply.code == 235;
    }
    quitAndClose();
    throw MailError(server.host + " offers neither AUTH PLAIN nor AUTH LOGIN");
}

void TNMSMTP::SendMail() {
    if (!Connected())
        throw MailError("Not Connected");
    std::string missing;
    const WireMessage wire = buildWireMessage(PostMessage, missing);
    if (!missing.empty()) {
        if (OnAttachmentNotFound)
            OnAttachmentNotFound(missing);
        throw MailError("Cannot open the attachment " + missing);
    }
    if (PostMessage.FromAddress.empty() || PostMessage.ToAddress.empty())
        throw MailError("Incomplete Header");

    const auto require = [this](const std::string& line) {
        const Reply reply = command(line);
        if (reply.code >= 400)
            throw MailError(reply.line);
    };
    require("RSET");
    require("MAIL FROM:<" + oneLine(PostMessage.FromAddress) + ">");
    for (const std::string& to : PostMessage.ToAddress)
        command("RCPT TO:<" + oneLine(to) + ">"); // a refused recipient is passed over
    require("DATA");

    sendDataPart(wire.header, wire.data);
    const Reply end = readReply();
    if (end.code >= 400) {
        raise(OnFailure);
        throw MailError(end.line);
    }
    PostMessage.ToAddress.clear();
    PostMessage.Attachments.clear();
    raise(OnSuccess);
}

// The header block and the empty line go first; the data part follows in pieces, each
// handed to the network before OnPacketSent reports it; then the end-of-data line.
void TNMSMTP::sendDataPart(const std::string& header, const std::string& data) {
    BytesTotal = std::int32_t(data.size());
    BytesSent = 0;
    try {
        m_connection->writeBytes(QByteArray::fromStdString(header + "\r\n"));
        while (size_t(BytesSent) < data.size()) {
            const size_t piece = std::min(size_t(PieceSize), data.size() - size_t(BytesSent));
            m_connection->writeBytes(QByteArray(data.data() + BytesSent, qsizetype(piece)));
            BytesSent += std::int32_t(piece);
            raise(OnPacketSent);
        }
        m_connection->writeBytes(QByteArrayLiteral(".\r\n"));
    } catch (const MailError&) {
        closeConnection();
        throw;
    }
}

void TNMSMTP::Disconnect() {
    if (!Connected())
        return;
    std::string failure;
    try {
        const Reply reply = command("QUIT");
        if (reply.code > 339)
            failure = reply.line;
    } catch (const MailError& e) {
        failure = e.what();
    }
    closeConnection();
    raise(OnDisconnect);
    if (!failure.empty())
        throw MailError(failure);
}
