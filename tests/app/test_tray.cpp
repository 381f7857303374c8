// The tray's parts without a desktop: the automatic check's setting and timer, the texts it
// tells (and keeps in its tool tip when no notification service shows them), and the turns
// the rows' states report as ready to send.
#include "app/AutomaticCheck.h"
#include "app/DesktopNotifications.h"
#include "app/TrayIcon.h"
#include "platform/FileSystem.h"
#include "support/MailServers.h"
#include "support/MainWindowFixture.h"
#include "views/EventLog.h"
#include "views/RowStates.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

void touch(const std::string& path, int secondsFromNow) {
    const time_t when = time(nullptr) + secondsFromNow;
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// What the tray tells, as the notification service would get it.
struct RecordedNotifications : NotificationSender {
    std::vector<Notification> sent;
    std::vector<std::function<void(const QString&)>> onAction;
    void send(const Notification& note, std::function<void(const QString&)> action) override {
        sent.push_back(note);
        onAction.push_back(std::move(action));
    }
};

// The main window with its tray, the settings in a private configuration folder.
struct TrayFixture : MainWindowFixture {
    TempDir config;
    TrayFixture() {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));
        qputenv("CORVANE_MINUTE_MS", "1");
    }
    QString settingsFile() const {
        return QString::fromStdString(config.file("corvane/corvane.conf"));
    }
    QAction* menuAction(QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions()) {
            if (action->text() == text)
                return action;
            if (action->menu())
                if (QAction* inner = menuAction(*action->menu(), text))
                    return inner;
        }
        return nullptr;
    }
};

} // namespace

// The choice is kept in the configuration folder and read back by the next run; off is
// the default, and a value the menu does not offer reads as off.
TEST(TrayTest, AutomaticCheckChoiceIsKept) {
    TrayFixture f;
    EXPECT_FALSE(AutomaticCheck().on());
    RecordedNotifications notes;
    TrayIcon tray(*f.form, notes);
    QAction* every15 = f.menuAction(tray.menu(), QStringLiteral("Every 15 minutes"));
    ASSERT_TRUE(every15);
    every15->trigger();
    EXPECT_EQ(AutomaticCheck().minutes(), 15);
    EXPECT_EQ(QSettings(f.settingsFile(), QSettings::IniFormat)
                  .value(QStringLiteral("AutomaticCheck/Minutes"))
                  .toInt(),
              15);
    f.menuAction(tray.menu(), QStringLiteral("&Off"))->trigger();
    EXPECT_FALSE(AutomaticCheck().on());

    QSettings(f.settingsFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("AutomaticCheck/Minutes"), 7);
    EXPECT_EQ(AutomaticCheck().minutes(), 0);
}

// Once due, the automatic check runs the Check command; with nothing filed it tells nothing.
TEST(TrayTest, DueCheckRunsTheCheckCommand) {
    TrayFixture f;
    RecordedNotifications notes;
    TrayIcon tray(*f.form, notes);
    StatusPanel& activity = f.statusPanel("ActivityPanel");
    activity.setText(QString());
    tray.automaticCheck().setMinutes(5);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return activity.text() == QStringLiteral("Check completed"); }));
    EXPECT_TRUE(notes.sent.empty());
}

