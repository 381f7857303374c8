/*
 * Carries the line dialogue of a mail client over one TCP or TLS socket as coroutines.
 * openMailConnection resolves the host and connects; startReply then sets the time and size that
 * the following reads draw on. The socket's waits go through waitUntil, which also notices a stop.
 * Transport failures go through fail, which closes the connection and throws MailError, while a
 * MessageFault from readLine leaves it open and in step, and MailStopped leaves the closing to the
 * caller.
 */
#include "MailConnection.h"

#include "MailClientEvents.h"
#include "MailError.h"

#include "platform/Wakeup.h"

#include <QSslConfiguration>
#include <QStringList>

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

QCoro::Task<bool> MailConnection::waitUntil(std::function<bool()> done, int waitMs,
                                            bool stoppable) {
    MailStop* const stop = stoppable ? m_stop.get() : nullptr;
    // Tested before done(), so a stop also ends a long reply whose lines are already buffered and
    // would need no wait.
    if (stop && stop->requested())
        throw MailStopped();
    if (done()) // what was asked for is here already: most lines of a reply
        co_return true;
    Wakeup wakeup;
    const StopWatch watch(stop, wakeup);
    QTcpSocket* s = m_socket.get();
    wakeup.on(s, &QTcpSocket::readyRead);
    wakeup.on(s, &QTcpSocket::bytesWritten);
    wakeup.on(s, &QTcpSocket::connected);
    wakeup.on(s, &QTcpSocket::disconnected);
    wakeup.on(s, &QTcpSocket::errorOccurred);
    if (auto* ssl = qobject_cast<QSslSocket*>(s))
        wakeup.on(ssl, &QSslSocket::encrypted);
    wakeup.after(waitMs < 0 ? m_timeoutMs : waitMs);
    // A closed socket brings nothing more: the wait ends with what is there.
    while (!done() && !wakeup.timedOut() &&
           m_socket->state() != QAbstractSocket::UnconnectedState) {
        co_await wakeup;
        if (watch.stopped())
            throw MailStopped();
    }
    // Asked once more, as the loop may have ended by time-out or close: bytes that came together
    // with the server's close still count.
    co_return done();
}

QCoro::Task<MailConnection::ConnectResult> MailConnection::connectTo(const QHostAddress& address,
                                                                     int port) {
    m_socket->connectToHost(address, quint16(port));
    if (co_await waitUntil(
            [this] { return m_socket->state() == QAbstractSocket::ConnectedState; })) {
        // A command or the end of a mail is a short write the server answers: held back
        // for the server's delayed acknowledgement it would cost a round trip each time.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        co_return ConnectResult::Connected;
    }
    // Read before abort(), which itself brings the socket to UnconnectedState. A socket already
    // there has given up, for whatever error, and counts as Refused; one still connecting has run
    // out of time.
    const bool refused = m_socket->state() == QAbstractSocket::UnconnectedState;
    m_socket->abort();
    co_return refused ? ConnectResult::Refused : ConnectResult::TimedOut;
}

void MailConnection::startReply(qint64 maxBytes) {
    m_replyClock.start();
    m_replyBytes = 0;
    m_replyMaxBytes = maxBytes;
}

int MailConnection::replyWaitMs() const {
    if (!m_replyClock.isValid())
        return m_timeoutMs;
    // With a time-out of 30,000 ms and 655,360 bytes read, 30,000 + 10,000 = 40,000 ms are
    // allowed; after 35,000 ms the next wait may take 5,000. The floor of 0 matters: waitUntil
    // takes a negative wait for the connection's full time-out.
    const qint64 allowed = m_timeoutMs + m_replyBytes * 1000 / replyBytesPerSecond;
    return int(std::clamp<qint64>(allowed - m_replyClock.elapsed(), 0, m_timeoutMs));
}

void MailConnection::fail(const std::string& text) {
    close();
    throw MailError(text);
}

QCoro::Task<std::string> MailConnection::readStatusLine() {
    std::string failure;
    try {
        co_return co_await readLine();
    } catch (const MessageFault& e) {
        failure = e.what();
    }
    fail(failure);
}

