#pragma once

#include "MailNetwork.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <string>

// One line-oriented connection to a mail server, shared by both clients. Every wait
// (connect, write, read a line) runs a nested event loop bounded by the time-out, so
// the window keeps repainting and events fire on the caller's thread.
class MailConnection {
public:
    enum class ConnectResult { Connected, Refused, TimedOut };

    MailConnection(std::unique_ptr<QTcpSocket> socket, int timeoutMs);
    ~MailConnection();

    ConnectResult connectTo(const QHostAddress& address, int port);

    // Reads one line without its CRLF (or LF); throws MailError on a time-out, when the
    // server closed the connection, or when a line runs past MaxLineBytes (mail lines are
    // at most 1,000 bytes; a server that never ends a line must not fill the memory).
    std::string readLine();
    static constexpr qint64 MaxLineBytes = 1 << 20;
    // Waits at most timeoutMs, whatever the connection's own time-out, until the server
    // has sent something; false when nothing came (or the connection closed).
    bool waitForData(int timeoutMs);
    // Writes the line and CRLF and waits until it was handed to the network.
    void writeLine(const std::string& line);
    // Writes bytes and waits until they were handed to the network.
    void writeBytes(const QByteArray& bytes);
    // Queues bytes without waiting (pipelined requests).
    void queueBytes(const QByteArray& bytes);

    // Secures the open connection with TLS. Bytes the server sent before are discarded,
    // so none of them can pass for a reply after the handshake. The certificate must
    // verify against the system's store (and the PEM file named in CORVANE_CA_FILE) and
    // match peerName. Throws MailError naming the host and the reason, after closing.
    void startTls(const std::string& peerName);
    bool isEncrypted() const;

    void close();
    bool isOpen() const;

    QTcpSocket& socket() { return *m_socket; }

private:
    // Runs the event loop until done() holds; false when the time-out passed first.
    bool waitUntil(const std::function<bool()>& done);
    void flushQueued();

    std::unique_ptr<QTcpSocket> m_socket;
    int m_timeoutMs;
};

// The events both clients raise while they open a connection.
struct ConnectEvents {
    const std::function<void()>& hostResolved;
    const std::function<void(bool& handled)>& invalidHost;
    const std::function<void()>& connectionFailed;
};

// Resolves host (a dotted IPv4 address is used unchanged, with no event) and opens a TCP
// connection to it, raising the events on the way; forTls takes a socket that startTls
// can secure. Throws "Null Remote Address", "Host Lookup Timed Out", "Connection Failed"
// or "Connection Timed out".
std::unique_ptr<MailConnection> openMailConnection(const MailNetwork& network,
                                                   const std::string& host, int port, int timeoutMs,
                                                   const ConnectEvents& events,
                                                   bool forTls = false);

// A value placed in a command or header line: CR and LF become blanks, so no value can
// end a line early or add one.
std::string oneLine(const std::string& value);
