// The program while the user plays: the real corvane on a desktop with a status area
// (trayer) and a notification daemon (dunst), driven through the tray menu and the
// notifications, with the real mail servers behind it.
#include "gamelist/ListFile.h"
#include "platform/FileSystem.h"
#include "support/DesktopGames.h"
#include "support/DesktopSession.h"
#include "support/Fixtures.h"
#include "support/MailServers.h"
#include "support/StandInOpener.h"
#include "support/TempDir.h"
#include "support/TrayDesktop.h"
#include "support/WaitForTask.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A minute so long that no due check comes while a test runs.
constexpr int noDueCheckMinuteMs = 600000;

void setModified(const std::string& path, time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The program's windows on the screen, each "id title WxH+X+Y", for failure messages.
QStringList programWindows(const CorvaneProcess& corvane) {
    DesktopSession& desktop = DesktopSession::instance();
    const QString ids =
        desktop.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(corvane.processId()),
                         QStringLiteral("--class"), QStringLiteral("corvane")});
    QStringList windows;
    for (const QString& id : ids.split(u'\n', Qt::SkipEmptyParts)) {
        const QRect r = desktop.geometry(id);
        windows << QStringLiteral("%1 '%2' %3x%4+%5+%6")
                       .arg(id, desktop.windowTitle(id))
                       .arg(r.width())
                       .arg(r.height())
                       .arg(r.x())
                       .arg(r.y());
    }
    return windows;
}

// How many menus of the program show: windows of its own, taller than a tool tip, that are
// neither the main window nor the tray's icon.
qsizetype programMenus(const CorvaneProcess& corvane) {
    DesktopSession& desktop = DesktopSession::instance();
    const QString ids =
        desktop.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(corvane.processId()),
                         QStringLiteral("--class"), QStringLiteral("corvane")});
    qsizetype menus = 0;
    for (const QString& id : ids.split(u'\n', Qt::SkipEmptyParts))
        menus += !desktop.windowTitle(id).startsWith(QLatin1String("Corvane")) &&
                 desktop.geometry(id).height() > 80;
    return menus;
}

// Presses keys that open a menu (or a submenu), and waits until it shows.
void openMenuBy(const CorvaneProcess& corvane, const std::function<void()>& press) {
    const QStringList before = programWindows(corvane);
    const qsizetype menusBefore = programMenus(corvane);
    press();
    const bool opened = eventually([&] { return programMenus(corvane) > menusBefore; }, 10000);
    if (!opened)
        DesktopSession::instance().screenshot(QStringLiteral("no-menu"));
    ASSERT_TRUE(opened)
        << "no menu opened; before: " << before.join(u'|').toStdString()
        << "; now: " << programWindows(corvane).join(u'|').toStdString() << "; pointer: "
        << DesktopSession::instance().xdotool({QStringLiteral("getmouselocation")}).toStdString();
}

// Opens the tray icon's menu with a right click, given again while no menu shows: a click
// that comes within a moment of the icon's last menu closing opens none (the same with any
// Qt tray icon on this desktop), as a user's quick second click would not.
void openTrayMenu(const CorvaneProcess& corvane) {
    ASSERT_TRUE(TrayDesktop::instance().openIconMenu(corvane.processId()))
        << "no menu opened; windows: " << programWindows(corvane).join(u'|').toStdString()
        << "; pointer: "
        << DesktopSession::instance().xdotool({QStringLiteral("getmouselocation")}).toStdString();
}

// The main window (its title is the caption): the tray's icon is a window of the program
// too, titled with its tool tip.
QString mainWindow(int timeoutMs) {
    return DesktopSession::instance().waitForWindow(QStringLiteral("^Corvane v"), timeoutMs);
}

} // namespace

