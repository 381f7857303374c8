// Times a whole mailbox check against a distant server: dovecot behind a proxy that adds
// 5 ms each way, a mailbox of 1,000 messages of about 50 KB, 10 of which pass the
// filters. The check runs without and with a list of filed mails (which asks for the
// mails' UIDLs), and with the list for two games that share the mailbox (each reads every
// summary), beside the pipelined floor, in alternating rounds (medians); each check
// prints the round trips of its dialogue, and the last one the dialogue itself. With slow
// set (the default), two yardsticks follow, one run each: mpop with a header filter and a
// one-request-at-a-time dialogue.
//   bench_check [messages] [delay-ms] [rounds] [slow: 0 or 1]

#include "../support/Median.h"
#include "../support/ResultMailbox.h"
#include "gamelist/GameList.h"
#include "mail/CheckCommand.h"
#include "mail/FiledMessages.h"
#include "mail/Pop3Client.h"
#include "support/DelayProxy.h"
#include "support/MailServers.h"
#include "support/RecordingReport.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using resultMailbox::passing;
using resultMailbox::resultSubject;

const char* const user = "bench";
const char* const password = "secret";

// The check of `games` games reading the mailbox; with a list of filed mails, kept in
// filedFolder, when one is given. The hand-off files nothing, so the list stays empty and
// every run does the same work.
int corvaneCheck(int port, const std::string& filedFolder = {}, int games = 1) {
    GameList list;
    for (int k = 0; k < games; ++k) {
        const std::string number = std::to_string(7 + k);
        const std::int32_t slot = list.appendEntry("/games/" + number + "/player3.trn");
        list.keepNewEntry();
        GameEntry& entry = list.entries[size_t(slot)];
        entry.game = "Game " + number;
        entry.resultFolder = QDir::tempPath().toStdString() + "/";
        entry.pop3Server = "127.0.0.1";
        entry.pop3User = user;
        entry.password = password;
        entry.subjectFilter = resultSubject;
    }
    Pop3Client pop3;
    pop3.port = port;
    RecordingReport ui;
    resultMailbox::CountingResults results;
    std::optional<FiledMessages> filed;
    if (!filedFolder.empty())
        filed.emplace(filedFolder);
    waitForTask(CheckCommand(ui, list, pop3, results, filed ? &*filed : nullptr).run());
    const std::vector<std::string> lines = ui.texts();
    return int(std::count(lines.begin(), lines.end(), "   Passed summary check, full download"));
}

// A plain POP3 dialogue on a blocking socket (the proxy runs on its own thread).
class Dialogue {
public:
    // The server speaks first, so its greeting is read before USER is sent; left unread, it would
    // be taken for the reply to USER and shift the later ones.
    explicit Dialogue(int port) {
        m_socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (!m_socket.waitForConnected(5000))
            throw std::runtime_error("cannot connect");
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        line();
        status("USER " + std::string(user));
        status("PASS " + std::string(password));
        // From "+OK 1000 50000000" substr(4) leaves "1000 50000000", and stoi stops at the space,
        // giving 1000.
        m_count = std::stoi(status("STAT").substr(4));
    }
    ~Dialogue() { status("QUIT"); }
    int count() const { return m_count; }

    // Adds the closing CRLF itself, so a batch passed in must leave out its last one. write() only
    // queues the bytes; with no event loop running, they leave while line() waits for input.
    void send(const std::string& request) {
        m_socket.write(QByteArray::fromStdString(request + "\r\n"));
    }
    // A reply may arrive in parts, so this waits for a whole line. The 30 seconds apply to each
    // wait, not to the line.
    std::string line() {
        while (!m_socket.canReadLine())
            if (!m_socket.waitForReadyRead(30000))
                throw std::runtime_error("server silent");
        return m_socket.readLine().trimmed().toStdString();
    }
    // Fits single-line replies only: the rest of a longer one would stay in the socket and be
    // taken for the next reply.
    std::string status(const std::string& request) {
        send(request);
        const std::string reply = line();
        if (reply.rfind("+OK", 0) != 0)
            throw std::runtime_error(request + ": " + reply);
        return reply;
    }
    // The lines of a multi-line reply after its status line, up to the lone dot.
    std::string block() {
        if (line().rfind("+OK", 0) != 0)
            throw std::runtime_error("refused");
        std::string text;
        // line() trims the CRLF, so the end shows as a plain dot. POP3 doubles a dot that starts a
        // line of text, so mail content can't end the loop early.
        for (std::string l = line(); l != "."; l = line())
            text += l + "\n";
        return text;
    }

private:
    QTcpSocket m_socket;
    int m_count = 0;
};