QCoro::Task<std::string> MailConnection::readLine() {
    // Read in pieces straight into the result: a line read whole into a QByteArray grows
    // it step by step, which costs more than the rest of a download's line handling.
    std::string line;
    bool overLong = false;
    char piece[4096];
    while (true) {
        co_await waitForReplyBytes();
        qint64 got = 0;
        // QTcpSocket::readLine stops after a line feed or 4,095 bytes, as it keeps one byte for a
        // closing NUL. A longer line comes in several pieces, and the last byte of each tells
        // whether the line is done.
        while ((got = m_socket->readLine(piece, sizeof piece)) > 0) {
            countReplyBytes(got);
            if (!overLong)
                line.append(piece, size_t(got));
            if (piece[got - 1] == '\n') {
                if (overLong) // what was kept of it is gone: nothing to cut the end off
                    throw MessageFault("The server sent a line longer than 1 MB");
                line.pop_back();
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (qint64(line.size()) > maxLineBytes)
                    throw MessageFault("The server sent a line longer than 1 MB");
                co_return line;
            }
            // A line of exactly 1,048,576 bytes may already carry its CR here, so 1,048,577 still
            // passes. Past that the text is freed, but the bytes go on counting towards the
            // reply's size, which stops a line that never ends.
            if (qint64(line.size()) > maxLineBytes + 1) { // more than a CR may follow
                overLong = true;
                line = std::string();
            }
        }
    }
}

QCoro::Task<> MailConnection::waitForReplyBytes() {
    if (!co_await waitUntil([this] { return m_socket->bytesAvailable() > 0; }, replyWaitMs()))
        fail(m_socket->state() != QAbstractSocket::ConnectedState
                 ? "Connection closed by the server"
                 : "Timed out waiting for the server");
}

void MailConnection::countReplyBytes(qint64 bytes) {
    m_replyBytes += bytes;
    if (m_replyBytes > m_replyMaxBytes) // the rest of the reply is still on its way
        fail("The server sent a reply of more than " + std::to_string(m_replyMaxBytes) + " bytes");
}

QCoro::Task<> MailConnection::readBytes(qint64 count,
                                        std::function<void(const char* bytes, qint64 size)> take) {
    char piece[16384];
    while (count > 0) {
        co_await waitForReplyBytes();
        qint64 got = 0;
        // Asking for no more than count leaves what follows the literal in the socket. 40,000
        // bytes come as 16,384, 16,384 and 7,232 when all are there, in more pieces otherwise;
        // take must use each before it returns, as piece is overwritten.
        while (count > 0 &&
               (got = m_socket->read(piece, std::min<qint64>(qint64(sizeof piece), count))) > 0) {
            countReplyBytes(got);
            if (take)
                take(piece, got);
            count -= got;
        }
    }
}

QCoro::Task<> MailConnection::drainUntilClosed(int waitMs) {
    QElapsedTimer clock;
    clock.start();
    // The test empties the socket as it goes: with the read buffer full, Qt would stop reading
    // from the network and the server's close could stay unnoticed.
    const auto closed = [this] {
        m_socket->readAll();
        return m_socket->state() != QAbstractSocket::ConnectedState;
    };
    while (!closed() && clock.elapsed() < waitMs)
        co_await waitUntil(closed, int(waitMs - clock.elapsed()), false);
    close();
}

QCoro::Task<bool> MailConnection::waitForData(int timeoutMs) {
    // Unlike in waitForReplyBytes, a wait that brings nothing leaves the connection open, and
    // bytes that came stay in the socket for the next read.
    co_return co_await waitUntil([this] { return m_socket->bytesAvailable() > 0; }, timeoutMs);
}

QCoro::Task<> MailConnection::writeLine(const std::string& line) {
    co_await writeBytes(QByteArray::fromStdString(line + "\r\n"));
}

void MailConnection::queueBytes(const QByteArray& bytes) {
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        fail("Not Connected");
    m_socket->write(bytes);
}

QCoro::Task<> MailConnection::writeBytes(const QByteArray& bytes) {
    queueBytes(bytes);
    co_await flushQueued();
}

QCoro::Task<> MailConnection::flushQueued() {
    if (!co_await waitUntil([this] { return m_socket->bytesToWrite() == 0; }))
        fail(m_socket->state() != QAbstractSocket::ConnectedState
                 ? "Connection closed by the server"
                 : "Timed out sending to the server");
}

namespace {

std::string handshakeFailure(const QSslSocket& socket) {
    QStringList reasons;
    for (const QSslError& error : socket.sslHandshakeErrors())
        reasons << error.errorString();
    // UnknownSocketError is what a QAbstractSocket reports before it had an error, so here the
    // wait ran out.
    if (reasons.isEmpty())
        reasons << (socket.error() == QAbstractSocket::UnknownSocketError
                        ? QStringLiteral("no answer in time")
                        : socket.errorString());
    reasons.removeDuplicates();
    // A handshake the server ended leaves Qt's text without its reason ("Error during SSL
    // handshake: ").
    for (QString& reason : reasons)
        if (reason.trimmed().endsWith(QLatin1Char(':')))
            reason = reason.trimmed() +
                     (socket.state() == QAbstractSocket::UnconnectedState
                          ? QStringLiteral(" the server closed the connection")
                          : QStringLiteral(" the server ended the handshake without a reason"));
    return reasons.join(QStringLiteral("; ")).toStdString();
}

} // namespace