// The menu turns the automatic check on; closing the window keeps Corvane in the tray with
// its list saved; the check runs there, files both games' results, and one notification
// says so; the window stays closed until the notification is clicked, which shows it with
// its log. Quit in the menu ends the program.
TEST(TrayOnTheDesktop, AutomaticCheckFilesAndNotifiesWithTheWindowInTheTray) {
    TrayDesktop& tray = TrayDesktop::instance();
    MailServers& servers = MailServers::instance();
    DesktopSession& desktop = DesktopSession::instance();
    servers.addUser("zeta", "secret");
    servers.addUser("omega", "secret");
    servers.clearMailbox("zeta");
    servers.clearMailbox("omega");
    tray.closeAll();
    const Folders folders;
    const TempDir games;
    const std::vector<Game> list = {
        {"Zeta", games.write("zeta/player3.trn", "turn"), games.path() + "zeta", "zeta", "secret"},
        {"Omega", games.write("omega/player5.trn", "turn"), games.path() + "omega", "omega",
         "secret"}};
    writeList(folders, list);

    CorvaneProcess corvane(QString::fromStdString(folders.data.path()), {},
                           folders.environment(tray.environment()));
    const QString window = mainWindow(15000);
    ASSERT_FALSE(window.isEmpty()) << titles();
    desktop.activate(window);

    openTrayMenu(corvane);
    desktop.screenshot(QStringLiteral("tray-menu"));
    openMenuBy(corvane, [&] { desktop.key(QStringLiteral("a")); }); // Automatic check
    desktop.key(QStringLiteral("Down"));
    desktop.screenshot(QStringLiteral("automatic-check-menu"));
    desktop.key(QStringLiteral("Return")); // Every 5 minutes
    ASSERT_TRUE(eventually([&] { return folders.automaticCheckMinutes() == 5; }))
        << folders.automaticCheckMinutes();

    // Closed by the window manager's close (the close box), it goes to the tray, saving the list.
    QFile::remove(QString::fromStdString(folders.data.file("Corvane.adf")));
    desktop.activate(window);
    desktop.key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(eventually([&] { return fileExists(folders.data.file("Corvane.adf")); }));
    ASSERT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Corvane v")));
    ASSERT_TRUE(corvane.running());

    servers.addMessage("zeta", resultMail("Zeta", "player3.rst"));
    servers.addMessage("omega", resultMail("Omega", "player5.rst"));
    ASSERT_TRUE(tray.waitForShown(1)) << titles();
    EXPECT_TRUE(fileExists(list[0].rst + "/player3.rst"));
    EXPECT_TRUE(fileExists(list[1].rst + "/player5.rst"));
    EXPECT_EQ(servers.mailboxSize("zeta") + servers.mailboxSize("omega"), 0);
    desktop.screenshot(QStringLiteral("notification"));
    EXPECT_TRUE(mainWindow(0).isEmpty()) << "the check threw the window up";

    const QString note = tray.notificationWindow();
    ASSERT_FALSE(note.isEmpty());
    desktop.click(note, 40, 20);
    const QString shown = mainWindow(10000);
    ASSERT_FALSE(shown.isEmpty()) << titles();
    desktop.screenshot(QStringLiteral("shown-by-the-notification"));
    EXPECT_FALSE(
        corvane.waitForAccessibleText(QStringLiteral("scan completed for Omega")).isEmpty())
        << corvane.accessibleTexts().join(u'|').toStdString();
    EXPECT_EQ(tray.history().value(0), QStringLiteral("2 results filed: Zeta, Omega|"));

    openTrayMenu(corvane);
    desktop.key(QStringLiteral("q"));
    ASSERT_TRUE(corvane.waitForExit());
    EXPECT_EQ(corvane.exitCode(), 0);
}

// While the automatic check is on, an IMAP game's mailbox is watched with IDLE: a result
// delivered while Corvane sits in the tray is filed within seconds, long before the
// interval (an hour) could pass, and told by a notification.
TEST(TrayOnTheDesktop, ImapResultIsFiledTheMomentItArrives) {
    TrayDesktop& tray = TrayDesktop::instance();
    MailServers& servers = MailServers::instance();
    DesktopSession& desktop = DesktopSession::instance();
    servers.addUser("idler", "secret");
    servers.clearMailbox("idler");
    tray.closeAll();
    const Folders folders;
    folders.chooseAutomaticCheck(60);
    const TempDir games;
    Game game{"Iota", games.write("iota/player4.trn", "turn"), games.path() + "iota", "idler",
              "secret"};
    game.pop3Server = "imaps://127.0.0.1:" + std::to_string(servers.imapsPort());
    writeList(folders, {game});
    QProcessEnvironment environment = folders.environment(tray.environment(), 60000);
    environment.insert(QStringLiteral("CORVANE_CA_FILE"),
                       QString::fromStdString(servers.certificatePath()));

    CorvaneProcess corvane(QString::fromStdString(folders.data.path()), {}, environment);
    const QString window = mainWindow(15000);
    ASSERT_FALSE(window.isEmpty()) << titles();
    desktop.activate(window);
    desktop.key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Corvane v")));
    // The watch has logged in; its SELECT and IDLE follow at once.
    ASSERT_NE(servers.dovecotLogOnceItHolds("Login: user=<idler>").find("Login: user=<idler>"),
              std::string::npos);

    QElapsedTimer clock;
    clock.start();
    servers.addMessage("idler", resultMail("Iota", "player4.rst"));
    EXPECT_TRUE(eventually([&] { return fileExists(game.rst + "/player4.rst"); }, 5000));
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_TRUE(tray.waitForShown(1)) << titles();
    desktop.screenshot(QStringLiteral("imap-result-filed-while-idling"));
    tray.closeAll();
    EXPECT_EQ(tray.history().value(0), QStringLiteral("1 result filed: Iota|"));
    EXPECT_EQ(servers.mailboxSize("idler"), 0); // Delete on success
    EXPECT_TRUE(mainWindow(0).isEmpty()) << "the check threw the window up";

    openTrayMenu(corvane);
    desktop.key(QStringLiteral("q"));
    ASSERT_TRUE(corvane.waitForExit());
    EXPECT_EQ(corvane.exitCode(), 0);
}

