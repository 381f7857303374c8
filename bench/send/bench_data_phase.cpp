// The SMTP data phase of one 20 KB turn mail to a local server: from the server's reply
// that accepts the recipient to the end of the mail's data arriving, for our client beside
// curl sending the same mail to the same server, in alternating rounds. The server is a
// minimal SMTP listener of this benchmark on a thread of its own, so the moments are the
// server's own, taken on the monotonic clock.
//   bench_data_phase [rounds]
#include "mail/SendCommand.h"
#include "mail/SmtpClient.h"
#include "support/TempDir.h"
#include "support/TurnMailFiles.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Milliseconds as a double, so fractions of a millisecond survive. The clock's zero point is
// arbitrary, so only differences between two calls mean anything.
double nowMs() {
    using namespace std::chrono;
    return double(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()) / 1e6;
}

// Answers every command at once and notes, per mail, the time from its reply to RCPT to
// the end of its data.
class DataPhaseServer {
public:
    // Port 0, left by the zeroed address, lets the kernel pick a free port, and getsockname reads
    // it back. The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns.
    DataPhaseServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 8);
        socklen_t size = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The flag goes up first, then the shutdown wakes a thread blocked in accept, which fails and
    // ends serve. A conversation still open holds up the join until its client quits or
    // disconnects.
    ~DataPhaseServer() {
        m_ending = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    int port() const { return m_port; }
    // The data phases noted since the last call, in milliseconds.
    std::vector<double> takePhases() {
        const std::lock_guard<std::mutex> hold(m_lock);
        // Leaves the list empty, so each phase is handed out once and belongs to the mail sent
        // since the previous call.
        return std::exchange(m_phases, {});
    }

private:
    // Serves one client at a time; further connections wait in the listen backlog.
    void serve() {
        while (!m_ending) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            converse(client);
            ::close(client);
        }
    }
    static void reply(int client, const char* text) {
        ::send(client, text, std::char_traits<char>::length(text), MSG_NOSIGNAL);
    }
    // Input is gathered in `pending` because one recv may bring part of a line or several at once.
    // The inner loop handles whatever is complete, then goes back for more. QUIT, a closed
    // connection or a receive error ends the conversation.
    void converse(int client) {
        reply(client, "220 bench ESMTP\r\n");
        std::string pending;
        bool inData = false;
        double recipientAccepted = 0;
        char buffer[65536];
        for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
            pending.append(buffer, size_t(n));
            for (;;) {
                if (inData) {
                    const size_t end = pending.find("\r\n.\r\n");
                    if (end == std::string::npos)
                        break;
                    // Taken before waiting for the lock, so that wait is not counted in the phase.
                    const double ended = nowMs();
                    {
                        const std::lock_guard<std::mutex> hold(m_lock);
                        // Stored before the 250 goes out, so a client that waits for that reply
                        // finds its phase already there for takePhases.
                        m_phases.push_back(ended - recipientAccepted);
                    }
                    // Drops the data and its five-byte terminator but keeps what follows:
                    // "Hi\r\n.\r\nQUIT\r\n" has end = 2, so 7 bytes go and "QUIT\r\n" is left as
                    // the next command.
                    pending.erase(0, end + 5);
                    inData = false;
                    reply(client, "250 OK\r\n");
                    continue;
                }
                const size_t eol = pending.find("\r\n");
                if (eol == std::string::npos)
                    break;
                // SMTP verbs are case-insensitive, so "rcpt" must match "RCPT". The cast keeps
                // toupper from getting a negative value.
                std::string command = pending.substr(0, 4);
                for (char& c : command)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                pending.erase(0, eol + 2);
                if (command == "QUIT") {
                    reply(client, "221 Bye\r\n");
                    return;
                } else if (command == "DATA") {
                    inData = true;
                    reply(client, "354 End data with <CR><LF>.<CR><LF>\r\n");
                } else if (command == "RCPT") {
                    reply(client, "250 OK\r\n");
                    // Read once the reply has been handed to the socket. With several recipients
                    // the last one counts.
                    recipientAccepted = nowMs();
                } else if (command == "EHLO") {
                    reply(client, "250-bench\r\n250 8BITMIME\r\n");
                } else {
                    reply(client, "250 OK\r\n");
                }
            }
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_ending{false};
    // Guards m_phases, which the server thread fills and the main thread empties.
    std::mutex m_lock;
    std::vector<double> m_phases;
    std::thread m_thread;
};

// Sorts its own copy. An even count gives the upper of the two middle values (index 2 of 4); an
// empty vector is not allowed.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // At least one round, even for text that atoi reads as 0, so the medians have a value.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    // Declared before the clients and so destroyed after them: on an early return their
    // connections are gone before the destructor joins the thread.
    DataPhaseServer server;
    TempDir dir;
    const OutgoingMail mail = benchTurnMail(writeRandomTurn(dir, 20 * 1024));
    // curl gets the very message our client puts on the wire.
    const std::string mime = writeWireCopy(dir, mail);
    const QStringList curlArgs = {QStringLiteral("--silent"),
                                  QStringLiteral("--show-error"),
                                  QStringLiteral("smtp://127.0.0.1:%1").arg(server.port()),
                                  QStringLiteral("--mail-from"),
                                  QString::fromStdString(mail.sender),
                                  QStringLiteral("--mail-rcpt"),
                                  QString::fromStdString(mail.recipient),
                                  QStringLiteral("-T"),
                                  QString::fromStdString(mime)};

    SmtpClient smtp;
    smtp.port = server.port();
    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds + 1; ++round) { // round 0 warms up
        waitForTask(sendOneMail(smtp, "127.0.0.1", "player-pc", mail));
        // Taken right after each send, in the warm-up round too, so the two clients' phases never
        // mix.
        const std::vector<double> oursNow = server.takePhases();
        QProcess curl;
        curl.start(QStringLiteral("curl"), curlArgs);
        if (!curl.waitForFinished(60000) || curl.exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
            return 1;
        }
        const std::vector<double> theirsNow = server.takePhases();
        // Exactly one phase each, or the figures could not be matched to a client; this also makes
        // the [0] below valid.
        if (oursNow.size() != 1 || theirsNow.size() != 1) {
            std::fprintf(stderr, "the server saw %zu and %zu mails\n", oursNow.size(),
                         theirsNow.size());
            return 1;
        }
        if (round > 0) {
            ours.push_back(oursNow[0]);
            theirs.push_back(theirsNow[0]);
        }
    }
    const double a = median(ours), b = median(theirs);
    std::printf("20 KB turn mail to a local server, from the recipient accepted to the end of "
                "the data, median of %d rounds\n",
                rounds);
    // The goal is only printed: a ratio above 5 still exits with 0.
    std::printf("  corvane: %7.3f ms\n  curl:    %7.3f ms\n  ratio:   %7.2f (goal <= 5)\n", a, b,
                a / b);
    return 0;
}
