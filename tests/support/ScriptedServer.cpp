/*
 * Plays a table of server and client lines over one local connection. play() runs the server's
 * steps and returns at a client line; onReadable() cuts the input into lines, matches them with
 * the step at m_next and calls play() again. A TLS or FLOOD step also leaves play(), which then
 * goes on from a socket signal. m_next moves past such a step before play() returns, so the next
 * call starts at the step after it.
 */
#include "ScriptedServer.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Hands out QSslSockets, plain until a "TLS" step secures them.
class TlsReadyServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    // QTcpServer would make plain QTcpSockets; play() casts the client to QSslSocket for a "TLS"
    // step and depends on this override.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (socket->setSocketDescriptor(descriptor))
            addPendingConnection(socket);
        else
            delete socket;
    }
};

bool startsWith(const std::string& text, const std::string& prefix) {
    // compare() shortens the range to what the text holds, so a text shorter than the prefix is
    // just unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

ScriptedServer::ScriptedServer(std::vector<std::string> script)
    : m_server(new TlsReadyServer(this)), m_script(std::move(script)) {
    // Port 0 lets the system choose a free port, which port() then reports.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedServer::accept);
}

ScriptedServer::~ScriptedServer() = default;

int ScriptedServer::port() const {
    return m_server->serverPort();
}

void ScriptedServer::useCertificate(const std::string& certificatePath,
                                    const std::string& keyPath) {
    m_certificate = certificatePath;
    m_key = keyPath;
}

bool ScriptedServer::consumed() const {
    return m_next == m_script.size() && m_mismatch.empty();
}

void ScriptedServer::accept() {
    QTcpSocket* socket = m_server->nextPendingConnection();
    // m_client is not reset when the dialogue ends, so a client that reconnects later is reported
    // as a second connection too.
    if (m_client) { // one dialogue per server
        m_mismatch = "a second connection";
        socket->close();
        return;
    }
    m_client = socket;
    connect(m_client, &QTcpSocket::readyRead, this, &ScriptedServer::onReadable);
    // A script may begin with server lines such as a greeting, so it has to run before the client
    // has sent anything.
    play();
}

// Plays server lines and stops at the next expected client line.
void ScriptedServer::play() {
    while (m_next < m_script.size() && !m_stalled) {
        const std::string& step = m_script[m_next];
        if (startsWith(step, "S: ")) {
            m_client->write(QByteArray::fromStdString(step.substr(3) + "\r\n"));
            ++m_next;
        } else if (startsWith(step, "PART ")) {
            m_client->write(QByteArray::fromStdString(step.substr(5)));
            ++m_next;
        } else if (step == "CLOSE") {
            ++m_next;
            m_client->flush();
            m_client->disconnectFromHost();
            return;
        } else if (step == "TLS") {
            ++m_next;
            auto* tls = static_cast<QSslSocket*>(m_client);
            tls->setLocalCertificate(QString::fromStdString(m_certificate));
            tls->setPrivateKey(QString::fromStdString(m_key), QSsl::Ec);
            // The steps after "TLS" wait for this signal, so a following "S: " line goes out
            // encrypted and not in the middle of the handshake.
            connect(tls, &QSslSocket::encrypted, this, &ScriptedServer::play);
            tls->startServerEncryption();
            return;
        } else if (step == "STALL") {
            ++m_next;
            // Nothing sets this back: play() runs no further step, while onReadable() still
            // records the client's lines but no longer matches them.
            m_stalled = true;
        } else if (step == "DROP") {
            ++m_next;
            // Only a flag is set here; onReadable() empties its buffer after a matched client
            // line, once play() has returned.
            m_dropPending = true;
        } else if (step == "EVENT") {
            ++m_next;
            if (onEvent)
                onEvent();
        } else if (startsWith(step, "DRIP ")) {
            ++m_next;
            m_stalled = true;
            // The timer belongs to the client socket and ends with it.
            auto* drip = new QTimer(m_client);
            connect(drip, &QTimer::timeout, m_client,
                    [this] { m_client->write("X-Drip: one more line\r\n"); });
            drip->start(std::stoi(step.substr(5)));
        } else if (startsWith(step, "FLOOD ")) {
            ++m_next;
            // In "FLOOD 10 ab" the number starts at index 6 and the blank is found at 8, which
            // gives 10 bytes of the text "ab".
            const size_t blank = step.find(' ', 6);
            m_floodLeft = std::stoll(step.substr(6, blank - 6));
            m_floodText = QByteArray::fromStdString(step.substr(blank + 1));
            // The connection outlives the step, so it is made unique: a second FLOOD in the script
            // must not have flood() called twice for each signal.
            connect(m_client, &QTcpSocket::bytesWritten, this, &ScriptedServer::flood,
                    Qt::UniqueConnection);
            flood();
            return;
        } else {
            return; // a client line is due
        }
    }
}

// Tops the bytes waiting to be sent up to 1 MB; goes on with the script once all went.
void ScriptedServer::flood() {
    // bytesWritten also comes for ordinary lines and after the flood is over; without this return
    // each of them would call play() again.
    if (m_floodLeft == 0)
        return;
    QByteArray chunk;
    // Whole copies are added and the surplus is cut off below: with 10 bytes left and the text
    // "abc", the chunk grows to 12 bytes and is truncated to 10.
    while (m_client->bytesToWrite() + chunk.size() < (1 << 20) && m_floodLeft > chunk.size())
        chunk += m_floodText;
    chunk.truncate(qsizetype(std::min<qint64>(chunk.size(), m_floodLeft)));
    m_floodLeft -= chunk.size();
    m_client->write(chunk);
    if (m_floodLeft == 0)
        play();
}

void ScriptedServer::onReadable() {
    m_buffer += m_client->readAll();
    // A line without its LF stays in the buffer until more data arrives. The search starts afresh
    // each round because a DROP may have emptied the buffer meanwhile.
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
        std::string line = m_buffer.left(end).toStdString();
        m_buffer.remove(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_received.push_back(line);
        // The line that opens the block is already part of it, so a lone "." as the first line
        // ends it at once.
        if (!m_inData && !m_stalled && m_next < m_script.size() && m_script[m_next] == "C: ...")
            m_inData = true;
        if (m_inData) {
            if (line == ".") {
                m_inData = false;
                ++m_next;
                play();
            }
            continue;
        }
        if (m_stalled)
            continue;
        // Past the end of the script nothing is expected, so a further line becomes a mismatch.
        const std::string expected = m_next < m_script.size() ? m_script[m_next] : std::string();
        if (startsWith(expected, "C: ") && expected.substr(3) == line) {
            ++m_next;
            play();
            if (m_dropPending) {
                m_dropPending = false;
                m_buffer.clear();
            }
        } else if (m_mismatch.empty()) {
            // Only the first mismatch is kept. m_next stays where it is, so a later line that fits
            // still moves the script on.
            m_mismatch = "step " + std::to_string(m_next) + ": expected \"" + expected +
                         "\", got \"" + line + "\"";
        }
    }
}

int closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when probe goes
}
