/*
 * Turns Qt's asynchronous socket into blocking, line-based calls for a mail dialogue.
 * openMailConnection() resolves the host, makes the socket and connects it; reads, writes and the
 * TLS handshake then all wait in waitUntil(), which runs a nested event loop until a condition
 * holds, time runs out or a stop is requested. startReply() must come before the lines of each
 * reply, because it resets the clock and byte count that readLine() checks. Transport failures go
 * through fail(), which closes before it throws, while a stop leaves the socket open for the
 * caller to end the session.
 */
#include "MailConnection.h"

#include "MailClientEvents.h"
#include "MailError.h"

#include <QEventLoop>
#include <QSslConfiguration>
#include <QStringList>
#include <QTimer>

#include <algorithm>

MailConnection::MailConnection(std::unique_ptr<QTcpSocket> socket, int timeoutMs,
                               std::shared_ptr<MailStop> stop)
    : m_socket(std::move(socket)), m_timeoutMs(timeoutMs), m_stop(std::move(stop)) {
    // What the server sends faster than it is read waits in the network, not in memory.
    m_socket->setReadBufferSize(readBufferBytes);
}

MailConnection::~MailConnection() {
    close();
}

bool MailConnection::waitUntil(const std::function<bool()>& done, int waitMs, bool stoppable) {
    MailStop* const stop = stoppable ? m_stop.get() : nullptr;
    // A stop wins even when the condition already holds, so a dialogue whose data is always ready
    // can still be stopped.
    if (stop && stop->requested())
        throw MailStopped();
    // Tried before the socket state, so lines that arrived before the server closed can still be
    // read from the buffer.
    if (done())
        return true;
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return false; // closed before the wait: nothing more can come
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    // The loop is the context of each connection, so they all end with it and no later signal
    // reaches these local variables. A disconnect or an error quits without a check, and the
    // return line decides.
    QTcpSocket* s = m_socket.get();
    QObject::connect(s, &QTcpSocket::readyRead, &loop, check);
    QObject::connect(s, &QTcpSocket::bytesWritten, &loop, check);
    QObject::connect(s, &QTcpSocket::connected, &loop, check);
    QObject::connect(s, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(s, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    if (auto* ssl = qobject_cast<QSslSocket*>(s))
        QObject::connect(ssl, &QSslSocket::encrypted, &loop, check);
    // Only a negative waitMs means the connection's own time-out; 0 is a real wait that ends at
    // the first pass through the event loop.
    timer.start(waitMs < 0 ? m_timeoutMs : waitMs);
    if (stop)
        stop->enter(&loop);
    loop.exec();
    if (stop) {
        // Unregister before throwing, or the stop would keep a pointer to a loop that no longer
        // exists.
        stop->leave(&loop);
        if (stop->requested())
            throw MailStopped();
    }
    // done() is asked once more because the loop also ends on a disconnect, which may have come
    // together with the data waited for.
    return !timedOut && done();
}

MailConnection::ConnectResult MailConnection::connectTo(const QHostAddress& address, int port) {
    m_socket->connectToHost(address, quint16(port));
    if (waitUntil([this] { return m_socket->state() == QAbstractSocket::ConnectedState; }))
        return ConnectResult::Connected;
    // Read before abort(), which itself puts the socket in the unconnected state and would make a
    // time-out look like a refusal.
    const bool refused = m_socket->state() == QAbstractSocket::UnconnectedState;
    m_socket->abort();
    return refused ? ConnectResult::Refused : ConnectResult::TimedOut;
}

void MailConnection::startReply(qint64 maxBytes) {
    m_replyClock.start();
    m_replyBytes = 0;
    m_replyMaxBytes = maxBytes;
}

int MailConnection::replyWaitMs() const {
    if (!m_replyClock.isValid())
        return m_timeoutMs;
    // Each 65,536 bytes received earn one more second. With a time-out of 60,000 ms and 6,553,600
    // bytes received, 160,000 ms are allowed: after 130,000 ms the next wait may last 30,000 ms,
    // after 170,000 ms it gets 0. The clamp also keeps the result from going negative, which
    // waitUntil() would take for the full time-out.
    const qint64 allowed = m_timeoutMs + m_replyBytes * 1000 / replyBytesPerSecond;
    return int(std::clamp<qint64>(allowed - m_replyClock.elapsed(), 0, m_timeoutMs));
}

void MailConnection::fail(const std::string& text) {
    close();
    throw MailError(text);
}

std::string MailConnection::readStatusLine() {
    try {
        // Only MessageFault is turned into a transport failure here; MailError from readLine() has
        // already closed the connection, and MailStopped must pass through unchanged.
        return readLine();
    } catch (const MessageFault& e) {
        fail(e.what());
    }
}

std::string MailConnection::readLine() {
    // Read in pieces straight into the result: a line read whole into a QByteArray grows
    // it step by step, which costs more than the rest of a download's line handling.
    std::string line;
    bool overLong = false;
    char piece[4096];
    while (true) {
        if (!waitUntil([this] { return m_socket->bytesAvailable() > 0; }, replyWaitMs())) {
            fail(m_socket->state() != QAbstractSocket::ConnectedState
                     ? "Connection closed by the server"
                     : "Timed out waiting for the server");
        }
        qint64 got = 0;
        // The socket's readLine() gives at most 4,095 bytes a call, as it adds a zero byte, and
        // returns what is buffered even when the line end has not come. The pieces are therefore
        // joined until one ends in LF.
        while ((got = m_socket->readLine(piece, sizeof piece)) > 0) {
            // Bytes of a dropped line count as well, so an endless line still ends at the reply's
            // limit.
            m_replyBytes += got;
            if (m_replyBytes > m_replyMaxBytes) // the rest of the reply is still on its way
                fail("The server sent a reply of more than " + std::to_string(m_replyMaxBytes) +
                     " bytes");
            if (!overLong)
                line.append(piece, size_t(got));
            if (piece[got - 1] == '\n') {
                line.pop_back();
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                // Tested after the line end is cut off: a line of exactly 1,048,576 bytes passes,
                // one byte more throws. The LF has been consumed by then, so the next call starts
                // at the next line.
                if (overLong || qint64(line.size()) > maxLineBytes)
                    throw MessageFault("The server sent a line longer than 1 MB");
                return line;
            }
            // One byte of slack, since the last byte so far may be the CR of a line of exactly the
            // limit. Assigning a new string also gives the memory back while the rest of the line
            // is skipped.
            if (qint64(line.size()) > maxLineBytes + 1) { // more than a CR may follow
                overLong = true;
                line = std::string();
            }
        }
    }
}

void MailConnection::drainUntilClosed(int waitMs) {
    QElapsedTimer clock;
    clock.start();
    // Reading is part of the condition: with a bounded read buffer, unread data would hold the
    // server back and could keep its close from being seen.
    const auto closed = [this] {
        m_socket->readAll();
        return m_socket->state() != QAbstractSocket::ConnectedState;
    };
    while (!closed() && clock.elapsed() < waitMs)
        waitUntil(closed, int(waitMs - clock.elapsed()), false);
    close();
}

bool MailConnection::waitForData(int timeoutMs) {
    return waitUntil([this] { return m_socket->bytesAvailable() > 0; }, timeoutMs);
}

void MailConnection::writeLine(const std::string& line) {
    writeBytes(QByteArray::fromStdString(line + "\r\n"));
}

void MailConnection::queueBytes(const QByteArray& bytes) {
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        fail("Not Connected");
    m_socket->write(bytes);
}

void MailConnection::writeBytes(const QByteArray& bytes) {
    queueBytes(bytes);
    flushQueued();
}

void MailConnection::flushQueued() {
    // Waits for Qt's write buffer to empty, which says nothing about the server having received or
    // accepted the bytes.
    if (!waitUntil([this] { return m_socket->bytesToWrite() == 0; }))
        fail(m_socket->state() != QAbstractSocket::ConnectedState
                 ? "Connection closed by the server"
                 : "Timed out sending to the server");
}

namespace {

// The system's store and the certificates of the file named in CORVANE_CA_FILE.
QList<QSslCertificate> trustedWithExtraFile(const QString& file) {
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(file, QSsl::Pem);
    // A named file that yields no certificate is an error, so a wrong path shows up here and not
    // as a puzzling verification failure.
    if (extra.isEmpty())
        throw MailError("No certificate can be read from " + file.toStdString() +
                        " (named in CORVANE_CA_FILE)");
    return system + extra;
}

std::string handshakeFailure(const QSslSocket& socket) {
    QStringList reasons;
    for (const QSslError& error : socket.sslHandshakeErrors())
        reasons << error.errorString();
    // With no certificate error the socket's own error tells the reason; if none was set either,
    // the wait ran out.
    if (reasons.isEmpty())
        reasons << (socket.error() == QAbstractSocket::UnknownSocketError
                        ? QStringLiteral("no answer in time")
                        : socket.errorString());
    reasons.removeDuplicates();
    return reasons.join(QStringLiteral("; ")).toStdString();
}

} // namespace

void MailConnection::startTls(const std::string& peerName) {
    // The cast succeeds only for a socket made for TLS, so the connection must have been opened
    // with forTls.
    auto* ssl = qobject_cast<QSslSocket*>(m_socket.get());
    const std::string failed = "Cannot secure the connection to " + peerName + ": ";
    if (!ssl || !QSslSocket::supportsSsl())
        fail(failed + "this system offers no TLS");
    ssl->readAll(); // what came before the handshake never passes for a secured reply
    try {
        const QString caFile = qEnvironmentVariable("CORVANE_CA_FILE");
        if (!caFile.isEmpty()) {
            // The configuration, the verify mode and the peer name must all be set before
            // startClientEncryption(), as the handshake uses them.
            QSslConfiguration config = ssl->sslConfiguration();
            config.setCaCertificates(trustedWithExtraFile(caFile));
            ssl->setSslConfiguration(config);
        }
    } catch (const MailError& e) {
        // Rethrown through fail() so that the connection is closed, as for the other failures
        // here.
        fail(e.what());
    }
    ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
    ssl->setPeerVerifyName(QString::fromStdString(peerName));
    ssl->startClientEncryption();
    if (!waitUntil([ssl] { return ssl->isEncrypted(); }))
        fail(failed + handshakeFailure(*ssl));
}

bool MailConnection::isEncrypted() const {
    const auto* ssl = qobject_cast<const QSslSocket*>(m_socket.get());
    return isOpen() && ssl && ssl->isEncrypted();
}

void MailConnection::close() {
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}

bool MailConnection::isOpen() const {
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

std::string oneLine(const std::string& value) {
    std::string line = value;
    // Each character is replaced on its own and the length stays the same: "a\r\nb" becomes "a",
    // two blanks and "b".
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    return line;
}

namespace {

// "host:port", the host of an IPv6 address in brackets.
std::string serverName(const std::string& host, int port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

QHostAddress resolve(const MailNetwork& network, const std::string& host, int timeoutMs,
                     const ConnectEvents& events) {
    if (isDottedIPv4(host))
        return QHostAddress(QString::fromStdString(host));
    // A name that is not found is looked up again as long as the invalidHost handler sets handled;
    // without a handler, or with handled left false, it fails. A time-out is never retried.
    while (true) {
        const HostLookup found = network.resolver->lookup(host, timeoutMs);
        if (found.result == LookupResult::Found) {
            raiseEvent(events.hostResolved);
            return found.address;
        }
        if (found.result == LookupResult::TimedOut)
            throw MailError("Host Lookup Timed Out");
        bool handled = false;
        if (events.invalidHost)
            events.invalidHost(handled);
        if (!handled)
            throw MailError("Null Remote Address");
    }
}

} // namespace

std::unique_ptr<MailConnection> openMailConnection(const MailNetwork& network,
                                                   const std::string& host, int port, int timeoutMs,
                                                   const ConnectEvents& events, bool forTls) {
    const QHostAddress address = resolve(network, host, timeoutMs, events);
    auto connection = std::make_unique<MailConnection>(
        forTls ? std::unique_ptr<QTcpSocket>(network.makeTlsSocket()) : network.makeSocket(),
        timeoutMs, network.stop);
    const MailConnection::ConnectResult result = connection->connectTo(address, port);
    if (result == MailConnection::ConnectResult::Connected)
        return connection;
    // Raised before the throw, for a refusal or a time-out only; a stop leaves connectTo() as an
    // exception and skips it.
    if (events.connectionFailed)
        events.connectionFailed(serverName(host, port));
    throw MailError(result == MailConnection::ConnectResult::Refused ? "Connection Failed"
                                                                     : "Connection Timed out");
}
