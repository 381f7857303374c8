// The real program's start on a real desktop: where its data goes, the arguments it leaves
// to the wrapped command, one copy per data folder, and what it says before a save.
#include "../gamelist/ListFileFixtures.h"
#include "platform/FileSystem.h"
#include "support/DesktopSession.h"
#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString mainWindowTitle = QStringLiteral("^Corvane v1\\.31 by ZARNO");

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A list file in the folder with one game, Alpha; with `pending` its TRN file exists and
// was never sent, so a turn waits to be sent.
void writeList(const TempDir& folder, bool pending, const std::string& password = "") {
    GameEntry alpha;
    alpha.game = "Alpha";
    alpha.turnFile = pending ? folder.write("alpha/player1.trn", "turn") : folder.file("gone.trn");
    alpha.password = password; // as an older file stores it, in clear
    folder.write("Corvane.adf", fixtureFile(7, {alpha}));
}

std::string titles() {
    return DesktopSession::instance().windowTitles().join(u'|').toStdString();
}

// True when most points of a grid over the area are not black, as in a drawn window (its
// text may be black, its background is not).
bool looksDrawn(const QImage& shot, const QRect& area) {
    if (!shot.rect().contains(area))
        return false;
    int lit = 0;
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 5; ++j)
            lit += shot.pixelColor(area.x() + area.width() * i / 6,
                                   area.y() + area.height() * j / 6) != Qt::black;
    return lit > 12;
}

// A screenshot once the window has drawn itself and stands still: a window just mapped is
// black until the program paints it, the window manager animates one coming back from its
// icon, and X tells no other process when either has ended.
void screenshotOnceDrawn(const QString& window, const QString& name) {
    DesktopSession& desktop = DesktopSession::instance();
    const QDeadlineTimer deadline(10000);
    for (;;) {
        const QRect before = desktop.geometry(window);
        const QImage shot = desktop.screenshot(name);
        const bool drawn = desktop.geometry(window) == before && looksDrawn(shot, before);
        if (drawn || deadline.hasExpired()) {
            EXPECT_TRUE(drawn) << "window " << window.toStdString() << " not drawn for "
                               << name.toStdString();
            return;
        }
    }
}

void exitByKey(CorvaneProcess& corvane) {
    DesktopSession::instance().key(QStringLiteral("alt+x"));
    ASSERT_TRUE(corvane.waitForExit()) << titles();
    EXPECT_EQ(corvane.exitCode(), 0);
}

// The first copy of the program on a list of its own, minimised as a player leaves it while
// playing, with the list file's bytes and inode from before it started.
struct FirstCopy {
    TempDir data;
    std::string listFile = data.file("Corvane.adf");
    std::string before;
    ino_t inode = 0;
    std::unique_ptr<CorvaneProcess> process;
    QString window;

    explicit FirstCopy(bool pending) {
        writeList(data, pending);
        before = readFileBytes(listFile);
        inode = inodeOf(listFile);
        process = std::make_unique<CorvaneProcess>(qs(data.path()));
        window = process->showMainWindow();
    }
    // Minimises the window; true once it is gone from the screen.
    bool minimised() const {
        DesktopSession& desktop = DesktopSession::instance();
        if (window.isEmpty())
            return false;
        desktop.xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
        return desktop.waitForNoWindow(mainWindowTitle);
    }
    // The window has come forward with the focus, and the list file is as it was, not even
    // rewritten.
    void expectInFrontWithItsListUntouched() const {
        DesktopSession& desktop = DesktopSession::instance();
        EXPECT_FALSE(desktop.waitForWindow(mainWindowTitle).isEmpty()) << titles();
        EXPECT_TRUE(desktop.waitForActiveWindow(mainWindowTitle))
            << desktop.activeWindowTitle().toStdString();
        screenshotOnceDrawn(window, QStringLiteral("first-in-front"));
        EXPECT_EQ(readFileBytes(listFile), before);
        EXPECT_EQ(inodeOf(listFile), inode);
    }
};

