// The OAuth2 sign-in as a user meets it: the real program on the test desktop, its send and
// check started from the window against the token-checking mail servers, the browser step
// played by the stand-in opener, and the wait for the browser cancelled with Escape.
#include "app/MainWindow.h"
#include "gamelist/ListFile.h"
#include "platform/FileSystem.h"
#include "support/DesktopGames.h"
#include "support/DesktopSession.h"
#include "support/Fixtures.h"
#include "support/MailServers.h"
#include "support/MainWindowFixture.h"
#include "support/SignInServers.h"
#include "support/StandInOpener.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QToolBar>
#include <QUrlQuery>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

constexpr const char* player = "player@example.org";

DesktopSession& desktop() {
    return DesktopSession::instance();
}

std::string shownTitles() {
    return desktop().windowTitles().join(u'|').toStdString();
}

std::string configFolder() {
    return desktop().environment().value(QStringLiteral("XDG_CONFIG_HOME")).toStdString();
}

// The list of the program's data folder: one game per server field given, each with its
// turn file, its results going to the games' folder; the servers' token sign-in under the
// provider's "corvane-test" client, and the test certificate trusted.
struct SignInDesktop {
    TempDir data;
    TempDir games;
    TempDir tools; // the stand-in browser or opener
    std::string browserRecord = tools.file("browser-runs");

