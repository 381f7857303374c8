// Stopping a running send or check: from the real window, Escape or the window's close
// box asks, and a stop ends the mail client's wait without an error box; nothing that was
// not done yet is lost.
#include "gamelist/GameList.h"
#include "gamelist/ListFile.h"
#include "gamelist/PasswordProtector.h"
#include "mail/MailError.h"
#include "mail/MailReporting.h"
#include "mail/Pop3Client.h"
#include "mail/SendCommand.h"
#include "mail/SmtpClient.h"
#include "support/DesktopSession.h"
#include "support/MailServers.h"
#include "support/RecordingReport.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// A data folder whose one game checks the mailbox at port (a server that never greets).
struct StoppableCheck {
    TempDir data;
    QTcpServer silent; // listens, never accepts: the kernel completes the connection
    std::unique_ptr<CorvaneProcess> corvane;
    QString window;

    StoppableCheck() {
        silent.listen(QHostAddress::LocalHost, 0);
        data.write("g/player3.trn", "turn");
        GameList list;
        GameEntry& entry = list.entries[size_t(list.appendEntry(data.file("g/player3.trn")))];
        entry.game = "Stop test";
        entry.resultFolder = data.file("rst/");
        entry.pop3Server = "127.0.0.1:" + std::to_string(silent.serverPort());
        entry.pop3User = "player";
        entry.password = "secret";
        list.keepNewEntry();
        const QString config =
            DesktopSession::instance().environment().value(QStringLiteral("XDG_CONFIG_HOME"));
        PasswordProtector passwords(config.toStdString() + "/corvane/key");
        std::ofstream(data.file("Corvane.adf"), std::ios::binary) << writeListFile(list, passwords);
        corvane = std::make_unique<CorvaneProcess>(QString::fromStdString(data.path()));
        window = corvane->waitForMainWindow();
    }

    // Starts the check and waits until it waits for the server's greeting.
    void startCheck() {
        DesktopSession& desktop = DesktopSession::instance();
        desktop.activate(window);
        desktop.key(QStringLiteral("alt+c"));
        ASSERT_TRUE(silent.waitForNewConnection(15000)) << "the check never connected";
    }

    // What the check sent until it closed the connection.
    QByteArray sentUntilClosed() {
        QTcpSocket* connection = silent.nextPendingConnection();
        connection->waitForDisconnected(15000);
        return connection->readAll();
    }

    // Waits for the question, answers it with keys, and waits until it went.
    void answer(const QString& keys, const QString& shot) {
        DesktopSession& desktop = DesktopSession::instance();
        ASSERT_FALSE(desktop.waitForFocusedWindow(QStringLiteral("^Confirm")).isEmpty())
            << desktop.windowTitles().join(u'|').toStdString();
        desktop.screenshot(shot);
        desktop.key(keys);
        ASSERT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Confirm")));
    }
};

} // namespace

TEST(StopDesktop, EscapeAsksAndStopsTheCheckWithoutAnErrorBox) {
    StoppableCheck check;
    ASSERT_FALSE(check.window.isEmpty());
    check.startCheck();
    DesktopSession& desktop = DesktopSession::instance();

    desktop.key(QStringLiteral("Escape"));
    check.answer(QStringLiteral("Escape"), QStringLiteral("asked")); // No: the check goes on
    desktop.activate(check.window);
    desktop.key(QStringLiteral("Escape"));
    check.answer(QStringLiteral("Return"), QStringLiteral("asked-again")); // Yes
    // The session still ends with QUIT; the server never answers, so the check gives up
    // waiting for that after a few seconds.
    EXPECT_EQ(check.sentUntilClosed(), "QUIT\r\n");
    desktop.activate(check.window);
    desktop.screenshot(QStringLiteral("stopped"));

    // Once the command has ended no box waits: the tool bar's Exit works at once.
    ASSERT_TRUE(check.corvane->waitUntilIdle(check.window));
    desktop.key(QStringLiteral("alt+x"));
    ASSERT_TRUE(check.corvane->waitForExit()) << desktop.windowTitles().join(u'|').toStdString();
    EXPECT_EQ(check.corvane->exitCode(), 0);
}

