// The data folder as the real program meets it at start on the desktop: one other users
// can write is refused with a box that names it; a lock another host left asks the user;
// every file the program makes there is the player's only, and what killed copies left
// is gone.
#include "support/DesktopGames.h"
#include "support/DesktopSession.h"
#include "support/MailServers.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A second local user of the machine, made for the test (as root); empty when it cannot be.
QString otherLocalUser() {
    const QString name = QStringLiteral("corvane-other");
    if (QProcess::execute("id", {"-u", name}) != 0 &&
        QProcess::execute("useradd", {"--system", "--no-create-home", name}) != 0)
        return {};
    return name;
}

} // namespace

// In a folder every user may write, another user plants the list file as a link to a file of
// the player's. The program does not start: its box names the folder and the mode to set,
// and nothing in the folder or behind the link is written.
TEST(DataFolderDesktop, AFolderOthersCanWriteIsRefusedWithABoxThatNamesIt) {
    const QString other = otherLocalUser();
    if (other.isEmpty())
        GTEST_SKIP() << "no second local user can be made (the test runs as root for it)";
    const TempDir home;
    const std::string important = home.write("important.txt", "the player's own");
    ::chmod(important.c_str(), 0600);
    home.mkdir("shared");
    const std::string shared = home.file("shared");
    ::chmod(home.path().c_str(), 0755);
    ::chmod(shared.c_str(), 0777);
    ASSERT_EQ(
        QProcess::execute("setpriv", {"--reuid=" + other, "--regid=" + other, "--clear-groups",
                                      "ln", "-s", QString::fromStdString(important),
                                      QString::fromStdString(shared + "/Corvane.adf")}),
        0);

    CorvaneProcess corvane(QString::fromStdString(shared + "/"));
    DesktopSession& desktop = DesktopSession::instance();
    const QString text = corvane.waitForAccessibleText(QStringLiteral("Other users can write"));
    desktop.screenshot(QStringLiteral("refused"));
    EXPECT_EQ(text.toStdString(),
              "Other users can write to the data folder " + shared +
                  ", so they could replace your games, results and log with files of their own. "
                  "Corvane does not start while it is so. Make the folder yours alone (mode "
                  "0700: chmod 700 '" +
                  shared + "') and start Corvane again.");
    ASSERT_FALSE(desktop.waitForFocusedWindow(QStringLiteral("^Error$")).isEmpty()) << titles();
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(corvane.waitForExit());
    EXPECT_EQ(corvane.exitCode(), 1);
    EXPECT_EQ(readFileBytes(important), "the player's own");
    EXPECT_EQ(QDir(QString::fromStdString(shared))
                  .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"Corvane.adf"});
    EXPECT_EQ(modeOf(shared), 0777u) << "the folder is the user's to mend";
}

// The lock names another host: the question tells the host and the time. "Yes, it still
// runs" leaves the folder to it; "No" takes it over and the window opens.
TEST(DataFolderDesktop, ALockOfAnotherHostAsksWhetherThatCopyStillRuns) {
    const TempDir data;
    const std::string lock = data.write("corvane.lock", "4242\ncorvane\nfarhost\n");
    const QDateTime since(QDate(2026, 12, 24), QTime(18, 30));
    const timespec t{since.toSecsSinceEpoch(), 0};
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), times, 0), 0);
    DesktopSession& desktop = DesktopSession::instance();
    const std::string folder = data.path().substr(0, data.path().size() - 1);
    const auto question = [&](const CorvaneProcess& corvane) {
        const QString text = corvane.waitForAccessibleText(QStringLiteral("farhost"));
        EXPECT_TRUE(text.startsWith(QString::fromStdString(
            "The data folder " + folder + " is in use by Corvane on the host farhost since ")))
            << text.toStdString();
        // The time as the program's locale writes it (the desktop's fixed language).
        EXPECT_TRUE(text.contains(QStringLiteral("18:30"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Is Corvane still running on farhost?")))
            << text.toStdString();
        return !desktop.waitForFocusedWindow(QStringLiteral("^Confirm$")).isEmpty();
    };
    {
        CorvaneProcess corvane(QString::fromStdString(data.path()));
        ASSERT_TRUE(question(corvane)) << titles();
        desktop.screenshot(QStringLiteral("question"));
        desktop.key(QStringLiteral("alt+y"));
        ASSERT_TRUE(corvane.waitForExit());
        EXPECT_EQ(corvane.exitCode(), 0);
        EXPECT_EQ(readFileBytes(lock), "4242\ncorvane\nfarhost\n");
    }
    CorvaneProcess corvane(QString::fromStdString(data.path()));
    ASSERT_TRUE(question(corvane)) << titles();
    desktop.key(QStringLiteral("alt+n"));
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << titles();
    EXPECT_EQ(readFileBytes(lock).substr(0, std::to_string(corvane.processId()).size() + 9),
              std::to_string(corvane.processId()) + "\ncorvane\n");
    ASSERT_TRUE(corvane.waitUntilIdle(window));
    desktop.key(QStringLiteral("alt+x"));
    ASSERT_TRUE(corvane.waitForExit());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(lock)));
}