bool passes(const std::string& header) {
    return header.find("Subject: " + std::string(resultSubject)) != std::string::npos;
}

// Waits for each reply before the next request, which costs two round trips per message: at 5 ms
// each way that is 20 ms, so 1,000 messages take at least 20 seconds, not counting the RETRs.
int oneAtATime(int port) {
    Dialogue pop(port);
    int downloads = 0;
    for (int n = 1; n <= pop.count(); ++n) {
        pop.send("TOP " + std::to_string(n) + " 0");
        const std::string header = pop.block();
        pop.status("LIST " + std::to_string(n));
        if (passes(header)) {
            pop.send("RETR " + std::to_string(n));
            pop.block();
            ++downloads;
        }
    }
    return downloads;
}

// Sends the TOP and LIST requests in one go and later the RETRs in another, so the delay is paid
// for a few round trips instead of per message. Replies come back in request order, which is why
// each turn of the loop must read one block and then one line.
int pipelinedFloor(int port) {
    Dialogue pop(port);
    std::string batch;
    for (int n = 1; n <= pop.count(); ++n)
        batch += "TOP " + std::to_string(n) + " 0\r\nLIST " + std::to_string(n) + "\r\n";
    pop.send(batch.substr(0, batch.size() - 2));
    std::vector<int> picked;
    for (int n = 1; n <= pop.count(); ++n) {
        if (passes(pop.block()))
            picked.push_back(n);
        pop.line();
    }
    std::string retrs;
    for (int n : picked)
        retrs += "RETR " + std::to_string(n) + "\r\n";
    // With nothing picked, this would send a bare CRLF, and any answer to it would be mistaken for
    // the reply to QUIT.
    if (!picked.empty())
        pop.send(retrs.substr(0, retrs.size() - 2));
    for (size_t i = 0; i < picked.size(); ++i)
        pop.block();
    return int(picked.size());
}

int mpopWithFilter(int port) {
    QTemporaryDir dir;
    const QString mbox = dir.filePath(QStringLiteral("inbox"));
    QFile(mbox).open(QIODevice::WriteOnly);
    QProcess mpop;
    // The mail stays on the server for the yardstick that follows, mail seen before is not
    // skipped, and the uidls file sits in the temporary folder, away from the user's own.
    mpop.start(QStringLiteral("mpop"),
               {QStringLiteral("--host=127.0.0.1"), QStringLiteral("--port=%1").arg(port),
                QStringLiteral("--tls=off"), QStringLiteral("--auth=user"),
                QStringLiteral("--user=") + QString::fromLatin1(user),
                QStringLiteral("--passwordeval=echo ") + QString::fromLatin1(password),
                QStringLiteral("--keep=on"), QStringLiteral("--only-new=off"),
                QStringLiteral("--uidls-file=") + dir.filePath(QStringLiteral("uidls")),
                // 0 fetches the mail, 2 leaves it on the server untouched.
                QStringLiteral("--filter=grep -q '^Subject: %1' && exit 0 || exit 2")
                    .arg(QString::fromLatin1(resultSubject)),
                QStringLiteral("--delivery=mbox,") + mbox, QStringLiteral("--quiet")});
    if (!mpop.waitForFinished(600000) || mpop.exitCode() != 0)
        throw std::runtime_error("mpop failed: " + mpop.readAllStandardError().toStdString());
    QFile delivered(mbox);
    delivered.open(QIODevice::ReadOnly);
    return int(delivered.readAll().count("\nSubject: " + QByteArray(resultSubject)));
}

