#pragma once

#include "MailClientEvents.h"
#include "MailNetwork.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QSslCertificate>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// One line-oriented connection to a mail server, shared by both clients. Every wait
// (connect, write, read a line) suspends the calling task on the event loop, bounded by
// the time-out. A stop requested meanwhile ends the wait with MailStopped.
class MailConnection {
public:
    enum class ConnectResult { Connected, Refused, TimedOut };

    MailConnection(std::unique_ptr<QTcpSocket> socket, int timeoutMs,
                   std::shared_ptr<MailStop> stop = {});
    ~MailConnection();

    QCoro::Task<ConnectResult> connectTo(const QHostAddress& address, int port);

    // Starts the next reply: its lines together may take the time-out plus one second for
    // every replyBytesPerSecond they brought (so a server that sends a line now and then
    // still times out, while a large download at any usual speed does not), and at most
    // maxBytes, beyond which the connection is closed.
    void startReply(qint64 maxBytes = defaultMaxReplyBytes);
    static constexpr qint64 defaultMaxReplyBytes = qint64(256) << 20;
    // What a reply that is no mail may bring (a status line, CAPA, EHLO's list): a server
    // that sends more is not in step.
    static constexpr qint64 statusReplyBytes = 64 * 1024;
    static constexpr qint64 replyBytesPerSecond = 64 * 1024;

    // Reads one line without its CRLF (or LF). A line longer than maxLineBytes (mail
    // lines are at most 1,000 bytes) is read to its end and dropped, then MessageFault
    // says so: the connection stays in step. Throws MailError, after closing, on a
    // time-out, when the server closed the connection, or when the reply passed its size.
    QCoro::Task<std::string> readLine();
    // Reads the first line of a reply, which tells what follows: one over the limit puts
    // the dialogue out of step, so it fails as the transport does.
    QCoro::Task<std::string> readStatusLine();
    static constexpr qint64 maxLineBytes = 1 << 20;
    // Reads exactly count bytes (an IMAP literal) and hands them to take piece by piece;
    // bounded by the reply's time and size as lines are. take may be empty: the bytes are
    // dropped.
    QCoro::Task<> readBytes(qint64 count, std::function<void(const char* bytes, qint64 size)> take);
    // At most this much of what the server sent is read from the network ahead of the
    // lines taken.
    static constexpr qint64 readBufferBytes = 256 * 1024;
    // Waits at most timeoutMs, whatever the connection's own time-out, until the server
    // has sent something; false when nothing came (or the connection closed).
    QCoro::Task<bool> waitForData(int timeoutMs);
    // Writes the line and CRLF and waits until it was handed to the network.
    QCoro::Task<> writeLine(const std::string& line);
    // Writes bytes and waits until they were handed to the network.
    QCoro::Task<> writeBytes(const QByteArray& bytes);
    // Queues bytes without waiting (pipelined requests).
    void queueBytes(const QByteArray& bytes);

    // Secures the open connection with TLS. Bytes the server sent before are discarded,
    // so none of them can pass for a reply after the handshake. The certificate must
    // verify against the system's store (and the PEM file named in CORVANE_CA_FILE) and
    // match peerName. Throws MailError naming the host and the reason, after closing.
    QCoro::Task<> startTls(const std::string& peerName);
    bool isEncrypted() const;
    // This end's address of the connection.
    QHostAddress localAddress() const;

    // Drops whatever the server sends until it closes the connection or waitMs passed,
    // then closes it; a stop does not end this wait (it is the orderly end after one).
    QCoro::Task<> drainUntilClosed(int waitMs);

    void close();
    bool isOpen() const;

    QTcpSocket& socket() { return *m_socket; }

private:
    // A failure of the transport (a time-out, the connection lost, a reply past its
    // size) leaves the dialogue in an unknown state: the connection is closed at once,
    // and a later close of the client has nothing to do. A stop is no such failure: the
    // client decides how its session ends after one.
    [[noreturn]] void fail(const std::string& text);
    // Waits until the server has sent something within the reply's time; fails otherwise.
    QCoro::Task<> waitForReplyBytes();
    // Counts bytes of the reply; fails when it passed its size.
    void countReplyBytes(qint64 bytes);
    // Waits until done() holds; false when waitMs (the time-out when -1) passed first or
    // the connection closed. Throws MailStopped when a stop was requested, unless
    // unstoppable.
    QCoro::Task<bool> waitUntil(std::function<bool()> done, int waitMs = -1, bool stoppable = true);
    // How long the next wait of a reply may take.
    int replyWaitMs() const;
    QCoro::Task<> flushQueued();

    std::unique_ptr<QTcpSocket> m_socket;
    int m_timeoutMs;
    std::shared_ptr<MailStop> m_stop;
    QElapsedTimer m_replyClock; // invalid until the first reply starts
    qint64 m_replyBytes = 0;
    qint64 m_replyMaxBytes = defaultMaxReplyBytes;
};

// The events both clients raise while they open a connection.
struct ConnectEvents {
    const std::function<void()>& hostResolved;
    const AnsweredEvent& invalidHost;
    const std::function<QCoro::Task<>(const std::string& server)>& connectionFailed; // "host:port"
};

// Resolves host (a dotted IPv4 address is used unchanged, with no event) and opens a TCP
// connection to it, raising the events on the way; forTls takes a socket that startTls
// can secure. Throws "Null Remote Address", "Host Lookup Timed Out", "Connection Failed"
// or "Connection Timed out".
QCoro::Task<std::unique_ptr<MailConnection>>
openMailConnection(const MailNetwork& network, const std::string& host, int port, int timeoutMs,
                   const ConnectEvents& events, bool forTls = false);

// What every TLS connection of the program trusts (the mail servers', the token
// endpoint's): the system's store and the certificates of the PEM file named in
// CORVANE_CA_FILE; nothing when it names none, so the system's store alone serves. Throws
// MailError when that file holds no certificate.
std::optional<QList<QSslCertificate>> trustedCertificates();

// A value placed in a command or header line: CR and LF become blanks, so no value can
// end a line early or add one.
std::string oneLine(const std::string& value);
