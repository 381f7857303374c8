// Mailboxes read at once: ten real mailboxes (dovecot), each behind a proxy of its own that
// delays every byte as a distant server would, checked at once and one after another.
#include "mail/CheckCommand.h"
#include "mail/ConcurrentClients.h"
#include "mail/ConnectionLimits.h"
#include "mail/ImapClient.h"
#include "mail/MailError.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"

#include "gamelist/GameList.h"
#include "platform/FileSystem.h"
#include "platform/MailStop.h"
#include "support/DelayProxy.h"
#include "support/MailServers.h"
#include "support/RecordingReport.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int mailboxes = 10;
constexpr int delayMs = 20;

std::string resultMail(const std::string& subject, const std::string& rst) {
    return "From: Host <host@example.org>\r\nTo: player@example.org\r\nSubject: " + subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
           "--B\r\nContent-Type: text/plain\r\n\r\nResults attached.\r\n--B\r\n"
           "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"" +
           rst + "\"\r\n\r\ncmVzdWx0\r\n--B--\r\n";
}

std::string plainMail(const std::string& subject) {
    return "From: Someone <someone@example.org>\r\nTo: player@example.org\r\nSubject: " + subject +
           "\r\n\r\nHello.\r\n";
}

// The most connections open at the same moment over all the proxies, of those opened
// from `since` on.
size_t mostAtOnce(const std::vector<std::unique_ptr<DelayProxy>>& proxies, qint64 since) {
    std::vector<std::pair<qint64, int>> edges;
    for (const auto& proxy : proxies)
        for (const auto& [opened, closed] : proxy->connectionSpans()) {
            if (opened < since)
                continue;
            edges.emplace_back(opened, 1);
            edges.emplace_back(closed, -1);
        }
    std::sort(edges.begin(), edges.end()); // a close before an open at the same moment
    size_t open = 0, most = 0;
    for (const auto& edge : edges) {
        open = size_t(int(open) + edge.second);
        most = std::max(most, open);
    }
    return most;
}

class ConcurrentCheck : public ::testing::Test {
protected:
    ConcurrentCheck() : servers(MailServers::instance()) {
        const auto resolver = std::make_shared<StaticResolver>();
        pop3.network.resolver = smtp.network.resolver = resolver;
        pop3.network.stop = smtp.network.stop = stop;
        smtp.port = servers.smtpPort();
        for (int k = 0; k < mailboxes; ++k) {
            const std::string user = "concurrent" + std::to_string(k);
            servers.addUser(user, "secret");
            servers.clearMailbox(user);
            servers.addMessage(user, plainMail("Weekly news"));
            servers.addMessage(user, resultMail("Game " + std::to_string(k), "player3.rst"));
            servers.addMessage(user, resultMail("Extra game", "player9.rst"));
            proxies.push_back(std::make_unique<DelayProxy>(servers.pop3Port(), delayMs));
            resolver->add(host(k), QHostAddress::LocalHost);
        }
    }

    static std::string host(int k) { return "mail" + std::to_string(k) + ".test"; }

    GameEntry& addEntry(const std::string& game, const std::string& server, const std::string& user,
                        const std::string& password = "secret") {
        const std::int32_t slot = list.appendEntry("/games/" + game + "/player3.trn");
        list.keepNewEntry();
        GameEntry& entry = list.entries[size_t(slot)];
        entry.game = game;
        entry.resultFolder = rst.path() + "/" + std::to_string(slot);
        QDir().mkpath(QString::fromStdString(entry.resultFolder));
        entry.pop3Server = server;
        entry.pop3User = user;
        entry.password = password;
        entry.subjectFilter = game;
        return entry;
    }

    // Every mailbox behind its proxy; the fourth refuses the login (a wrong password), the
    // seventh server is down, and a last game reads the first mailbox too.
    void addGames() {
        for (int k = 0; k < mailboxes; ++k) {
            const int port = k == 6 ? closedPort() : proxies[size_t(k)]->port();
            addEntry("Game " + std::to_string(k), host(k) + ":" + std::to_string(port),
                     "concurrent" + std::to_string(k), k == 3 ? "wrong" : "secret");
        }
        addEntry("Extra game", host(0) + ":" + std::to_string(proxies[0]->port()), "concurrent0");
    }

