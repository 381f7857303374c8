// The real program reached by keyboard and without a tray: allies added, opened and removed
// by keys alone, --help and --version answered without a display, and the automatic check
// turned on from the Check button's menu on a desktop with no status area, the close box
// then minimising the window while the checks go on.
#include "editors/AllyList.h"
#include "gamelist/ListFile.h"
#include "platform/Version.h"
#include "support/DesktopGames.h"
#include "support/DesktopSession.h"
#include "support/MailServers.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString entryEditor = QStringLiteral("^Add/Edit TRN Entry$");

GameList listedGames(const Folders& folders) {
    return readListFileAt(folders.listFile()).list;
}

// The X window state the window manager gave the window: "Iconic" once minimised.
QString windowState(const DesktopSession& desktop, const QString& window) {
    QProcess xprop;
    xprop.setProcessEnvironment(desktop.environment());
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")});
    xprop.waitForFinished();
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

// How often the user has logged in to dovecot so far.
int logins(const std::string& user) {
    return MailServers::instance().logins(user);
}

// Insert adds an ally, Return opens one (and no longer closes the editor), Delete flags one
// for removal, and Tab reaches "+" and "-"; the list file keeps what the keys did.
TEST(KeysDesktop, AlliesAreAddedOpenedAndRemovedByKeysAlone) {
    DesktopSession& desktop = DesktopSession::instance();
    const Folders folders;
    const TempDir games;
    {
        GameList list;
        GameEntry& entry = list.entries[size_t(list.appendEntry(games.write("player5.trn", "t")))];
        entry.game = "Allied";
        allySlot(entry, addAllySlot(entry))->address = "old.ally@example.org";
        list.keepNewEntry();
        waitForTask(saveListFile(folders.listFile(), list));
    }
    CorvaneProcess corvane(QString::fromStdString(folders.data.path()));
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << titles();
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("alt+e"));
    ASSERT_FALSE(desktop.waitForFocusedWindow(entryEditor).isEmpty()) << titles();

    // Back from the game's name along the tab chain: "-", "+", the ally list.
    for (int i = 0; i < 3; ++i)
        desktop.key(QStringLiteral("shift+Tab"));
    desktop.key(QStringLiteral("Insert"));
    ASSERT_FALSE(desktop.waitForFocusedWindow(QStringLiteral("^Add Ally$")).isEmpty()) << titles();
    desktop.type(QStringLiteral("new.ally@example.org"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_FALSE(desktop.waitForFocusedWindow(entryEditor).isEmpty()) << titles();

    // Return on the new ally opens it; Escape leaves it as it was.
    desktop.key(QStringLiteral("End"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_FALSE(desktop.waitForFocusedWindow(QStringLiteral("^Edit Ally$")).isEmpty()) << titles();
    desktop.key(QStringLiteral("Escape"));
    ASSERT_FALSE(desktop.waitForFocusedWindow(entryEditor).isEmpty()) << titles();

    // Delete flags the first; Tab goes on over "+" and "-" to the game's name, where Return
    // is the editor's OK.
    desktop.key(QStringLiteral("Home"));
    desktop.key(QStringLiteral("Delete"));
    desktop.screenshot(QStringLiteral("ally-flagged"));
    for (int i = 0; i < 3; ++i)
        desktop.key(QStringLiteral("Tab"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(desktop.waitForNoWindow(entryEditor)) << titles();
    // The list file is written once the editor's command has ended, without the ally
    // flagged for removal.
    auto allies = [&] {
        std::vector<std::string> addresses;
        const GameList saved = listedGames(folders);
        if (saved.liveSlots().size() != 1)
            return addresses;
        const GameEntry& entry = saved.entries[0];
        for (std::int32_t a = 0; a < entry.allySlots; ++a)
            addresses.push_back(entry.allies[size_t(a)].address);
        return addresses;
    };
    EXPECT_TRUE(eventually(
        [&] { return allies() == std::vector<std::string>{"new.ally@example.org"}; }, 5000))
        << titles() << allies().size();
    EXPECT_EQ(listedGames(folders).entries[0].allyCount, 1);
    desktop.key(QStringLiteral("alt+x"));
    EXPECT_TRUE(corvane.waitForExit()) << titles();
}

// A lone --help or --version is answered on the standard output, with no display at all.
TEST(KeysDesktop, HelpAndVersionNeedNoDisplay) {
    const TempDir data;
    for (const char* option : {"--help", "--version"}) {
        QProcess corvane;
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("CORVANE_HOME"), QString::fromStdString(data.path()));
        corvane.setProcessEnvironment(env); // no DISPLAY, no WAYLAND_DISPLAY, no platform
        corvane.start(CorvaneProcess::executable(), {QLatin1String(option)});
        ASSERT_TRUE(corvane.waitForFinished(10000)) << option;
        EXPECT_EQ(corvane.exitStatus(), QProcess::NormalExit) << option;
        EXPECT_EQ(corvane.exitCode(), 0) << option;
        const QString said = QString::fromUtf8(corvane.readAllStandardOutput());
        if (QLatin1String(option) == QLatin1String("--help")) {
            EXPECT_TRUE(said.contains(QStringLiteral("Usage: corvane"))) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("corvane COMMAND"))) << said.toStdString();
        } else {
            EXPECT_EQ(said, QStringLiteral("Corvane %1\n").arg(QLatin1String(programVersion)));
        }
    }
    // Nothing was started as a wrapped command, and no list file was made.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(data.file("Corvane.adf"))));
}

// A desktop without a status area: the automatic check is turned on from the Check button's
// menu, runs, and goes on with the window minimised by the close box (which says so once).
// The start at login is ticked and unticked there first.
TEST(KeysDesktop, TheCheckButtonsMenuTurnsOnTheAutomaticCheckWithoutATray) {
    DesktopSession& desktop = DesktopSession::instance();
    MailServers& servers = MailServers::instance();
    const Folders folders;
    const TempDir games;
    const std::string user = "notray";
    servers.addUser(user, "secret");
    servers.clearMailbox(user);
    games.write("rst/note.txt", "");
    writeList(folders, {{"Trayless", games.write("player6.trn", "turn"), games.file("rst/"), user,
                         "secret"}});
    folders.chooseAutomaticCheck(0);
    CorvaneProcess corvane(QString::fromStdString(folders.data.path()), {},
                           folders.environment({}, 100));
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << titles();
    ASSERT_TRUE(corvane.waitUntilIdle(window));

    const QPoint check = toolButtonCentre("buCheck");
    // A right-click on the Check button; true once its menu shows (the screen changes
    // below the button).
    auto openCheckMenu = [&] {
        const QRect frame = desktop.geometry(window);
        const QRect below(frame.left() + check.x(), frame.top() + check.y() + 12, 120, 40);
        const QImage before = desktop.screenshot(QStringLiteral("before-menu")).copy(below);
        // The pointer comes onto the button anew: a press where the last menu was opened is
        // taken for the one that closes it.
        desktop.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                         QStringLiteral("5"), QString::number(frame.height() - 5)});
        desktop.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                         QString::number(check.x()), QString::number(check.y()),
                         QStringLiteral("click"), QStringLiteral("3")});
        return eventually(
            [&] { return desktop.screenshot(QStringLiteral("menu")).copy(below) != before; }, 5000);
    };
    // The start at login: an autostart entry while ticked.
    const QString autostart =
        QString::fromStdString(folders.config.file("autostart/io.github.corvane.Corvane.desktop"));
    ASSERT_TRUE(openCheckMenu());
    desktop.key(QStringLiteral("t"));
    ASSERT_TRUE(eventually([&] { return QFile::exists(autostart); }, 5000));
    QFile entry(autostart);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + CorvaneProcess::executable() + u'"'))
        << text.toStdString();
    ASSERT_TRUE(openCheckMenu());
    desktop.key(QStringLiteral("t"));
    EXPECT_TRUE(eventually([&] { return !QFile::exists(autostart); }, 5000));

    // The automatic check.
    const int before = logins(user);
    ASSERT_TRUE(openCheckMenu());
    desktop.screenshot(QStringLiteral("check-menu"));
    desktop.key(QStringLiteral("a"));    // Automatic check
    desktop.key(QStringLiteral("Down")); // from Off to every 5 minutes
    desktop.key(QStringLiteral("Return"));
    EXPECT_TRUE(eventually([&] { return folders.automaticCheckMinutes() == 5; }, 5000));
    // Five "minutes" of 100 ms each: the checks come.
    ASSERT_TRUE(eventually([&] { return logins(user) > before; })) << titles();

    // The close box minimises the window and says so, once.
    desktop.activate(window);
    desktop.key(QStringLiteral("alt+F4"));
    ASSERT_FALSE(desktop.waitForFocusedWindow(QStringLiteral("^Information$")).isEmpty())
        << titles();
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(eventually(
        [&] { return windowState(desktop, window).contains(QLatin1String("Iconic")); }, 5000))
        << windowState(desktop, window).toStdString();
    EXPECT_TRUE(corvane.running());
    const int minimised = logins(user);
    EXPECT_TRUE(eventually([&] { return logins(user) > minimised; })) << titles();

    // Shown again, the close box minimises at once, without the box.
    desktop.activate(window);
    ASSERT_TRUE(corvane.waitUntilIdle(window));
    desktop.key(QStringLiteral("alt+F4"));
    EXPECT_TRUE(eventually(
        [&] { return windowState(desktop, window).contains(QLatin1String("Iconic")); }, 5000));
    EXPECT_FALSE(desktop.windowTitles().contains(QStringLiteral("Information"))) << titles();

    // Exit ends it; a check that began just before Alt+X had the tool bar off and took the
    // key, so it is pressed again then.
    desktop.activate(window);
    bool ended = false;
    for (int attempt = 0; attempt < 5 && !ended; ++attempt) {
        ASSERT_TRUE(corvane.waitUntilIdle(window));
        desktop.key(QStringLiteral("alt+x"));
        ended = corvane.waitForExit(2000);
    }
    EXPECT_TRUE(ended) << titles();
}

} // namespace
