#include "ScriptedServer.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Hands out QSslSockets, plain until a "TLS" step secures them.
class TlsReadyServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (socket->setSocketDescriptor(descriptor))
            addPendingConnection(socket);
        else
            delete socket;
    }
};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

ScriptedServer::ScriptedServer(std::vector<std::string> script)
    : m_server(new TlsReadyServer(this)), m_script(std::move(script)) {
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
    if (m_client) { // one dialogue per server
        m_mismatch = "a second connection";
        socket->close();
        return;
    }
    m_client = socket;
    connect(m_client, &QTcpSocket::readyRead, this, &ScriptedServer::onReadable);
    play();
}

// Plays server lines and stops at the next expected client line.
void ScriptedServer::play() {
    while (m_next < m_script.size() && !m_stalled) {
        const std::string& step = m_script[m_next];
        if (startsWith(step, "S: ")) {
            m_client->write(QByteArray::fromStdString(step.substr(3) + "\r\n"));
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
            connect(tls, &QSslSocket::encrypted, this, &ScriptedServer::play);
            tls->startServerEncryption();
            return;
        } else if (step == "STALL") {
            ++m_next;
            m_stalled = true;
        } else {
            return; // a client line is due
        }
    }
}

void ScriptedServer::onReadable() {
    m_buffer += m_client->readAll();
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
        std::string line = m_buffer.left(end).toStdString();
        m_buffer.remove(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_received.push_back(line);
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
        const std::string expected = m_next < m_script.size() ? m_script[m_next] : std::string();
        if (startsWith(expected, "C: ") && expected.substr(3) == line) {
            ++m_next;
            play();
        } else if (m_mismatch.empty()) {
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