    struct Run {
        std::vector<LoggedLine> log;
        std::vector<std::string> boxes;
        std::vector<std::string> failures;
        CheckOutcome outcome;
        size_t mostAtOnce = 0;
        std::vector<size_t> connectionsTo; // per proxy
    };

    Run check(int connections) {
        for (int slot = 0; slot < list.usedSlots; ++slot)
            QDir(QString::fromStdString(list.entries[size_t(slot)].resultFolder + "/player3.rst"))
                .removeRecursively();
        QElapsedTimer clock;
        clock.start();
        const qint64 since = clock.msecsSinceReference();
        std::vector<size_t> before;
        for (const auto& proxy : proxies)
            before.push_back(proxy->connectionSpans().size());
        RecordingReport ui;
        const ConcurrentClients clients(pop3, smtp, imap);
        CheckTools tools = clients.checkTools(list);
        tools.connections = connections;
        CheckCommand command(ui, list, tools);
        command.timeout = 5000;
        Run run;
        command.failed = [&run](std::string game, std::string failure) -> QCoro::Task<> {
            run.failures.push_back(game + ": " + failure);
            co_return;
        };
        run.outcome = waitForTask(command.run());
        run.log = ui.log;
        run.boxes = ui.only("box: ");
        // The proxies see a session's end a moment after the client.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (size_t k = 0; k < proxies.size(); ++k)
                    if (proxies[k]->connectionSpans().size() < before[k] + (k == 6 ? 0 : 1))
                        return false;
                return true;
            },
            5000));
        run.mostAtOnce = mostAtOnce(proxies, since);
        for (size_t k = 0; k < proxies.size(); ++k)
            run.connectionsTo.push_back(proxies[k]->connectionSpans().size() - before[k]);
        return run;
    }

    MailServers& servers;
    std::shared_ptr<MailStop> stop = std::make_shared<MailStop>();
    Pop3Client pop3;
    SmtpClient smtp;
    ImapClient imap;
    GameList list;
    TempDir rst;
    std::vector<std::unique_ptr<DelayProxy>> proxies;
};

TEST_F(ConcurrentCheck, LogEqualsTheCheckOfOneMailboxAtATime) {
    addGames();
    const Run oneByOne = check(1);
    const Run atOnce = check(8);

    EXPECT_EQ(atOnce.log, oneByOne.log) << ::testing::PrintToString(atOnce.log);
    EXPECT_EQ(atOnce.boxes, oneByOne.boxes);
    EXPECT_EQ(atOnce.failures, oneByOne.failures);
    EXPECT_EQ(atOnce.failures.size(), 2u);
    EXPECT_EQ(atOnce.outcome.filedGames, oneByOne.outcome.filedGames);
    EXPECT_EQ(atOnce.outcome.filedGames.size(), 9u); // all but the refused and the down one
    // The proxies see a close a moment late (on their own thread): one mailbox's session
    // may seem to overlap the next one's opening.
    EXPECT_LE(oneByOne.mostAtOnce, 2u);
    EXPECT_GE(atOnce.mostAtOnce, 4u);
    // The shared mailbox was opened once in each run, for both its games.
    EXPECT_EQ(oneByOne.connectionsTo[0], 1u);
    EXPECT_EQ(atOnce.connectionsTo[0], 1u);
    // The log's blocks: the mailboxes in list order, the shared one's games together.
    std::vector<std::string> scanned;
    for (const LoggedLine& line : atOnce.log)
        if (line.text.starts_with("Scanning for "))
            scanned.push_back(line.text.substr(13));
    EXPECT_EQ(scanned, (std::vector<std::string>{"Game 0", "Extra game", "Game 1", "Game 2",
                                                 "Game 3", "Game 4", "Game 5", "Game 6", "Game 7",
                                                 "Game 8", "Game 9"}));
    for (int k = 0; k < mailboxes; ++k)
        EXPECT_EQ(fileExists(list.entries[size_t(k)].resultFolder + "/player3.rst"),
                  k != 3 && k != 6)
            << k;
}