// A background check that needs a password does not show its prompt over the user's game:
// it says that it waits, and asks once the user opens the window from the tray. The check
// is asked for in the tray's menu, and no due check comes in between: each would ask for
// the password (it is not stored) whenever it came.
TEST(TrayOnTheDesktop, PasswordPromptWaitsUntilTheWindowIsOpened) {
    TrayDesktop& tray = TrayDesktop::instance();
    MailServers& servers = MailServers::instance();
    DesktopSession& desktop = DesktopSession::instance();
    servers.addUser("kappa", "secret");
    servers.clearMailbox("kappa");
    servers.addMessage("kappa", resultMail("Kappa", "player7.rst"));
    tray.closeAll();
    const Folders folders;
    folders.chooseAutomaticCheck(15);
    const TempDir games;
    const std::vector<Game> list = {
        {"Kappa", games.write("kappa/player7.trn", "turn"), games.path() + "kappa", "kappa", ""}};
    writeList(folders, list);

    CorvaneProcess corvane(QString::fromStdString(folders.data.path()), {},
                           folders.environment(tray.environment(), noDueCheckMinuteMs));
    const QString window = mainWindow(15000);
    ASSERT_FALSE(window.isEmpty()) << titles();
    desktop.activate(window);
    desktop.key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Corvane v")));
    openTrayMenu(corvane);
    desktop.key(QStringLiteral("c")); // Check now, the only check of the test

    ASSERT_TRUE(tray.waitForShown(1));
    desktop.screenshot(QStringLiteral("waiting"));
    EXPECT_TRUE(mainWindow(0).isEmpty());
    EXPECT_TRUE(desktop.waitForNoWindow(QStringLiteral("Password"), 0)) << titles();
    tray.closeAll();
    EXPECT_EQ(tray.history().value(0),
              QStringLiteral("Corvane is waiting for your answer|Open the window to answer its "
                             "question."));

    openTrayMenu(corvane);
    desktop.key(QStringLiteral("h")); // Show Corvane
    const QString prompt = desktop.waitForWindow(QStringLiteral("Password"));
    ASSERT_FALSE(prompt.isEmpty()) << titles();
    desktop.activate(prompt);
    desktop.type(QStringLiteral("secret"));
    desktop.key(QStringLiteral("Return"));
    EXPECT_TRUE(eventually([&] { return fileExists(list[0].rst + "/player7.rst"); }));
    EXPECT_TRUE(tray.waitForShown(1)); // the result is told as well

    // Quit in the tray's menu ends the program also with the window in the tray, writing
    // the list file.
    const QString shown = mainWindow(10000);
    ASSERT_FALSE(shown.isEmpty());
    desktop.activate(shown);
    desktop.key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Corvane v")));
    QFile::remove(QString::fromStdString(folders.data.file("Corvane.adf")));
    openTrayMenu(corvane);
    desktop.key(QStringLiteral("q"));
    ASSERT_TRUE(corvane.waitForExit());
    EXPECT_EQ(corvane.exitCode(), 0);
    EXPECT_TRUE(fileExists(folders.data.file("Corvane.adf")));
}