// While the automatic check is on, an IMAP game's mailbox is watched; a login the server
// refuses is logged and told once, and not tried again.
TEST(TrayTest, ARefusedImapLoginIsLoggedAndToldOnce) {
    TrayFixture f;
    qputenv("CORVANE_MINUTE_MS", "600000"); // no due check comes in between
    qputenv("CORVANE_CA_FILE",
            QByteArray::fromStdString(MailServers::instance().certificatePath()));
    const auto restore = qScopeGuard([] { qunsetenv("CORVANE_CA_FILE"); });
    MailServers& servers = MailServers::instance();
    servers.addUser("trayrefused", "secret");
    GameEntry& entry = f.list().entries[size_t(f.addEntry(f.config.file("player3.trn"), "Iota"))];
    entry.resultFolder = f.config.path();
    entry.pop3Server = "imaps://127.0.0.1:" + std::to_string(servers.imapsPort());
    entry.pop3User = "trayrefused";
    entry.password = "wrong";
    RecordedNotifications notes;
    TrayIcon tray(*f.form, notes);
    tray.automaticCheck().setMinutes(60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notes.sent.empty(); }, 10000));
    const QString told = notes.sent[0].summary;
    EXPECT_TRUE(told.startsWith(QStringLiteral("The IMAP login to 127.0.0.1 was refused, so "
                                               "Corvane no longer waits there for new mail: ")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("NO [AUTHENTICATIONFAILED]")));
    const std::vector<RtfParagraph> log = windowChild<EventLog>(*f.form, "Panel1").lines();
    ASSERT_FALSE(log.empty());
    std::string last;
    for (const RtfRun& run : log.back())
        last += run.text;
    EXPECT_EQ(QString::fromStdString(last), told);
    f.finishCommands(); // the list is followed again after every command: no second try
    QTest::qWait(300);  // nothing to wait for but the absence of a second try
    EXPECT_EQ(notes.sent.size(), 1u);
}

// Without a notification service the texts are not lost: the tool tip holds them until
// the window is next active.
TEST(TrayTest, ToolTipKeepsWhatWasToldUntilTheWindowIsActive) {
    TrayFixture f;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    DesktopNotifications none;
    TrayIcon tray(*f.form, none);
    Q_EMIT f.form->resultsFiled({QStringLiteral("Zeta"), QStringLiteral("Omega")}, 2);
    Q_EMIT f.form->resultsFiled({QStringLiteral("Zeta")}, 1);
    EXPECT_EQ(tray.toolTip(),
              QStringLiteral("Corvane\n2 results filed: Zeta, Omega\n1 result filed: Zeta"));
    QEvent activated(QEvent::WindowActivate);
    QCoreApplication::sendEvent(f.form.get(), &activated);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Corvane"));
}

// A turn file that becomes newer than its last send is told once, with a "Send now"
// action; one that already waited at the load, or stays unsent, is not told again.
TEST(TrayTest, TurnThatBecomesReadyIsToldOnce) {
    TrayFixture f;
    const TempDir games;
    const std::string ready = games.write("a/player1.trn", "turn");
    const std::string waiting = games.write("b/player2.trn", "turn");
    touch(ready, -3600);
    const int a = f.addEntry(ready, "Alpha");
    f.list().entries[size_t(a)].lastSent = *fileAge(ready) + 60.0 / 86400;
    f.addEntry(waiting, "Beta"); // never sent
    f.form->report().entriesChanged();
    RecordedNotifications notes;
    TrayIcon tray(*f.form, notes);

    touch(ready, 0);
    f.form->report().entriesChanged();
    f.form->report().entriesChanged();
    ASSERT_EQ(notes.sent.size(), 1u);
    EXPECT_EQ(notes.sent[0].summary, QStringLiteral("Turn ready to send: Alpha"));
    EXPECT_EQ(notes.sent[0].actions.back(),
              (std::pair{QStringLiteral("send"), QStringLiteral("Send now")}));
}

// A turn file that does not exist yet is noticed when the game client first writes it:
// its folder is watched, and the rows refresh without an activation.
TEST(TrayTest, FirstWritingOfAMissingTurnFileRefreshesTheRows) {
    TrayFixture f;
    const TempDir games;
    games.mkdir("c");
    const std::string trn = games.file("c/player3.trn");
    f.addEntry(trn, "Gamma");
    f.form->report().entriesChanged();
    ASSERT_EQ(f.form->rowStates().stateOf(0), RowState::TurnFileMissing);
    QSignalSpy refreshed(&f.form->rowStates(), &RowStates::refreshed);
    games.write("c/player3.trn", "turn");
    ASSERT_TRUE(refreshed.wait(5000));
    EXPECT_EQ(f.form->rowStates().stateOf(0), RowState::TurnNotSent);
}