QCoro::Task<> MailConnection::startTls(const std::string& peerName) {
    auto* ssl = qobject_cast<QSslSocket*>(m_socket.get());
    const std::string failed = "Cannot secure the connection to " + peerName + ": ";
    if (!ssl || !QSslSocket::supportsSsl())
        fail(failed + "this system offers no TLS");
    ssl->readAll(); // what came before the handshake never passes for a secured reply
    std::optional<QList<QSslCertificate>> trusted;
    try {
        trusted = trustedCertificates();
    } catch (const MailError& e) {
        // trustedCertificates knows no connection, so its error is thrown again through fail to
        // close this one.
        fail(e.what());
    }
    if (trusted) {
        QSslConfiguration config = ssl->sslConfiguration();
        config.setCaCertificates(*trusted);
        ssl->setSslConfiguration(config);
    }
    ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The socket was connected to an address, so Qt has no host name of its own to hold the
    // certificate against.
    ssl->setPeerVerifyName(QString::fromStdString(peerName));
    ssl->startClientEncryption();
    // handshakeFailure runs before fail closes the socket, whose state and errors it reads.
    if (!co_await waitUntil([ssl] { return ssl->isEncrypted(); }))
        fail(failed + handshakeFailure(*ssl));
}

QHostAddress MailConnection::localAddress() const {
    return m_socket->localAddress();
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

std::optional<QList<QSslCertificate>> trustedCertificates() {
    const QString file = qEnvironmentVariable("CORVANE_CA_FILE");
    if (file.isEmpty())
        return std::nullopt;
    // Loaded once, at the first call that finds a file named; the file itself is read again at
    // each call.
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(file, QSsl::Pem);
    if (extra.isEmpty())
        throw MailError("No certificate can be read from " + file.toStdString() +
                        " (named in CORVANE_CA_FILE)");
    // Joined because setCaCertificates replaces the list a configuration had: the file's
    // certificates alone would shut out the system's.
    return system + extra;
}

std::string oneLine(const std::string& value) {
    std::string line = value;
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    return line;
}

namespace {

// "host:port", the host of an IPv6 address in brackets.
std::string serverName(const std::string& host, int port) {
    // A colon cannot occur in a host name or an IPv4 address; without the brackets the port would
    // read as one more group of the address.
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

QCoro::Task<QHostAddress> resolve(const MailNetwork& network, const std::string& host,
                                  int timeoutMs, const ConnectEvents& events) {
    if (isDottedIPv4(host))
        co_return QHostAddress(QString::fromStdString(host));
    while (true) {
        const HostLookup found =
            co_await network.resolver->lookup(host, timeoutMs, network.stop.get());
        if (found.result == LookupResult::Found) {
            raiseEvent(events.hostResolved);
            co_return found.address;
        }
        if (found.result == LookupResult::TimedOut)
            throw MailError("Host Lookup Timed Out");
        // True from the handler looks the same host up again, as often as it says so; false, or no
        // handler, ends with the error. A lookup that timed out is not offered to it.
        if (!co_await raiseAnswered(events.invalidHost))
            throw MailError("Null Remote Address");
    }
}

} // namespace

QCoro::Task<std::unique_ptr<MailConnection>>
openMailConnection(const MailNetwork& network, const std::string& host, int port, int timeoutMs,
                   const ConnectEvents& events, bool forTls) {
    const QHostAddress address = co_await resolve(network, host, timeoutMs, events);
    auto connection = std::make_unique<MailConnection>(
        forTls ? std::unique_ptr<QTcpSocket>(network.makeTlsSocket()) : network.makeSocket(),
        timeoutMs, network.stop);
    const MailConnection::ConnectResult result = co_await connection->connectTo(address, port);
    if (result == MailConnection::ConnectResult::Connected)
        co_return connection;
    // The handler is awaited before the throw, so the error goes out after it has finished, with
    // no second try here. A stop during connectTo leaves as MailStopped and raises no event.
    if (events.connectionFailed)
        co_await events.connectionFailed(serverName(host, port));
    throw MailError(result == MailConnection::ConnectResult::Refused ? "Connection Failed"
                                                                     : "Connection Timed out");
}