// A background check that must sign in with OAuth2 opens no browser over the user's game
// either: it waits, says so, and opens the provider's page once the window is opened from
// the tray. Quit in the tray's menu then ends the waiting sign-in and the program. As
// above, the one check is asked for in the tray's menu.
TEST(TrayOnTheDesktop, SignInWaitsUntilTheWindowIsOpened) {
    TrayDesktop& tray = TrayDesktop::instance();
    DesktopSession& desktop = DesktopSession::instance();
    tray.closeAll();
    const Folders folders;
    folders.chooseAutomaticCheck(15);
    // A provider that is never reached: the stand-in opener only notes the page.
    folders.config.write("corvane/oauth2.json", R"({"providers": [{"name": "Test provider",
        "domains": ["127.0.0.1"], "authorization_endpoint": "http://127.0.0.1:9/auth",
        "token_endpoint": "http://127.0.0.1:9/token", "client_id": "corvane-test"}]})");
    const TempDir games, tools;
    GameList list;
    GameEntry& entry = list.entries[size_t(list.appendEntry(games.write("mu/player2.trn", "t")))];
    entry.game = "Mu";
    entry.resultFolder = games.file("mu/");
    entry.pop3Server = "pop3s://player%40example.org;auth=xoauth2@127.0.0.1:9";
    list.keepNewEntry();
    waitForTask(saveListFile(folders.data.file("Corvane.adf"), list));
    const std::string opened = tools.file("opened");
    QProcessEnvironment env = folders.environment(tray.environment(), noDueCheckMinuteMs);
    env.insert(pathWithRecordingOpener(tools, opened));

    CorvaneProcess corvane(QString::fromStdString(folders.data.path()), {}, env);
    const QString window = mainWindow(15000);
    ASSERT_FALSE(window.isEmpty()) << titles();
    desktop.activate(window);
    desktop.key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Corvane v")));
    openTrayMenu(corvane);
    desktop.key(QStringLiteral("c")); // Check now, the only check of the test

    ASSERT_TRUE(tray.waitForShown(1));
    tray.closeAll();
    EXPECT_EQ(tray.history().value(0),
              QStringLiteral("Corvane is waiting for your answer|Open the window to answer its "
                             "question."));
    EXPECT_FALSE(fileExists(opened)) << "the browser opened over the game";

    openTrayMenu(corvane);
    desktop.key(QStringLiteral("h")); // Show Corvane
    ASSERT_TRUE(waitForFile(opened)) << titles();
    ASSERT_FALSE(mainWindow(10000).isEmpty());
    desktop.screenshot(QStringLiteral("signing-in"));
    EXPECT_NE(readFileBytes(opened).find("http://127.0.0.1:9/auth?"), std::string::npos);

    // Escape asks, and Yes ends the wait; then Quit in the tray's menu ends the program.
    desktop.activate(mainWindow(0));
    desktop.key(QStringLiteral("Escape"));
    ASSERT_FALSE(desktop.waitForFocusedWindow(QStringLiteral("^Confirm$")).isEmpty()) << titles();
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Confirm$")));
    openTrayMenu(corvane);
    desktop.key(QStringLiteral("q"));
    ASSERT_TRUE(corvane.waitForExit()) << titles();
    EXPECT_EQ(corvane.exitCode(), 0);
}

// A turn the game client writes while Corvane runs turns its row red at once, with no
// activation of the window: a turn file rewritten, and one written for the first time. A
// notification offers to send each, and its "Send now" sends the turns.
TEST(TrayOnTheDesktop, TurnWrittenWhileRunningTurnsRedAtOnceAndCanBeSentFromTheNotification) {
    TrayDesktop& tray = TrayDesktop::instance();
    MailServers& servers = MailServers::instance();
    DesktopSession& desktop = DesktopSession::instance();
    servers.clearReceived();
    tray.closeAll();
    const Folders folders;
    const TempDir games;
    const std::string rewritten = games.write("alpha/player3.trn", "turn");
    const time_t played = time(nullptr) - 3600;
    setModified(rewritten, played);
    games.mkdir("beta");
    const std::string first = games.file("beta/player4.trn");
    writeList(folders, {{"Alpha", rewritten, "", "", ""}, {"Beta", first, "", "", ""}});

    CorvaneProcess corvane(QString::fromStdString(folders.data.path()), {},
                           folders.environment(tray.environment()));
    const QString window = mainWindow(15000);
    ASSERT_FALSE(window.isEmpty()) << titles();
    desktop.activate(window);
    const QRect frame = desktop.geometry(window);
    const QImage before = desktop.screenshot(QStringLiteral("before"));

    games.write("alpha/player3.trn", "next turn");
    setModified(rewritten, played + 7200);
    games.write("beta/player4.trn", "first turn");
    // The rows with text newly drawn in pure red (an unsent turn), counted as bands of
    // screen lines: one band per row.
    auto redRows = [&](const QImage& now) {
        const QColor red(255, 0, 0);
        const QRect area = frame.intersected(now.rect());
        int rows = 0;
        bool inRow = false;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            int count = 0;
            for (int x = area.left(); x <= area.right(); ++x)
                count += now.pixelColor(x, y) == red && before.pixelColor(x, y) != red;
            rows += count > 0 && !inRow;
            inRow = count > 0;
        }
        return rows;
    };
    EXPECT_TRUE(eventually(
        [&] { return redRows(desktop.screenshot(QStringLiteral("turns-written"))) == 2; }, 10000));

    ASSERT_TRUE(tray.waitForShown(2));
    desktop.screenshot(QStringLiteral("turns-ready"));
    tray.pickAction(QStringLiteral("#Send now"));
    ASSERT_TRUE(eventually([&] { return servers.received().size() == 2; }))
        << servers.received().size();
    EXPECT_EQ(servers.received()[0].rcptTo, std::vector<std::string>{"host@example.org"});
}
