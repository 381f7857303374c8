// Feeds any bytes, as everything a mail server says, to one of the two mail clients
// (the first byte picks which) over a real loopback connection: the reply readers' line
// splitting, multi-line replies, dot-unstuffing, the POP3 read-ahead and the decoding of
// what RETR brought. Besides the sanitizers' findings it stops when a client fails other
// than with a MailError, or when a line it hands on still holds a line end.
#include "mail/MailError.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"

#include "../tests/support/WaitForTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/socket.h>

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

bool oneLine(const std::string& line) {
    return line.find_first_of("\r\n") == std::string::npos;
}

// Serves the bytes to the next client that connects, then ends its half of the
// connection (so the client reads everything, then "Connection closed"); what the client
// sends is read and dropped.
class OneShotServer {
public:
    OneShotServer() { m_server.listen(QHostAddress::LocalHost, 0); }
    int port() const { return m_server.serverPort(); }

    void serve(const QByteArray& said) {
        m_said = said;
        m_client.reset();
        QObject::disconnect(&m_server, nullptr, nullptr, nullptr);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            m_client.reset(m_server.nextPendingConnection());
            QTcpSocket* client = m_client.get();
            QObject::connect(client, &QTcpSocket::readyRead, client,
                             [client] { client->readAll(); });
            QObject::connect(client, &QTcpSocket::bytesWritten, client, [client] {
                if (client->bytesToWrite() == 0)
                    ::shutdown(int(client->socketDescriptor()), SHUT_WR);
            });
            if (m_said.isEmpty())
                ::shutdown(int(client->socketDescriptor()), SHUT_WR);
            else
                client->write(m_said);
        });
    }

private:
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_client;
    QByteArray m_said;
};

// Runs a client step; a MailError is what a bad server may cause, anything else is a fault.
template <typename Step> bool survives(Step step) {
    try {
        step();
        return true;
    } catch (const MessageFault&) {
        return true; // one message spoiled, the dialogue goes on
    } catch (const MailError&) {
        return false;
    }
}

void checkPop3(int port, const std::string& folder) {
    Pop3Client pop3;
    pop3.port = port;
    pop3.readAhead = 3;
    pop3.retrieveAheadBytes = 256;
    pop3.maxReplyBytes = 64 * 1024;
    pop3.willRetrieve = [](int, const MessageSummary& summary) { return summary.bytes % 2 == 0; };
    if (!survives([&] { waitForTask(pop3.connect({"127.0.0.1", "player", "secret", 2000})); }))
        return;
    for (int n = 1; n <= std::min<int>(pop3.messageCount(), 4); ++n) {
        if (!survives([&] {
                for (const std::string& line : waitForTask(pop3.fetchSummary(n)).header)
                    check(oneLine(line));
            }))
            return;
        if (!survives([&] {
                for (const std::string& line : waitForTask(pop3.fetchMessage(n, folder)).head)
                    check(oneLine(line));
            }))
            return;
        if (!survives([&] { waitForTask(pop3.deleteMessage(n)); }))
            return;
    }
    survives([&] { waitForTask(pop3.disconnect()); });
}

void checkSmtp(int port, const std::string& folder) {
    SmtpClient smtp;
    smtp.port = port;
    QFile turn(QString::fromStdString(folder + "player3.trn"));
    check(turn.open(QIODevice::WriteOnly) && turn.write("turn") == 4);
    turn.close();
    smtp.message.fromAddress = "player@example.org";
    smtp.message.toAddresses = {"host@example.org"};
    smtp.message.subject = "Game 12 turn";
    smtp.message.body = {"TRN Update file for Game 12"};
    smtp.message.attachments = {turn.fileName().toStdString()};
    if (survives([&] {
            waitForTask(smtp.connect({"127.0.0.1", "player-pc", "", 2000}));
        }) &&
        survives([&] { waitForTask(smtp.sendMail()); }))
        survives([&] { waitForTask(smtp.disconnect()); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_mail_reply";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static OneShotServer server;
    if (size == 0)
        return 0;
    server.serve(QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)));
    QTemporaryDir folder;
    check(folder.isValid());
    const std::string path = folder.path().toStdString() + "/";
    if (data[0] & 1)
        checkSmtp(server.port(), path);
    else
        checkPop3(server.port(), path);
    return 0;
}
