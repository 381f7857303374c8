#include "TNMSMTP.h"

#include "MailError.h"
#include "TurnMail.h"

namespace {

void raise(const std::function<void()>& event) {
    if (event)
        event();
}

} // namespace

// One server reply: its code (600 when the reply is not of the SMTP form) and its last line.
struct TNMSMTP::Reply {
    int code = 600;
    std::string line;
};

TNMSMTP::TNMSMTP() = default;
TNMSMTP::~TNMSMTP() = default;

bool TNMSMTP::Connected() const {
    return m_connection && m_connection->isOpen();
}

// A failure of the transport (time-out, connection lost) leaves the dialogue in an unknown
// state: the connection is dropped at once, and a later close has nothing to do.
TNMSMTP::Reply TNMSMTP::readReply() {
    try {
        Reply reply;
        do {
            reply.line = m_connection->readLine();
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
    m_connection = openMailConnection(Network, Host, Port, TimeOut,
                                      {OnHostResolved, OnInvalidHost, OnConnectionFailed});
    const Reply greeting = readReply();
    if (greeting.code >= 400) {
        closeConnection();
        throw MailError(greeting.line);
    }
    while (command("HELO " + oneLine(UserID)).code >= 300) {
        bool handled = false;
        if (OnAuthenticationFailed)
            OnAuthenticationFailed(handled);
        if (handled)
            continue;
        try {
            command("QUIT");
        } catch (const MailError&) {
        }
        closeConnection();
        throw MailError("Authentication failed");
    }
    raise(OnConnect);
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