// A check with a result kept on the server (so the filed memory is written): the data
// folder is narrowed to 0700, and the list file, the event log, the filed memory's file
// (in a folder of 0700) and the lock are 0600. A working folder and half-written files that
// killed copies left are gone at the start.
TEST(DataFolderDesktop, EveryFileTheProgramMakesIsThePlayersOnly) {
    MailServers& servers = MailServers::instance();
    const Folders folders;
    const TempDir games, tmp;
    servers.addUser("modes", "secret");
    servers.clearMailbox("modes");
    servers.addMessage("modes", resultMail("Modes", "player3.rst"));
    writeList(folders, {{"Modes", games.write("player3.trn", "turn"), games.file("rst/"), "modes",
                         "secret"}});
    games.mkdir("rst");
    const std::string data = folders.data.path();
    ::chmod(data.c_str(), 0755);
    tmp.write("corvane-check-999999-a1b2c3/Mail/player3.rst", "left by a killed check");
    folders.data.write("filed-results.json.a1b2c3", "half written");
    const std::string halfWrittenMailbox = "filed-results/" + std::string(64, 'e') + ".json.x9Y8z7";
    folders.data.write(halfWrittenMailbox, "half written");
    QProcessEnvironment environment = folders.environment();
    environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp.path()));

    CorvaneProcess corvane(QString::fromStdString(data), {}, environment);
    DesktopSession& desktop = DesktopSession::instance();
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << titles();
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(data + "corvane.lock"), 0600u);
    EXPECT_FALSE(
        QFileInfo::exists(QString::fromStdString(tmp.file("corvane-check-999999-a1b2c3"))));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data + "filed-results.json.a1b2c3")));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data + halfWrittenMailbox)));
    ASSERT_TRUE(corvane.waitUntilIdle(window));
    desktop.key(QStringLiteral("alt+c"));
    ASSERT_TRUE(eventually([&] {
        return QFileInfo::exists(QString::fromStdString(data + "log.rtf"));
    })) << titles();
    ASSERT_TRUE(corvane.waitUntilIdle(window));
    desktop.key(QStringLiteral("alt+x"));
    ASSERT_TRUE(corvane.waitForExit());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(games.file("rst/player3.rst"))));
    for (const char* file : {"Corvane.adf", "log.rtf"})
        EXPECT_EQ(modeOf(data + file), 0600u) << file;
    EXPECT_EQ(modeOf(data + "filed-results"), 0700u);
    const QStringList filed =
        QDir(QString::fromStdString(data + "filed-results")).entryList(QDir::Files);
    ASSERT_EQ(filed.size(), 1) << filed.join(' ').toStdString();
    EXPECT_EQ(modeOf(data + "filed-results/" + filed[0].toStdString()), 0600u);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data + "corvane.lock")));
    EXPECT_EQ(
        QDir(QString::fromStdString(tmp.path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList())
        << "the check's own working folder went with it";
}