    SignInDesktop() {
        SignInServers::instance(); // before the mail servers start
        MailServers& mail = MailServers::instance();
        mail.addUser(player, "unused password");
        mail.clearMailbox(player);
        mail.clearReceived();
        QFile::remove(QString::fromStdString(configFolder() + "/corvane/oauth2-tokens"));
        QFile file(QString::fromStdString(configFolder() + "/corvane/oauth2.json"));
        EXPECT_TRUE(QDir().mkpath(QString::fromStdString(configFolder() + "/corvane")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QByteArray::fromStdString(SignInServers::instance().providerFile("corvane-test")));
    }

    struct Fields {
        std::string game, smtp, pop3;
    };
    void writeList(const std::vector<Fields>& fields) {
        GameList list;
        for (const Fields& f : fields) {
            const std::int32_t slot =
                list.appendEntry(games.write(f.game + "/player3.trn", "turn of " + f.game));
            list.keepNewEntry();
            GameEntry& entry = list.entries[size_t(slot)];
            entry.game = f.game;
            entry.hostAddress = "host@example.org";
            entry.replyTo = player;
            entry.subject = f.game + " turn";
            entry.smtpServer = f.smtp;
            entry.pop3Server = f.pop3;
            entry.resultFolder = games.file(f.game + "/");
            entry.deleteOnSuccess = true;
        }
        waitForTask(saveListFile(data.file("Corvane.adf"), list));
    }
    GameList readList() const {
        GameList list;
        readListFile(readFileBytes(data.file("Corvane.adf")), list);
        return list;
    }

    QProcessEnvironment environment(const QProcessEnvironment& path) const {
        QProcessEnvironment env = path;
        env.insert(QStringLiteral("CORVANE_CA_FILE"),
                   QString::fromStdString(MailServers::instance().certificatePath()));
        return env;
    }
    QProcessEnvironment withSignInBrowser() const {
        return environment(pathWithSignInBrowser(tools, player, browserRecord));
    }

    static void clickSend(const QString& window) {
        const QPoint at = sendButtonCentre();
        desktop().click(window, at.x(), at.y());
    }
};

std::string url(const char* scheme, const char* mechanism, int port, const char* host = nullptr) {
    return std::string(scheme) + "://player%40example.org;auth=" + mechanism + "@" +
           (host ? host : "127.0.0.1") + ":" + std::to_string(port);
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Every file under the folder, for the search for tokens in clear.
std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> files;
    QDirIterator it(QString::fromStdString(folder), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.push_back(it.next().toStdString());
    return files;
}

} // namespace

// Two games, one on each mechanism for each service (SMTP with STARTTLS and on TLS, POP3 on
// pop3s and with STLS): the first run signs in once in the browser, sends both turns and
// files the result; a restarted program sends and checks again with the stored refresh
// token, the browser never asked. No token reaches a file, the log or the program's output.
TEST(SignInDesktop, SendAndCheckWithBothMechanismsThenARestartNeedsNoBrowser) {
    if (const std::string missing = SignInServers::unavailable(); !missing.empty())
        GTEST_SKIP() << missing;
    SignInDesktop setup;
    MailServers& mail = MailServers::instance();
    SignInServers& provider = SignInServers::instance();
    const size_t grantsBefore = provider.grants().size();
    setup.writeList({{"Alpha", url("smtp", "xoauth2", mail.smtpStartTlsPort()),
                      url("pop3s", "oauthbearer", mail.pop3sPort())},
                     {"Beta", url("smtps", "oauthbearer", mail.smtpsPort()),
                      url("pop3", "xoauth2", mail.pop3Port(), "localhost")}});
    const std::string result = setup.games.file("Alpha/player3.rst");
    const std::string log = setup.data.file("log.rtf");
    std::string output;

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        mail.clearReceived();
        mail.addMessage(player, readFixture("mail/check/result_base64.eml"));
        QFile::remove(QString::fromStdString(result));
        QFile::remove(QString::fromStdString(log));
        if (run == 2) // the turns changed since they were sent
            for (const char* game : {"Alpha", "Beta"}) {
                QFile turn(
                    QString::fromStdString(setup.games.file(game + std::string("/player3.trn"))));
                ASSERT_TRUE(turn.open(QIODevice::ReadWrite));
                ASSERT_TRUE(turn.setFileTime(QDateTime::currentDateTime().addSecs(120),
                                             QFileDevice::FileModificationTime));
            }

        CorvaneProcess corvane(QString::fromStdString(setup.data.path()), {},
                               setup.withSignInBrowser());
        const QString window = corvane.showMainWindow();
        ASSERT_FALSE(window.isEmpty()) << shownTitles();

        SignInDesktop::clickSend(window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return mail.received().size() == 2; }, 30000))
            << shownTitles() << "\n"
            << mail.smtpTranscript();
        desktop().screenshot(QStringLiteral("sent-%1").arg(run));
        for (const auto& received : mail.received()) {
            EXPECT_EQ(received.authUser, player);
            EXPECT_TRUE(received.tls);
        }
        EXPECT_EQ(count(mail.smtpTranscript(), "AUTH XOAUTH2 "), 1) << mail.smtpTranscript();
        EXPECT_EQ(count(mail.smtpTranscript(), "AUTH OAUTHBEARER "), 1) << mail.smtpTranscript();

        desktop().activate(window);
        desktop().key(QStringLiteral("alt+c"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return fileExists(log) && fileExists(result); }, 30000))
            << shownTitles();
        desktop().screenshot(QStringLiteral("checked-%1").arg(run));
        EXPECT_EQ(readFileBytes(result).size(), 64u);
        QTRY_COMPARE_WITH_TIMEOUT(mail.mailboxSize(player), 0, 10000);
        // Both mailboxes were opened, each with its own mechanism.
        const std::string logins = mail.dovecotLogOnceItHolds("method=XOAUTH2");
        EXPECT_THAT(logins, ::testing::HasSubstr("method=OAUTHBEARER"));

        ASSERT_TRUE(corvane.waitUntilIdle(window));
        desktop().key(QStringLiteral("alt+x"));
        ASSERT_TRUE(corvane.waitForExit()) << shownTitles();
        output += corvane.output().toStdString() + corvane.errors().toStdString();
        // One sign-in in the browser, in the first run only.
        EXPECT_EQ(readFileBytes(setup.browserRecord), "signed in\n");
    }
    const std::vector<std::string> grants = provider.grants();
    EXPECT_EQ(std::vector<std::string>(grants.begin() + long(grantsBefore), grants.end()),
              (std::vector<std::string>{"authorization_code", "refresh_token"}));
    for (const GameEntry& entry : setup.readList().entries)
        EXPECT_GT(entry.lastSent, 0) << entry.game;

    // No token the provider issued is in any file the program keeps, nor in what it wrote.
    std::vector<std::string> files = filesUnder(setup.data.path());
    const std::vector<std::string> configFiles = filesUnder(configFolder());
    files.insert(files.end(), configFiles.begin(), configFiles.end());
    EXPECT_THAT(files, ::testing::Contains(::testing::EndsWith("corvane/oauth2-tokens")));
    const std::vector<std::string> tokens = provider.issuedTokens();
    ASSERT_FALSE(tokens.empty());
    for (const std::string& token : tokens) {
        ASSERT_GE(token.size(), 20u);
        EXPECT_EQ(output.find(token), std::string::npos) << "in the output";
        for (const std::string& file : files)
            EXPECT_EQ(readFileBytes(file).find(token), std::string::npos) << file;
    }
}

