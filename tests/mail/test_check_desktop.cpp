// The check as a user runs it: the real program on a desktop, its entry edited and the
// check started by keys, against the real POP3 server; the results read from the files.
#include "gamelist/ListFile.h"
#include "gamelist/PasswordProtector.h"
#include "mail/FiledMessages.h"
#include "mail/ZipFixture.h"
#include "platform/FileSystem.h"
#include "support/DelayProxy.h"
#include "support/DesktopSession.h"
#include "support/Fixtures.h"
#include "support/MailServers.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

std::string fixture(const std::string& name) {
    return readFixture("mail/check/" + name);
}

struct CheckedGame {
    std::string game;
    std::string pop3Server;
    std::string user;
    std::string rstFolder;
    bool deleteOnSuccess = true;
    std::string subjectFilter;
};

// A list file of games checking mailboxes, their passwords ("secret") stored for the
// desktop's user.
void writeList(const std::string& dataFolder, const std::vector<CheckedGame>& games) {
    GameList list;
    for (const CheckedGame& game : games) {
        const std::int32_t slot = list.appendEntry(dataFolder + game.game + "/player3.trn");
        list.keepNewEntry();
        GameEntry& entry = list.entries[size_t(slot)];
        entry.game = game.game;
        entry.resultFolder = game.rstFolder;
        entry.pop3Server = game.pop3Server;
        entry.pop3User = game.user;
        entry.password = "secret";
        entry.deleteOnSuccess = game.deleteOnSuccess;
        entry.subjectFilter = game.subjectFilter;
    }
    const QString config =
        DesktopSession::instance().environment().value(QStringLiteral("XDG_CONFIG_HOME"));
    PasswordProtector passwords(config.toStdString() + "/corvane/key");
    QFile file(QString::fromStdString(dataFolder + "Corvane.adf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string bytes = writeListFile(list, passwords);
    file.write(bytes.data(), qint64(bytes.size()));
}

// A list file of one game checking the user's mailbox on the local dovecot.
void writeListWithOneGame(const std::string& dataFolder, const std::string& user,
                          const std::string& rstFolder, bool deleteOnSuccess = true) {
    writeList(dataFolder,
              {{"Gamma", "127.0.0.1:" + std::to_string(MailServers::instance().pop3Port()), user,
                rstFolder, deleteOnSuccess}});
}

// A host's mail carrying a result archive.
std::string archiveMail(const std::string& archive) {
    const QByteArray encoded = QByteArray::fromStdString(archive).toBase64();
    std::string lines;
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines += encoded.mid(at, 76).toStdString() + "\r\n";
    return "From: Host <host@example.org>\r\nSubject: Gamma turn 12\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
           "--B\r\nContent-Type: text/plain\r\n\r\nResults.\r\n"
           "--B\r\nContent-Type: application/zip\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"player4.zip\"\r\n\r\n" +
           lines + "--B--\r\n";
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

QStringList entriesOf(const std::string& folder) {
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// The RST folder typed in the editor without its final "/": the check puts the results
// inside the folder, not beside it, each with the mode of a new file whether it came
// plain or out of an archive, and the mails are deleted.
TEST(CheckOnTheDesktop, ResultsLandInAFolderTypedWithoutItsSlash) {
    MailServers& servers = MailServers::instance();
    servers.addUser("desktop", "secret");
    servers.clearMailbox("desktop");
    servers.addMessage("desktop", fixture("result_base64.eml"));
    const TempDir data, games;
    servers.addMessage("desktop", archiveMail(readFileBytes(writeZip(games.file("player4.zip"),
                                                                     {{"player4.rst", "four"}}))));
    games.mkdir("gamma");
    const std::string typed = games.file("gamma"); // no final "/"
    writeListWithOneGame(data.path(), "desktop", games.path());

    CorvaneProcess corvane(QString::fromStdString(data.path()));
    DesktopSession& desktop = DesktopSession::instance();
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << desktop.windowTitles().join(u'|').toStdString();

    // Select the game's row, open the editor, type the folder into "RST Folder" (the tenth
    // field of the editor's tab order) and confirm.
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("alt+e"));
    const QString editor = desktop.waitForFocusedWindow(QStringLiteral("^Add/Edit TRN Entry$"));
    ASSERT_FALSE(editor.isEmpty()) << desktop.windowTitles().join(u'|').toStdString();
    for (int field = 1; field < 10; ++field)
        desktop.key(QStringLiteral("Tab"));
    desktop.type(QString::fromStdString(typed));
    desktop.screenshot(QStringLiteral("folder-typed"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Add/Edit TRN Entry$")));

    desktop.key(QStringLiteral("alt+c"));
    QTRY_VERIFY_WITH_TIMEOUT(fileExists(typed + "/player4.rst"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(servers.mailboxSize("desktop"), 0, 20000);
    desktop.screenshot(QStringLiteral("checked"));
    EXPECT_EQ(entriesOf(typed), (QStringList{"player3.rst", "player4.rst"}));
    EXPECT_EQ(entriesOf(games.path()), (QStringList{"gamma", "player4.zip"}));
    const mode_t mask = ::umask(0);
    ::umask(mask); // the program inherits the test's umask
    EXPECT_EQ(modeOf(typed + "/player3.rst"), 0666u & ~mask);
    EXPECT_EQ(modeOf(typed + "/player4.rst"), 0666u & ~mask);

    ASSERT_TRUE(corvane.waitUntilIdle(window));
    desktop.key(QStringLiteral("alt+x"));
    ASSERT_TRUE(corvane.waitForExit());
}

// Check pressed twice on a mail kept on the server: the first check files its result, the
// second passes the mail over and says so in the event log.
TEST(CheckOnTheDesktop, KeptMailIsFiledOnceAndTheSecondCheckSaysSo) {
    MailServers& servers = MailServers::instance();
    servers.addUser("kept", "secret");
    servers.clearMailbox("kept");
    servers.addMessage("kept", fixture("result_base64.eml"));
    const TempDir data, games;
    writeListWithOneGame(data.path(), "kept", games.path(), false);
    const std::string result = games.file("player3.rst");
    const std::string log = data.file("log.rtf");

    CorvaneProcess corvane(QString::fromStdString(data.path()));
    DesktopSession& desktop = DesktopSession::instance();
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << desktop.windowTitles().join(u'|').toStdString();

    desktop.key(QStringLiteral("alt+c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileExists(log) && fileExists(result); }, 20000));
    desktop.screenshot(QStringLiteral("first-check"));
    EXPECT_EQ(readFileBytes(log).find("was filed by an earlier check"), std::string::npos);
    ASSERT_TRUE(deleteFile(result) && deleteFile(log));

    desktop.key(QStringLiteral("alt+c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileExists(log); }, 20000));
    desktop.screenshot(QStringLiteral("second-check"));
    EXPECT_NE(readFileBytes(log).find("#1 was filed by an earlier check, not downloaded again"),
              std::string::npos)
        << readFileBytes(log);
    EXPECT_FALSE(fileExists(result)) << "filed a second time";
    EXPECT_EQ(servers.mailboxSize("kept"), 1);
    const QStringList filed =
        QDir(QString::fromStdString(data.file("filed-results"))).entryList(QDir::Files);
    ASSERT_EQ(filed.size(), 1) << filed.join(' ').toStdString();
    EXPECT_TRUE(FiledMessages::isMailboxFileName(filed[0].toStdString()));

    ASSERT_TRUE(corvane.waitUntilIdle(window));
    desktop.key(QStringLiteral("alt+x"));
    ASSERT_TRUE(corvane.waitForExit());
}

// Three games checked at once: the first mailbox answers slowly (a distant server), the
// second server is down, the third answers at once. The failure's boxes come at the
// second game's turn, and the event log holds the games' blocks in list order, whole.
TEST(CheckOnTheDesktop, MailboxesCheckedAtOnceLogInListOrder) {
    MailServers& servers = MailServers::instance();
    for (const char* user : {"slowbox", "fastbox"}) {
        servers.addUser(user, "secret");
        servers.clearMailbox(user);
        servers.addMessage(user, fixture("result_base64.eml"));
    }
    const DelayProxy distant(servers.pop3Port(), 150);
    const TempDir data, games;
    games.mkdir("slow");
    games.mkdir("fast");
    writeList(
        data.path(),
        {{"Slow", "127.0.0.1:" + std::to_string(distant.port()), "slowbox", games.file("slow")},
         {"Down", "127.0.0.1:" + std::to_string(closedPort()), "downbox", games.path()},
         {"Fast", "localhost:" + std::to_string(servers.pop3Port()), "fastbox",
          games.file("fast")}});
    const std::string log = data.file("log.rtf");

    CorvaneProcess corvane(QString::fromStdString(data.path()));
    DesktopSession& desktop = DesktopSession::instance();
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << desktop.windowTitles().join(u'|').toStdString();

    desktop.key(QStringLiteral("alt+c"));
    // "Failed to connect to server ..." and the failure itself, one box after the other.
    const QString box = QStringLiteral("^(Error|[Cc]orvane)$");
    QString previous;
    for (int shownBoxes = 0; shownBoxes < 2; ++shownBoxes) {
        QString shown;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                shown = desktop.waitForFocusedWindow(box, 100);
                return !shown.isEmpty() && shown != previous;
            },
            20000))
            << desktop.windowTitles().join(u'|').toStdString();
        desktop.screenshot(QStringLiteral("concurrent-box"));
        EXPECT_TRUE(fileExists(games.file("fast/player3.rst"))) << "the fast mailbox waited";
        desktop.key(QStringLiteral("Return"));
        previous = shown;
    }
    ASSERT_TRUE(desktop.waitForNoWindow(box));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileExists(log); }, 20000));
    desktop.screenshot(QStringLiteral("concurrent-checked"));
    const std::string text = readFileBytes(log);
    const size_t slow = text.find("Scanning for Slow"), down = text.find("Scanning for Down"),
                 failed = text.find("Connection Failed"), fast = text.find("Scanning for Fast"),
                 slowDone = text.find("scan completed for Slow");
    ASSERT_NE(fast, std::string::npos) << text;
    EXPECT_LT(slow, slowDone);
    EXPECT_LT(slowDone, down);
    EXPECT_LT(down, failed);
    EXPECT_LT(failed, fast);
    EXPECT_TRUE(fileExists(games.file("slow/player3.rst")));
    EXPECT_TRUE(fileExists(games.file("fast/player3.rst")));

    ASSERT_TRUE(corvane.waitUntilIdle(window));
    desktop.key(QStringLiteral("alt+x"));
    ASSERT_TRUE(corvane.waitForExit());
}

// Two games on one mailbox, each with a Subject filter of non-ASCII capitals that the host's
// encoded Subject ("Ergebnisse f\xC3\xBCr Zug 3") matches: the first files the result under
// its decoded name; the second's RST folder is gone (a disk not mounted), and once the
// check is done the window says so in a box, naming the result and the folder.
TEST(CheckOnTheDesktop, EncodedSubjectIsFilteredAndAResultNotStoredIsABox) {
    MailServers& servers = MailServers::instance();
    servers.addUser("umlaut", "secret");
    servers.clearMailbox("umlaut");
    servers.addMessage("umlaut", internationalMail("german"));
    const TempDir data, games;
    games.mkdir("nordmark");
    const std::string filed = games.file("nordmark/");
    const std::string missing = games.file("unmounted/");
    const std::string server = "127.0.0.1:" + std::to_string(servers.pop3Port());
    const std::string filter = "F\xC3\x9CR ZUG"; // FÜR ZUG
    writeList(data.path(), {{"Nordmark", server, "umlaut", filed, false, filter},
                            {"Sudmark", server, "umlaut", missing, false, filter}});

    CorvaneProcess corvane(QString::fromStdString(data.path()));
    DesktopSession& desktop = DesktopSession::instance();
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << desktop.windowTitles().join(u'|').toStdString();

    desktop.key(QStringLiteral("alt+c"));
    const QString box =
        corvane.waitForAccessibleText(QStringLiteral("Cannot store the result"), 20000);
    desktop.screenshot(QStringLiteral("result-not-stored"));
    EXPECT_EQ(box.toStdString(), "Cannot store the result spieler3 \xC3\xA4rger.rst in " + missing +
                                     "\nThe mail stays on the server; the next check tries again.");
    std::string attached; // what the Python mail carries: the bytes 0 to 63
    for (int i = 0; i < 64; ++i)
        attached += char(i);
    EXPECT_EQ(readFileBytes(filed + "spieler3 \xC3\xA4rger.rst"), attached);
    EXPECT_EQ(servers.mailboxSize("umlaut"), 1);

    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(corvane.waitUntilIdle(window));
    EXPECT_NE(readFileBytes(data.file("log.rtf")).find("Found F"), std::string::npos);
    desktop.key(QStringLiteral("alt+x"));
    ASSERT_TRUE(corvane.waitForExit());
}