// A stop while three mailboxes wait for their servers at once ends every one of them with
// QUIT (so the deletions made so far take hold) and the check with MailStopped.
TEST(ConcurrentStop, EndsEveryMailboxWithQuit) {
    const auto stop = std::make_shared<MailStop>();
    Pop3Client pop3;
    SmtpClient smtp;
    ImapClient imap;
    const auto resolver = std::make_shared<StaticResolver>();
    pop3.network.resolver = smtp.network.resolver = resolver;
    pop3.network.stop = smtp.network.stop = stop;
    int waiting = 0; // servers whose client waits for the reply to TOP
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    GameList list;
    TempDir rst;
    for (int k = 0; k < 3; ++k) {
        servers.push_back(std::make_unique<ScriptedServer>(std::vector<std::string>{
            "S: +OK ready", "C: CAPA", "S: -ERR", "C: USER player" + std::to_string(k), "S: +OK",
            "C: PASS secret", "S: +OK", "C: STAT", "S: +OK 1 100", "C: TOP 1 0", "EVENT", "C: QUIT",
            "S: +OK bye", "CLOSE"}));
        servers.back()->onEvent = [&] {
            if (++waiting == 3)
                stop->request();
        };
        const std::string host = "stop" + std::to_string(k) + ".test";
        resolver->add(host, QHostAddress::LocalHost);
        list.appendEntry("/games/" + std::to_string(k) + "/player3.trn");
        list.keepNewEntry();
        GameEntry& entry = list.entries[size_t(k)];
        entry.game = "Game " + std::to_string(k);
        entry.resultFolder = rst.path();
        entry.pop3Server = host + ":" + std::to_string(servers.back()->port());
        entry.pop3User = "player" + std::to_string(k);
        entry.password = "secret";
    }
    RecordingReport ui;
    const ConcurrentClients clients(pop3, smtp, imap);
    CheckCommand command(ui, list, clients.checkTools(list));
    command.timeout = 20000;
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(waitForTask(command.run()), MailStopped);
    EXPECT_LT(clock.elapsed(), 10000) << "the stop waited for a time-out";
    for (const auto& server : servers)
        EXPECT_TRUE(server->consumed()) << server->mismatch();
    EXPECT_EQ(ui.logsCompleted, 0);
}

// Connections are let in in the order asked, at most so many in all and to one server.
TEST(ConnectionLimits, LetInInTurnWithinBothLimits) {
    MailStop stop;
    ConnectionLimits limits(3, 2, &stop);
    std::vector<std::string> entered;
    const auto enter = [&](std::string server) -> QCoro::Task<> {
        co_await limits.enter(server);
        entered.push_back(server);
    };
    std::vector<QCoro::Task<>> waits;
    for (const char* server : {"a", "a", "a", "b", "c"})
        waits.push_back(enter(server));
    EXPECT_EQ(entered, (std::vector<std::string>{"a", "a"})); // the third "a" holds "b" back
    limits.leave("a");
    waitForTask(std::move(waits[2]));
    waitForTask(std::move(waits[3]));
    EXPECT_EQ(entered, (std::vector<std::string>{"a", "a", "a", "b"})); // three in all
    limits.leave("b");
    waitForTask(std::move(waits[4]));
    EXPECT_EQ(entered.back(), "c");
    // One user's sessions never overlap, whatever servers they are on.
    limits.leave("a");
    waitForTask(limits.enter("d", "player"));
    limits.leave("a");
    bool second = false;
    const auto enterAgain = [&]() -> QCoro::Task<> {
        co_await limits.enter("e", "player");
        second = true;
    };
    QCoro::Task<> again = enterAgain();
    EXPECT_FALSE(second);
    limits.leave("d", "player");
    waitForTask(std::move(again));
    EXPECT_TRUE(second);
    stop.request();
    EXPECT_THROW(waitForTask(limits.enter("f")), MailStopped);
}

} // namespace
