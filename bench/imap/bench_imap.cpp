// Times the check of an IMAP mailbox against a distant server: dovecot behind a proxy that
// adds 5 ms each way, a folder of 1,000 mails of about 50 KB, 10 of which pass the filters,
// beside the floor dialogue (one UID FETCH of the same fields for all mails, then the 10
// texts pipelined). Then how long a result delivered while a watcher idles takes until it
// is filed.
//   bench_imap [mails] [delay-ms]

#include "../support/ResultMailbox.h"
#include "support/DelayProxy.h"
#include "gamelist/GameList.h"
#include "mail/CheckCommand.h"
#include "mail/ImapClient.h"
#include "mail/ImapResponse.h"
#include "mail/MailboxWatcher.h"
#include "mail/Pop3Client.h"
#include "support/MailServers.h"
#include "support/RecordingReport.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using resultMailbox::passing;
using resultMailbox::resultSubject;

const char* const user = "imapbench";
const char* const password = "secret";

std::string server(int port) {
    return "imaps://127.0.0.1:" + std::to_string(port);
}

GameList gameList(int port) {
    GameList list;
    list.appendEntry("/games/7/player3.trn");
    list.keepNewEntry();
    GameEntry& entry = list.entries[0];
    entry.game = "Game 7";
    entry.resultFolder = QDir::tempPath().toStdString() + "/";
    entry.pop3Server = server(port);
    entry.pop3User = user;
    entry.password = password;
    entry.subjectFilter = resultSubject;
    return list;
}

int corvaneCheck(int port) {
    GameList list = gameList(port);
    Pop3Client pop3;
    ImapClient imap;
    RecordingReport ui;
    resultMailbox::CountingResults results;
    waitForTask(CheckCommand(ui, list, pop3, results, nullptr, &imap).run());
    return results.handed;
}

// The floor: a blocking TLS dialogue that asks for exactly what the check needs.
class Dialogue {
public:
    explicit Dialogue(int port) {
        QSslConfiguration config = m_socket.sslConfiguration();
        config.setCaCertificates(QSslCertificate::fromPath(
            QString::fromStdString(MailServers::instance().certificatePath())));
        m_socket.setSslConfiguration(config);
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port));
        if (!m_socket.waitForEncrypted(10000))
            throw std::runtime_error("cannot connect: " + m_socket.errorString().toStdString());
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        readUntil("* OK");
        command("a LOGIN " + std::string(user) + " " + password, "a OK");
        command("b SELECT INBOX", "b OK");
    }
    ~Dialogue() { command("z LOGOUT", "z OK"); }

    // Sends the lines and reads up to the line that starts with done.
    std::string command(const std::string& lines, const std::string& done) {
        m_socket.write(QByteArray::fromStdString(lines + "\r\n"));
        return readUntil(done);
    }

private:
    std::string readUntil(const std::string& start) {
        std::string said;
        while (true) {
            while (!m_socket.canReadLine())
                if (!m_socket.waitForReadyRead(30000))
                    throw std::runtime_error("server silent");
            const std::string line = m_socket.readLine().toStdString();
            said += line;
            if (line.rfind(start, 0) == 0)
                return said;
        }
    }
    QSslSocket m_socket;
};

int floorDialogue(int port) {
    Dialogue imap(port);
    const std::string said = imap.command(
        "c UID FETCH 1:* (UID RFC822.SIZE FLAGS BODYSTRUCTURE BODY.PEEK[HEADER])", "c OK");
    std::string fetches;
    int picked = 0;
    for (const ImapResponse& r : parseImapResponses(said)) {
        if (r.name != "FETCH" || r.values.empty())
            continue;
        const ImapValue* header = r.values[0].item("BODY[HEADER]");
        if (header &&
            header->str().find("Subject: " + std::string(resultSubject)) != std::string::npos) {
            ++picked;
            fetches += "d" + std::to_string(picked) + " UID FETCH " +
                       std::to_string(r.values[0].item("UID")->number()) + " (BODY.PEEK[])\r\n";
        }
    }
    if (picked > 0)
        imap.command(fetches.substr(0, fetches.size() - 2), "d" + std::to_string(picked) + " OK");
    return picked;
}

// Delivers a result while a watcher idles on the mailbox and checks it once told: the
// milliseconds from the delivery until the result was handed on.
double idleToFiled(MailServers& servers, int port, int n) {
    MailboxWatcher watcher;
    bool idling = false, arrived = false;
    QObject::connect(&watcher, &MailboxWatcher::idlingChanged,
                     [&] { idling = !watcher.idling().empty(); });
    watcher.watch({{"bench", {server(port), user, password, 60000}}});
    while (!idling)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::connect(&watcher, &MailboxWatcher::mailArrived, [&] { arrived = true; });
    QElapsedTimer clock;
    clock.start();
    servers.addMessage(user, resultMailbox::message(n, n, true));
    while (!arrived)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (corvaneCheck(port) == 0)
        throw std::runtime_error("the delivered result was not handed on");
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int delayMs = argc > 2 ? std::atoi(argv[2]) : 5;

    MailServers& servers = MailServers::instance();
    qputenv("CORVANE_CA_FILE", QByteArray::fromStdString(servers.certificatePath()));
    resultMailbox::fillMailbox(servers, user, password, count);
    // Dovecot reads the user file at most once a second and indexes the folder on first
    // use: one run straight to the server before the timed ones.
    QThread::sleep(1);
    floorDialogue(servers.imapsPort());

    DelayProxy proxy(servers.imapsPort(), delayMs);
    std::printf("folder of %d mails, %d passing; %d ms added each way\n", count, passing, delayMs);
    const struct {
        const char* name;
        std::function<int(int)> run;
    } runs[] = {{"floor dialogue", floorDialogue}, {"Corvane check", corvaneCheck}};
    double floorMs = 0;
    for (const auto& y : runs) {
        double best = 1e18;
        int downloads = 0;
        for (int r = 0; r < 3; ++r) {
            QElapsedTimer clock;
            clock.start();
            downloads = y.run(proxy.port());
            best = std::min(best, double(clock.nsecsElapsed()) / 1e6);
        }
        if (floorMs == 0)
            floorMs = best;
        std::printf("%-16s %9.0f ms  %5.2fx floor  (%d downloaded, best of 3)\n", y.name, best,
                    best / floorMs, downloads);
        std::fflush(stdout);
    }
    servers.clearMailbox(user);
    std::printf("result delivered while idling, handed on after %.0f ms\n",
                idleToFiled(servers, proxy.port(), count + 1));
    return 0;
}