// A copy of the program in a writable folder of its own, as a build tree or an unpacked
// portable copy is.
struct ProgramCopy {
    TempDir folder;
    QString program = qs(folder.file("corvane"));
    ProgramCopy() {
        EXPECT_TRUE(QFile::copy(CorvaneProcess::executable(), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

TEST(Startup, TheListGoesToTheUsersDataFolderUnlessOneIsBesideTheProgram) {
    for (const bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "a list beside the program" : "a writable program folder");
        ProgramCopy copy;
        TempDir user;
        if (portable)
            writeList(copy.folder, false);
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), qs(user.file("share")));
        CorvaneProcess corvane(QString(), {}, env, copy.program); // no CORVANE_HOME
        const QString window = corvane.showMainWindow();
        ASSERT_FALSE(window.isEmpty()) << titles();
        screenshotOnceDrawn(window,
                            portable ? QStringLiteral("portable") : QStringLiteral("user-folder"));
        exitByKey(corvane);

        const std::string besideProgram = readFileBytes(copy.folder.file("Corvane.adf"));
        const std::string inUserFolder = readFileBytes(user.file("share/corvane/Corvane.adf"));
        if (portable) {
            EXPECT_NE(besideProgram.find("Alpha"), std::string::npos);
            EXPECT_FALSE(fileExists(user.file("share/corvane/Corvane.adf")));
        } else {
            EXPECT_FALSE(fileExists(copy.folder.file("Corvane.adf")));
            EXPECT_EQ(inUserFolder.size(), 19u); // the empty list
        }
    }
}

// Options the toolkit knows belong to the wrapped command like every other argument, and
// the program stays on the display and platform its environment names.
TEST(Startup, TheWrappedCommandGetsTheToolkitsOptions) {
    TempDir data;
    CorvaneProcess printer(
        qs(data.path()),
        {QStringLiteral("printf"), QStringLiteral("[%s]"), QStringLiteral("-display"),
         QStringLiteral(":79"), QStringLiteral("-platform"), QStringLiteral("offscreen"),
         QStringLiteral("-style"), QStringLiteral("windows"), QStringLiteral("-reverse")});
    ASSERT_TRUE(printer.waitForExit()) << titles();
    EXPECT_EQ(printer.exitCode(), 0) << printer.errors().toStdString();
    EXPECT_EQ(printer.output(), "[-display][:79][-platform][offscreen][-style][windows][-reverse]");

    // With a turn pending the window comes back, on this desktop.
    writeList(data, true);
    CorvaneProcess wrapper(qs(data.path()), {QStringLiteral("true"), QStringLiteral("-platform"),
                                             QStringLiteral("offscreen"),
                                             QStringLiteral("-display"), QStringLiteral(":79")});
    const QString window = wrapper.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << titles();
    screenshotOnceDrawn(window, QStringLiteral("restored"));
    exitByKey(wrapper);
}

TEST(Startup, ASecondCopyWithoutArgumentsSaysSoAndBringsTheFirstForward) {
    DesktopSession& desktop = DesktopSession::instance();
    FirstCopy first(false);
    ASSERT_TRUE(first.minimised()) << titles();

    CorvaneProcess second(qs(first.data.path()));
    const QString box = desktop.waitForWindow(QStringLiteral("^Information$"));
    ASSERT_FALSE(box.isEmpty()) << titles();
    desktop.activate(box);
    screenshotOnceDrawn(box, QStringLiteral("already-running"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(second.waitForExit()) << titles();
    EXPECT_EQ(second.exitCode(), 0);

    first.expectInFrontWithItsListUntouched();
    exitByKey(*first.process);
    EXPECT_NE(inodeOf(first.listFile), first.inode); // the first writes it at its close
}

TEST(Startup, ASecondCopyInTheWrapperModeRunsItsCommandAndLeavesTheListFile) {
    FirstCopy first(true);
    ASSERT_TRUE(first.minimised()) << titles();

    CorvaneProcess second(qs(first.data.path()), {QStringLiteral("printf"), QStringLiteral("[%s]"),
                                                  QStringLiteral("wrapped")});
    ASSERT_TRUE(second.waitForExit()) << titles();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.output(), "[wrapped]");

    // A turn is pending: the copy that can send it comes forward.
    first.expectInFrontWithItsListUntouched();
    exitByKey(*first.process);
}

// A second copy in the wrapper mode whose first copy ends while the wrapped command runs
// goes on with the list the first copy saved at its close, not with one read before.
TEST(Startup, ASecondCopyThatGoesOnLoadsTheListTheFirstCopyLeft) {
    DesktopSession& desktop = DesktopSession::instance();
    TempDir data;
    std::vector<GameEntry> games(2);
    games[0].game = "Alpha";
    games[0].turnFile = data.write("alpha/player1.trn", "turn");
    games[1].game = "Beta";
    games[1].turnFile = data.write("beta/player2.trn", "turn");
    data.write("Corvane.adf", fixtureFile(7, games));
    CorvaneProcess first(qs(data.path()));
    const QString window = first.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << titles();

    // The wrapped command runs until the test writes to its pipe; the pipe opens for
    // writing once the command has opened it for reading.
    const std::string pipe = data.file("go");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    CorvaneProcess second(qs(data.path()), {QStringLiteral("cat"), qs(pipe)});
    auto opened = std::async(std::launch::async, [&] { return ::open(pipe.c_str(), O_WRONLY); });
    if (opened.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
        ::close(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK)); // lets the open above end
        FAIL() << "the wrapped command never read its pipe; " << titles();
    }
    const int writer = opened.get();
    ASSERT_GE(writer, 0);

    // The first copy deletes Beta and ends, writing its list.
    desktop.activate(window);
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("alt+d"));
    ASSERT_FALSE(desktop.waitForFocusedWindow(QStringLiteral("^Confirm$")).isEmpty()) << titles();
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Confirm$"))) << titles();
    exitByKey(first);
    ASSERT_EQ(readFileBytes(data.file("Corvane.adf")).find("Beta"), std::string::npos);