TEST(StopDesktop, ClosingTheWindowAsksThenStopsAndCloses) {
    StoppableCheck check;
    ASSERT_FALSE(check.window.isEmpty());
    check.startCheck();
    DesktopSession& desktop = DesktopSession::instance();
    desktop.key(QStringLiteral("alt+F4"));
    check.answer(QStringLiteral("Return"), QStringLiteral("asked"));
    ASSERT_TRUE(check.corvane->waitForExit()) << desktop.windowTitles().join(u'|').toStdString();
    EXPECT_EQ(check.corvane->exitCode(), 0);
}

// A stop in the middle of a turn's data: the server never gets the end of it, so no mail
// goes out, and the turn and the one after it stay pending.
TEST(StopSend, TurnsNotSentStayPending) {
    MailServers& servers = MailServers::instance();
    servers.clearReceived();
    TempDir dir;
    GameList list;
    for (const char* game : {"One", "Two"}) {
        const std::string trn = dir.write(std::string(game) + "/player3.trn",
                                          std::string(200000, 'T')); // several pieces
        GameEntry& e = list.entries[size_t(list.appendEntry(trn))];
        list.keepNewEntry();
        e.game = game;
        e.smtpServer = "127.0.0.1";
        e.smtpUser = "player-pc";
        e.hostAddress = "host@example.org";
        e.replyTo = "player@example.org";
        e.issue = 7;
    }
    RecordingReport ui;
    SmtpClient smtp;
    Pop3Client pop3;
    MailReporting reporting{ui, smtp, pop3};
    const auto stop = std::make_shared<MailStop>();
    smtp.network.stop = stop;
    smtp.port = servers.smtpPort();
    smtp.onPacketSent = [&] { stop->request(); }; // after the first piece of the data
    EXPECT_THROW(waitForTask(SendCommand(list, ui, smtp, pop3).run()), MailStopped);
    EXPECT_FALSE(smtp.isConnected());
    EXPECT_TRUE(servers.received().empty());
    for (const std::int32_t s : list.liveSlots()) {
        EXPECT_EQ(list.entries[size_t(s)].lastSent, 0.0) << list.entries[size_t(s)].game;
        EXPECT_EQ(list.entries[size_t(s)].issue, 7) << list.entries[size_t(s)].game;
    }
}

// A stop while the SMTP server has not greeted yet ends the send as a stop, the
// connection closed, not as a failure of the close that follows.
TEST(StopSend, StopBeforeTheGreetingIsAStop) {
    QTcpServer silent; // never greets
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    TempDir dir;
    GameList list;
    GameEntry& e = list.entries[size_t(list.appendEntry(dir.write("One/player3.trn", "turn")))];
    list.keepNewEntry();
    e.game = "One";
    e.smtpServer = "127.0.0.1:" + std::to_string(silent.serverPort());
    e.hostAddress = "host@example.org";
    e.replyTo = "player@example.org";
    RecordingReport ui;
    SmtpClient smtp;
    Pop3Client pop3;
    MailReporting reporting{ui, smtp, pop3};
    const auto stop = std::make_shared<MailStop>();
    smtp.network.stop = stop;
    // Queued, the stop comes in the first wait after the connect: the one for the greeting.
    smtp.network.makeSocket = [stop] {
        auto socket = std::make_unique<QTcpSocket>();
        QObject::connect(
            socket.get(), &QTcpSocket::connected, socket.get(), [stop] { stop->request(); },
            Qt::QueuedConnection);
        return socket;
    };
    EXPECT_THROW(waitForTask(SendCommand(list, ui, smtp, pop3).run()), MailStopped);
    EXPECT_FALSE(smtp.isConnected());
}