// While the browser step is open, the send and then the check wait with a message in the
// status bar; Escape asks and cancels the sign-in. Nothing is sent or stamped, the result
// mail stays on the server and nothing is filed. The page opened is the provider's, with a
// PKCE challenge and the loopback redirect.
TEST(SignInDesktop, TheWaitForTheBrowserCanBeCancelledAndChangesNothing) {
    if (const std::string missing = SignInServers::unavailable(); !missing.empty())
        GTEST_SKIP() << missing;
    SignInDesktop setup;
    MailServers& mail = MailServers::instance();
    setup.writeList({{"Gamma", url("smtps", "xoauth2", mail.smtpsPort()),
                      url("pop3s", "xoauth2", mail.pop3sPort())}});
    mail.addMessage(player, readFixture("mail/check/result_base64.eml"));
    const std::string opened = setup.tools.file("opened");
    CorvaneProcess corvane(QString::fromStdString(setup.data.path()), {},
                           setup.environment(pathWithRecordingOpener(setup.tools, opened)));
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << shownTitles();

    const auto cancel = [&](const QString& shot) {
        desktop().screenshot(shot);
        desktop().activate(window);
        desktop().key(QStringLiteral("Escape"));
        ASSERT_FALSE(desktop().waitForFocusedWindow(QStringLiteral("^Confirm$")).isEmpty())
            << shownTitles();
        desktop().key(QStringLiteral("Return")); // Yes
        ASSERT_TRUE(desktop().waitForNoWindow(QStringLiteral("^Confirm$")));
    };
    SignInDesktop::clickSend(window);
    ASSERT_TRUE(waitForFile(opened)) << shownTitles();
    cancel(QStringLiteral("send-waits-for-the-browser"));
    QFile::remove(QString::fromStdString(opened));
    desktop().activate(window);
    desktop().key(QStringLiteral("alt+c"));
    ASSERT_TRUE(waitForFile(opened)) << shownTitles();
    const std::string page = readFileBytes(opened);
    cancel(QStringLiteral("check-waits-for-the-browser"));
    desktop().activate(window);
    desktop().screenshot(QStringLiteral("cancelled"));

    // A cancel is what the user asked for: no error box, and Exit works once it has ended.
    ASSERT_TRUE(corvane.waitUntilIdle(window));
    desktop().key(QStringLiteral("alt+x"));
    ASSERT_TRUE(corvane.waitForExit()) << shownTitles();
    EXPECT_EQ(corvane.exitCode(), 0);
    EXPECT_TRUE(mail.received().empty());
    EXPECT_EQ(mail.mailboxSize(player), 1);
    EXPECT_FALSE(fileExists(setup.games.file("Gamma/player3.rst")));
    const GameList list = setup.readList();
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].lastSent, 0);
    EXPECT_EQ(list.entries[0].issue, 0);

    const QUrl asked(QString::fromStdString(page).trimmed());
    EXPECT_EQ(asked.path(), QStringLiteral("/auth")) << page;
    const QUrlQuery query(asked);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), QStringLiteral("corvane-test"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")),
              QStringLiteral("S256"));
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("code_challenge")).isEmpty());
    EXPECT_TRUE(
        QUrl(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)).host() ==
        QStringLiteral("127.0.0.1"))
        << page;
}