    // Alpha's turn is pending: the second copy comes up with the first copy's list.
    ::close(writer);
    const QString next = second.showMainWindow();
    ASSERT_FALSE(next.isEmpty()) << titles();
    screenshotOnceDrawn(next, QStringLiteral("second-goes-on"));
    exitByKey(second);
    const std::string saved = readFileBytes(data.file("Corvane.adf"));
    EXPECT_NE(saved.find("Alpha"), std::string::npos);
    EXPECT_EQ(saved.find("Beta"), std::string::npos);
}

TEST(Startup, TheLockOfAKilledCopyIsTakenOver) {
    TempDir data;
    CorvaneProcess killed(qs(data.path()));
    ASSERT_FALSE(killed.showMainWindow().isEmpty()) << titles();
    ASSERT_EQ(::kill(pid_t(killed.processId()), SIGKILL), 0);
    ASSERT_TRUE(killed.waitForExit());
    ASSERT_TRUE(fileExists(data.file("corvane.lock")));

    CorvaneProcess next(qs(data.path()));
    ASSERT_FALSE(next.showMainWindow().isEmpty()) << titles(); // not the box of a second copy
    exitByKey(next);
    EXPECT_EQ(readFileBytes(data.file("Corvane.adf")).size(), 19u);
    EXPECT_FALSE(fileExists(data.file("corvane.lock")));
}

// No key can be made for protecting a password (the configuration folder is a file): the
// close says which game's password is saved empty, once, before it writes the list.
TEST(Startup, APasswordThatCannotBeStoredIsNamedBeforeTheSave) {
    DesktopSession& desktop = DesktopSession::instance();
    TempDir data;
    writeList(data, false, "secret");
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), qs(data.write("config", "not a folder")));
    CorvaneProcess corvane(qs(data.path()), {}, env);
    ASSERT_FALSE(corvane.showMainWindow().isEmpty()) << titles();

    desktop.key(QStringLiteral("alt+x"));
    const QString box = desktop.waitForWindow(QStringLiteral("^Warning$"));
    ASSERT_FALSE(box.isEmpty()) << titles();
    EXPECT_TRUE(corvane.running()); // the list is not written yet
    desktop.activate(box);
    screenshotOnceDrawn(box, QStringLiteral("warning"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(corvane.waitForExit()) << titles();
    EXPECT_EQ(corvane.exitCode(), 0);

    const std::string saved = readFileBytes(data.file("Corvane.adf"));
    EXPECT_NE(saved.find("Alpha"), std::string::npos);
    EXPECT_EQ(saved.find("secret"), std::string::npos);
}

} // namespace
