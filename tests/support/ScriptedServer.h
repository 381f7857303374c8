#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;

// A fake mail server on 127.0.0.1 and a free port, for failures real servers won't
// produce on demand. It serves one connection from a table of lines, in the event loop of
// the test's thread (the clients' nested waits run it):
//   "S: text"  send text + CRLF
//   "PART text"  send text alone (a line cut short)
//   "C: text"  expect exactly this line from the client
//   "C: ..."   expect a DATA block: any lines up to and including a lone "."
//   "STALL"    send nothing more and keep the connection open
//   "CLOSE"    close the connection
//   "TLS"      secure the connection (as the server, with useCertificate's pair) and go
//              on once the handshake is done
//   "DROP"     forget what the client sent so far and was not matched yet (a server that
//              swallows commands sent before it was ready for them)
//   "EVENT"    call onEvent, then go on
//   "DRIP ms"  send a header line every ms milliseconds, never ending the reply
//   "FLOOD n text"  send text (it may hold CR and LF) over and over, n bytes in all, as
//              fast as the client takes them (at most 1 MB waiting in the server), then go on
// After the test, consumed() tells whether the whole script ran and nothing else came.
class ScriptedServer : public QObject {
    Q_OBJECT
public:
    explicit ScriptedServer(std::vector<std::string> script);
    ~ScriptedServer() override;

    int port() const;
    // The certificate and its EC key (PEM files) for a "TLS" step.
    void useCertificate(const std::string& certificatePath, const std::string& keyPath);
    // True when every line of the script was played and no unexpected line arrived.
    bool consumed() const;
    // What went wrong: the first unexpected client line and where, or "".
    std::string mismatch() const { return m_mismatch; }
    // Every line the client sent, in order.
    const std::vector<std::string>& received() const { return m_received; }
    // Called by an "EVENT" step.
    std::function<void()> onEvent;

private:
    void accept();
    void onReadable();
    void play();
    void flood();

    QTcpServer* m_server;
    QTcpSocket* m_client = nullptr;
    std::vector<std::string> m_script;
    std::string m_certificate;
    std::string m_key;
    size_t m_next = 0;
    bool m_inData = false;
    bool m_stalled = false;
    bool m_dropPending = false;
    qint64 m_floodLeft = 0;
    QByteArray m_floodText;
    std::string m_mismatch;
    std::vector<std::string> m_received;
    QByteArray m_buffer;
};

// A port on 127.0.0.1 where nothing listens (a connect to it is refused).
int closedPort();