// The client's writes on the last connection through the proxy, and of them those that
// waited for a reply, which count the round trips of the dialogue: the first (it waited
// for the greeting) and each that came at least two delays after the write before. A write
// that could not have waited for a reply follows sooner.
struct ProxiedDialogue {
    int writes = 0;
    int roundTrips = 0;
    std::string text; // a line per write: when, how many lines, the first one
};

ProxiedDialogue lastDialogue(const DelayProxy& proxy, int delayMs) {
    const std::vector<DelayProxy::Piece> pieces = proxy.pieces();
    ProxiedDialogue dialogue;
    if (pieces.empty())
        return dialogue;
    const int connection = pieces.back().connection;
    qint64 start = -1;
    qint64 before = 0;
    for (const DelayProxy::Piece& piece : pieces) {
        if (piece.connection != connection)
            continue;
        if (start < 0)
            start = piece.at;
        if (!piece.toServer)
            continue;
        const bool waited = dialogue.writes++ == 0 || piece.at - before >= 2 * delayMs;
        dialogue.roundTrips += waited ? 1 : 0;
        const QByteArray first = piece.head.left(piece.head.indexOf('\r'));
        char line[160];
        std::snprintf(line, sizeof line, "  %s %6lld ms  %4d lines  %s\n", waited ? "*" : " ",
                      piece.at - start, piece.lines, first.constData());
        dialogue.text += line;
        before = piece.at;
    }
    return dialogue;
}

struct Yardstick {
    const char* name;
    std::function<int(int)> run;
    bool dialogue = false; // print its round trips
    std::vector<double> ms = {};
    int downloads = 0;
    ProxiedDialogue last = {};
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int delayMs = argc > 2 ? std::atoi(argv[2]) : 5;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const bool slow = argc > 4 ? std::atoi(argv[4]) != 0 : true;

    MailServers& servers = MailServers::instance();
    resultMailbox::fillMailbox(servers, user, password, count);
    // Dovecot reads the user file at most once a second and indexes the mailbox on first
    // use: one run straight to the server before the timed ones.
    QThread::sleep(1);
    pipelinedFloor(servers.pop3Port());

    const QTemporaryDir data;
    const std::string filedFolder = data.path().toStdString();
    DelayProxy proxy(servers.pop3Port(), delayMs);
    std::printf("mailbox of %d messages, %d passing; %d ms added each way; %d rounds\n", count,
                passing, delayMs, rounds);
    Yardstick runs[] = {
        {"pipelined floor", pipelinedFloor},
        {"Corvane check", [](int port) { return corvaneCheck(port); }, true},
        {"Corvane check, filed list",
         [&filedFolder](int port) { return corvaneCheck(port, filedFolder); }, true},
        {"Corvane, two games",
         [&filedFolder](int port) { return corvaneCheck(port, filedFolder, 2); }, true}};
    for (int round = 0; round < rounds; ++round)
        for (Yardstick& y : runs) {
            QElapsedTimer clock;
            clock.start();
            y.downloads = y.run(proxy.port());
            y.ms.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (y.dialogue)
                y.last = lastDialogue(proxy, delayMs);
        }
    const double floorMs = median(runs[0].ms);
    for (const Yardstick& y : runs) {
        std::printf("%-26s %9.0f ms  %5.2fx floor  (%d downloaded, median of %d)", y.name,
                    median(y.ms), median(y.ms) / floorMs, y.downloads, rounds);
        if (y.dialogue)
            std::printf("  %d round trips in %d writes", y.last.roundTrips, y.last.writes);
        std::printf("\n");
    }
    std::printf("the last check of one game, its writes (* waited for a reply):\n%s",
                runs[2].last.text.c_str());
    if (!slow)
        return 0;
    const Yardstick yardsticks[] = {{"mpop --filter", mpopWithFilter},
                                    {"one request at a time", oneAtATime}};
    for (const Yardstick& y : yardsticks) {
        QElapsedTimer clock;
        clock.start();
        const int downloads = y.run(proxy.port());
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        std::printf("%-26s %9.0f ms  %5.2fx floor  (%d downloaded, one run)\n", y.name, ms,
                    ms / floorMs, downloads);
        std::fflush(stdout);
    }
    return 0;
}
