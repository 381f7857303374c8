// The program's end and its waits on the real desktop: Exit, SIGTERM and a display that goes
// away, each in the middle of a wait, end the real corvane in time with the list file
// written; checks that run in the tray or during a wrapped command go on without the window.
// The mail servers are the real ones (dovecot, the SMTP sink); a server that takes a
// connection and never answers, and a keyring that never answers, stand for hung ones.
#include "gamelist/Keyring.h"
#include "gamelist/ListFile.h"
#include "gamelist/PasswordProtector.h"
#include "platform/FileSystem.h"
#include "support/DesktopGames.h"
#include "support/DesktopSession.h"
#include "support/MailServers.h"
#include "support/ScriptedServer.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/TrayDesktop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The session's end writes the list file and ends the program within this time.
constexpr int sessionEndMs = 10000;

// The entries of the list file on disk now, by game; none when there is no file.
std::map<std::string, GameEntry> listedGames(const Folders& folders) {
    const ListFileContents contents = readListFileAt(folders.listFile());
    std::map<std::string, GameEntry> games;
    for (const std::int32_t s : contents.list.liveSlots())
        games[contents.list.entries[size_t(s)].game] = contents.list.entries[size_t(s)];
    return games;
}

// Sent once by this run: the stamp of an accepted turn.
bool stamped(const GameEntry& entry) {
    return entry.issue == 1 && entry.lastSent > 0;
}

// How often the user has logged in to dovecot so far.
int logins(const std::string& user) {
    return MailServers::instance().logins(user);
}

ino_t inodeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A server on 127.0.0.1 that takes every connection and never says a word, as a mail
// server hung after the connect. Its connections are taken when they are counted (the
// test's thread runs no event loop), and stay open until it goes.
class SilentServer {
public:
    SilentServer() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_socket, 8) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "the silent server cannot listen";
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() {
        for (const int client : m_clients)
            ::close(client);
        ::close(m_socket);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return m_port; }
    int connections() {
        for (int client; (client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            m_clients.push_back(client);
        return int(m_clients.size());
    }

private:
    int m_socket;
    int m_port = 0;
    std::vector<int> m_clients;
};

// Passes every connection to 127.0.0.1:port on to the server at targetPort: a server that
// is there only from the constructor on. It runs in a thread of its own, as the test's
// thread runs no event loop.
class Forwarder : public QThread {
public:
    Forwarder(int port, int targetPort) : m_port(port), m_target(targetPort) {
        start();
        m_ready.acquire();
        EXPECT_TRUE(m_listening) << "cannot listen on port " << port;
    }
    ~Forwarder() override {
        quit();
        wait();
    }

protected:
    void run() override {
        QTcpServer server;
        m_listening = server.listen(QHostAddress::LocalHost, quint16(m_port));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* client = server.nextPendingConnection()) {
                auto* upstream = new QTcpSocket(client);
                QObject::connect(client, &QTcpSocket::readyRead, upstream,
                                 [=] { upstream->write(client->readAll()); });
                QObject::connect(upstream, &QTcpSocket::readyRead, client,
                                 [=] { client->write(upstream->readAll()); });
                QObject::connect(upstream, &QTcpSocket::disconnected, client,
                                 &QTcpSocket::disconnectFromHost);
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                upstream->connectToHost(QHostAddress::LocalHost, quint16(m_target));
            }
        });
        m_ready.release();
        exec();
    }

private:
    int m_port;
    int m_target;
    std::atomic_bool m_listening = false;
    QSemaphore m_ready;
};

// A desktop keyring that never answers (desktop_silent_keyring) on the bus: it owns the
// Secret Service's name, so the program takes it for the session's keyring.
class SilentKeyring {
public:
    explicit SilentKeyring(const PrivateBus& bus) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(bus.environment());
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(CORVANE_SILENT_KEYRING), QStringList());
        EXPECT_TRUE(eventually([&] { return said().contains("ready\n"); }, 10000))
            << m_process.readAllStandardError().toStdString();
    }
    ~SilentKeyring() {
        m_process.kill();
        m_process.waitForFinished();
    }
    // How many calls the program made to it so far.
    qsizetype calls() { return said().count("call "); }

private:
    const QByteArray& said() {
        while (m_process.waitForReadyRead(0)) {
        }
        m_said += m_process.readAllStandardOutput();
        return m_said;
    }

    QProcess m_process;
    QByteArray m_said;
};

// --- Exit while the keyring does not answer ---

enum class WaitEnd { Escape, Sigterm };

class ExitWhileTheKeyringIsSilent : public ::testing::TestWithParam<WaitEnd> {};

// Exit writes the list file, whose password goes into the session's keyring, and that
// keyring never answers. The automatic checks that come due meanwhile wait for the save
// and are dropped with it: no mailbox is opened after Exit. Escape (after the box that
// tells where the password stays), or SIGTERM, ends the wait; the list file is then
// written with the password sealed with the key file, and the program ends.
TEST_P(ExitWhileTheKeyringIsSilent, NoCheckRunsAfterExitAndTheListIsWritten) {
    MailServers& servers = MailServers::instance();
    DesktopSession& desktop = DesktopSession::instance();
    const std::string user = GetParam() == WaitEnd::Escape ? "exitescape" : "exitterm";
    servers.addUser(user, "secret");
    servers.clearMailbox(user);
    const Folders folders;
    folders.chooseAutomaticCheck(5);
    const int minute = 400; // a check every 2 s
    const TempDir games;
    writeList(folders, {{"Kept", games.write("kept/player2.trn", "turn"), games.path() + "kept",
                         user, "secret"}});
    const ino_t written = inodeOf(folders.listFile());
    PrivateBus bus;
    CorvaneProcess corvane(QString::fromStdString(folders.data.path()), {},
                           folders.environment(bus.environment(), minute));
    const QString window = corvane.waitForMainWindow();
    ASSERT_FALSE(window.isEmpty()) << titles();

    // The first automatic check logs in, and its save finds no keyring yet. Right after it,
    // the keyring comes, and Exit is pressed.
    ASSERT_TRUE(eventually([&] { return logins(user) == 1; }, 10000)) << servers.dovecotLog();
    ASSERT_TRUE(eventually([&] { return inodeOf(folders.listFile()) != written; }, 10000));
    SilentKeyring keyring(bus);
    desktop.activate(window);
    desktop.key(QStringLiteral("alt+x"));
    ASSERT_TRUE(eventually([&] { return keyring.calls() > 0; }, 10000))
        << "the save at Exit did not ask the keyring";
    ASSERT_EQ(logins(user), 1) << "a check ran before Exit was taken: the test came too late";
    QFile::remove(QString::fromStdString(folders.listFile()));

    // Two automatic checks come due while the save waits.
    EXPECT_FALSE(eventually([&] { return logins(user) > 1; }, 2 * 5 * minute + 500))
        << "a check opened the mailbox after Exit";
    // The status bar says what the program waits for.
    desktop.screenshot(QStringLiteral("waiting-for-the-keyring"));
    EXPECT_FALSE(corvane.waitForAccessibleText(QStringLiteral("Waiting for the desktop's keyring"))
                     .isEmpty())
        << corvane.accessibleTexts().join(u'|').toStdString();
    EXPECT_FALSE(corvane.waitForExit(0)) << "the program ended during the wait";

    QElapsedTimer ending;
    ending.start();
    if (GetParam() == WaitEnd::Escape) {
        desktop.key(QStringLiteral("Escape"));
        ASSERT_FALSE(desktop.waitForFocusedWindow(QStringLiteral("^Warning$")).isEmpty())
            << titles();
        desktop.screenshot(QStringLiteral("password-stays-sealed"));
        desktop.key(QStringLiteral("Return"));
    } else {
        corvane.terminate();
    }
    ASSERT_TRUE(corvane.waitForExit(sessionEndMs)) << titles();
    EXPECT_FALSE(corvane.crashed()) << corvane.errors().toStdString();
    EXPECT_EQ(corvane.exitCode(), 0);
    EXPECT_LT(ending.elapsed(), sessionEndMs + 1000);
    EXPECT_EQ(logins(user), 1) << "a check opened the mailbox after Exit";

    const auto listed = listedGames(folders);
    ASSERT_EQ(listed.count("Kept"), 1u) << "the list file was not written";
    const std::string sealed = listed.at("Kept").sealedPassword;
    EXPECT_TRUE(PasswordProtector::isProtected(sealed)) << sealed;
    EXPECT_FALSE(Keyring::isReference(sealed));
}

INSTANTIATE_TEST_SUITE_P(, ExitWhileTheKeyringIsSilent,
                         ::testing::Values(WaitEnd::Escape, WaitEnd::Sigterm),
                         [](const auto& info) {
                             return info.param == WaitEnd::Escape ? "ByEscape" : "BySigterm";
                         });

// --- SIGTERM in each kind of wait ---

// One run of the program for a case of SIGTERM: its folders, games, the servers and desktop
// services they use, and what the list file must show afterwards.
struct Session {
    Folders folders;
    TempDir games;
    SilentServer silentServer;
    std::vector<Game> list;
    QProcessEnvironment environment;
    bool onTheTray = false;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<SilentKeyring> keyring;
    std::unique_ptr<CorvaneProcess> corvane;
    QString window;
    std::string dropped;     // deleted before the wait: gone from the list file
    std::string stampedGame; // sent before the wait: stamped in the list file
    DesktopSession& desktop = DesktopSession::instance();
    MailServers& servers = MailServers::instance();

    Game& add(const std::string& name, const std::string& user = "",
              const std::string& password = "") {
        if (!user.empty()) {
            servers.addUser(user, "secret");
            servers.clearMailbox(user);
        }
        list.push_back({name, games.write(name + "/player1.trn", "turn"), games.path() + name, user,
                        password});
        return list.back();
    }
    // The desktop's tray and notification daemon; closing the window keeps the program there.
    void useTheTray() {
        onTheTray = true;
        TrayDesktop::instance().closeAll();
        folders.chooseAutomaticCheck(60); // on, and not due during the case
    }
    // A bus of its own whose keyring never answers.
    void useSilentKeyring() {
        bus = std::make_unique<PrivateBus>();
        keyring = std::make_unique<SilentKeyring>(*bus);
    }
    void removeListFile() const {
        ASSERT_TRUE(QFile::remove(QString::fromStdString(folders.listFile())));
    }
    // Deletes the first row's game (Dropped). With saved, waits until the list file no
    // longer holds it, then removes the file: what is found later was written after.
    void deleteFirst(bool saved = true) {
        desktop.activate(window);
        desktop.key(QStringLiteral("Down"));
        desktop.key(QStringLiteral("alt+d"));
        ASSERT_FALSE(desktop.waitForFocusedWindow(QStringLiteral("^Confirm$")).isEmpty())
            << titles();
        desktop.key(QStringLiteral("alt+y"));
        ASSERT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Confirm$"))) << titles();
        dropped = "Dropped";
        if (!saved)
            return;
        ASSERT_TRUE(eventually([&] { return listedGames(folders).count(dropped) == 0; }));
        ASSERT_TRUE(corvane->waitUntilIdle(window));
        removeListFile();
    }
    // Closes the window to the tray (which writes the list file), then removes the file.
    void closeToTheTray() {
        desktop.activate(window);
        desktop.key(QStringLiteral("alt+F4"));
        ASSERT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Corvane v"))) << titles();
        ASSERT_TRUE(eventually([&] { return fileExists(folders.listFile()); }));
        removeListFile();
    }
    // Picks an entry of the tray icon's menu by its access key.
    void pickInTheTrayMenu(const char* accessKey) {
        ASSERT_TRUE(TrayDesktop::instance().openIconMenu(corvane->processId())) << titles();
        desktop.key(QLatin1String(accessKey));
    }
    // Waits for the notification shown, and returns its summary.
    QString notification() const {
        TrayDesktop& tray = TrayDesktop::instance();
        EXPECT_TRUE(tray.waitForShown(1)) << titles();
        desktop.screenshot(QStringLiteral("notification"));
        tray.closeAll();
        return tray.history().value(0).section(u'|', 0, 0);
    }
};

struct WaitCase {
    const char* name;
    // The games and desktop services, before the program starts.
    std::function<void(Session&)> prepare;
    // Brings the program into its wait.
    std::function<void(Session&)> enterWait;
};

const WaitCase waitCases[] = {
    // A check from the tray asks for a password: the question waits for the window.
    {"QuestionOfATrayCheck",
     [](Session& s) {
         s.useTheTray();
         s.add("Dropped");
         s.add("Asking", "asking");
     },
     [](Session& s) {
         s.deleteFirst();
         s.closeToTheTray();
         s.pickInTheTrayMenu("c"); // Check now
         EXPECT_EQ(s.notification().toStdString(), "Corvane is waiting for your answer");
         EXPECT_TRUE(s.desktop.waitForNoWindow(QStringLiteral("password"), 0)) << titles();
     }},
    {"PasswordPrompt",
     [](Session& s) {
         s.add("Dropped");
         s.add("Asking", "asking");
     },
     [](Session& s) {
         s.deleteFirst();
         s.desktop.key(QStringLiteral("alt+c"));
         ASSERT_FALSE(
             s.desktop.waitForFocusedWindow(QStringLiteral("^Enter POP3 password$")).isEmpty())
             << titles();
     }},
    {"EntryEditor",
     [](Session& s) {
         s.add("Dropped");
         s.add("Kept");
     },
     [](Session& s) {
         s.deleteFirst();
         s.desktop.key(QStringLiteral("Down"));
         s.desktop.key(QStringLiteral("alt+e"));
         ASSERT_FALSE(
             s.desktop.waitForFocusedWindow(QStringLiteral("^Add/Edit TRN Entry$")).isEmpty())
             << titles();
     }},
    // The save after Delete moves the other game's password into a keyring that never
    // answers: the file on disk still holds the deleted game.
    {"KeyringThatNeverAnswers",
     [](Session& s) {
         s.useSilentKeyring();
         s.add("Dropped");
         s.add("Kept", "keptkeyring", "secret");
     },
     [](Session& s) {
         s.deleteFirst(false);
         ASSERT_TRUE(eventually([&] { return s.keyring->calls() > 0; }, 10000));
         EXPECT_EQ(listedGames(s.folders).count("Dropped"), 1u);
     }},
    // Errors of checks in the tray are held back; opening the window shows them.
    {"ErrorBoxHeldBackFromTheTray",
     [](Session& s) {
         s.useTheTray();
         s.add("Dropped");
         s.add("Unreachable", "unreachable", "secret").pop3Port = closedPort();
     },
     [](Session& s) {
         s.deleteFirst();
         s.closeToTheTray();
         for (int check = 0; check < 2; ++check) {
             s.pickInTheTrayMenu("c"); // Check now
             EXPECT_TRUE(s.notification().startsWith(QLatin1String("Check failed")));
         }
         s.pickInTheTrayMenu("h"); // Show Corvane
         ASSERT_FALSE(s.desktop.waitForFocusedWindow(QStringLiteral("^Error$")).isEmpty())
             << titles();
     }},
    // The first turn's mail is accepted, the second's server never answers.
    {"SendToAServerThatNeverAnswers",
     [](Session& s) {
         s.add("Sent").pending = true;
         Game& stalled = s.add("Stalled");
         stalled.pending = true;
         stalled.smtpPort = s.silentServer.port();
     },
     [](Session& s) {
         clickSend(*s.corvane, s.desktop, s.window);
         ASSERT_TRUE(eventually([&] { return s.servers.received().size() == 1; })) << titles();
         ASSERT_TRUE(eventually([&] { return s.silentServer.connections() == 1; }));
         // The first turn's stamp is written once its mail was accepted, whether or not
         // the second send has reached its server by then.
         ASSERT_TRUE(eventually([&] { return stamped(listedGames(s.folders)["Sent"]); }));
         s.stampedGame = "Sent";
         s.removeListFile();
     }},
};

class SigtermInAWait : public ::testing::TestWithParam<WaitCase> {};

// SIGTERM, as the system sends it when the session ends, ends the program in every kind of
// wait within ten seconds, the list file written with every entry and the change made
// before the wait.
TEST_P(SigtermInAWait, EndsInTimeWithTheListWritten) {
    const WaitCase& c = GetParam();
    Session s;
    s.servers.clearReceived();
    c.prepare(s);
    if (s.onTheTray) {
        s.environment = s.folders.environment(TrayDesktop::instance().environment());
    } else {
        if (!s.bus)
            s.bus = std::make_unique<PrivateBus>();
        s.environment = s.folders.environment(s.bus->environment());
    }
    writeList(s.folders, s.list);
    s.corvane = std::make_unique<CorvaneProcess>(QString::fromStdString(s.folders.data.path()),
                                                 QStringList(), s.environment);
    s.window = s.corvane->waitForMainWindow();
    ASSERT_FALSE(s.window.isEmpty()) << titles();
    ASSERT_TRUE(s.corvane->waitUntilIdle(s.window)); // the list is loaded

    c.enterWait(s);
    if (HasFatalFailure())
        return;
    s.desktop.screenshot(QStringLiteral("waiting"));

    QElapsedTimer ending;
    ending.start();
    s.corvane->terminate();
    const bool ended = s.corvane->waitForExit(sessionEndMs);
    if (!ended)
        s.desktop.screenshot(QStringLiteral("not-ended"));
    ASSERT_TRUE(ended) << titles();
    EXPECT_FALSE(s.corvane->crashed()) << s.corvane->errors().toStdString();
    EXPECT_EQ(s.corvane->exitCode(), 0);
    EXPECT_LT(ending.elapsed(), sessionEndMs);

    const auto listed = listedGames(s.folders);
    ASSERT_FALSE(listed.empty()) << "no list file written";
    for (const Game& game : s.list) {
        if (game.name == s.dropped) {
            EXPECT_EQ(listed.count(game.name), 0u) << game.name << " came back";
            continue;
        }
        ASSERT_EQ(listed.count(game.name), 1u) << game.name << " is missing";
        EXPECT_EQ(stamped(listed.at(game.name)), game.name == s.stampedGame) << game.name;
    }
}

INSTANTIATE_TEST_SUITE_P(, SigtermInAWait, ::testing::ValuesIn(waitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The display gone during a send ---

// The display goes away (the X server ends) while the third of three turns is being sent:
// the program ends, and the list file holds the stamps of the two turns sent before, each
// kept as soon as its mail was accepted, and not the third's. The test has a desktop of
// its own, as the binary's other tests go on on the shared one.
TEST(DisplayGone, DuringASendTheTurnsSentBeforeStayStamped) {
    MailServers& servers = MailServers::instance();
    servers.clearReceived();
    SilentServer silentSmtp;
    const Folders folders;
    const TempDir games;
    writeList(folders, {{"First", games.write("first/player1.trn", "turn"), "", "", "", true},
                        {"Second", games.write("second/player2.trn", "turn"), "", "", "", true},
                        {"Third", games.write("third/player3.trn", "turn"), "", "", "", true,
                         silentSmtp.port()}});
    const std::unique_ptr<DesktopSession> desktop = DesktopSession::startAnother();
    CorvaneProcess corvane(*desktop, QString::fromStdString(folders.data.path()), {},
                           folders.environment());
    const QString window = corvane.waitForMainWindow();
    ASSERT_FALSE(window.isEmpty()) << titles(*desktop);
    clickSend(corvane, *desktop, window);
    ASSERT_TRUE(eventually([&] { return servers.received().size() == 2; }))
        << servers.received().size();
    ASSERT_TRUE(eventually([&] { return silentSmtp.connections() == 1; }));
    desktop->screenshot(QStringLiteral("sending-the-third"));

    desktop->killDisplay();
    ASSERT_TRUE(corvane.waitForExit(sessionEndMs)) << "the program outlived its display";
    const auto listed = listedGames(folders);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(stamped(listed.at("First")));
    EXPECT_TRUE(stamped(listed.at("Second")));
    EXPECT_EQ(listed.at("Third").issue, 0);
    EXPECT_EQ(listed.at("Third").lastSent, 0);
}

// --- Checks without the window ---

// What a check in the tray starts from: a user's mailbox on the local dovecot holding only
// one mail, no notification shown, the program's folders with the automatic check on, and
// a folder for the games.
class CheckInTheTray : public ::testing::Test {
protected:
    void mailboxHolding(const std::string& user, const std::string& mail) {
        servers.addUser(user, "secret");
        servers.clearMailbox(user);
        servers.addMessage(user, mail);
        tray.closeAll();
        folders.chooseAutomaticCheck(5);
    }
    // A check every 2 s (a minute of 400 ms): the window goes to the tray before the first.
    void closeToTheTray(const CorvaneProcess& corvane) {
        const QString window = corvane.waitForMainWindow();
        ASSERT_FALSE(window.isEmpty()) << titles();
        desktop.activate(window);
        desktop.key(QStringLiteral("alt+F4"));
        ASSERT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Corvane v")));
    }
    TrayDesktop& tray = TrayDesktop::instance();
    MailServers& servers = MailServers::instance();
    DesktopSession& desktop = DesktopSession::instance();
    Folders folders;
    TempDir games;
};

// The window closed to the tray, the automatic check finds nothing listening at the game's
// POP3 server: no box shows, a notification names the game and the failure, and the next
// checks go on. Once the server is there, a check files the result with the window never
// opened.
TEST_F(CheckInTheTray, FailureIsToldAndLaterChecksFileOnceTheServerIsThere) {
    mailboxHolding("traygame", resultMail("Tray Game", "player4.rst"));
    const int port = freePort(); // nothing listens there yet
    const std::string rst = games.path() + "tray";
    writeList(folders, {{"Tray Game", games.write("tray/player4.trn", "turn"), rst, "traygame",
                         "secret", false, 0, port}});

    CorvaneProcess corvane(QString::fromStdString(folders.data.path()), {},
                           folders.environment(tray.environment(), 400));
    ASSERT_NO_FATAL_FAILURE(closeToTheTray(corvane));

    const QString failed = QStringLiteral("Check failed for Tray Game: Failed to connect to "
                                          "server 127.0.0.1:%1|")
                               .arg(port);
    ASSERT_TRUE(tray.waitForShown(1)) << titles();
    desktop.screenshot(QStringLiteral("check-failed"));
    tray.closeAll();
    EXPECT_EQ(tray.history().value(0).toStdString(), failed.toStdString());
    ASSERT_TRUE(tray.waitForShown(1)) << "no check after the failed one";
    tray.closeAll();
    EXPECT_EQ(tray.history().value(0).toStdString(), failed.toStdString());
    EXPECT_TRUE(corvane.waitForMainWindow(0).isEmpty()) << titles();
    EXPECT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Error$"), 0)) << titles();

    const Forwarder server(port, servers.pop3Port());
    ASSERT_TRUE(eventually([&] { return fileExists(rst + "/player4.rst"); })) << titles();
    EXPECT_TRUE(corvane.waitForMainWindow(0).isEmpty()) << titles();
    EXPECT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Error$"), 0)) << titles();

    corvane.terminate();
    EXPECT_TRUE(corvane.waitForExit(sessionEndMs)) << titles();
}

// The window closed to the tray, the automatic check meets a result its RST folder cannot
// take (a disk not mounted): a notification names the game, the result and the folder, and
// the box waits for the window. The mail stays, and once the folder is there a later check
// files it.
TEST_F(CheckInTheTray, ResultThatCannotBeStoredIsToldAndFiledOnceTheFolderIsThere) {
    mailboxHolding("traystore", resultMail("Tray Store", "player5.rst"));
    const std::string rst = games.path() + "unmounted/";
    writeList(folders,
              {{"Tray Store", games.write("player5.trn", "turn"), rst, "traystore", "secret"}});

    CorvaneProcess corvane(QString::fromStdString(folders.data.path()), {},
                           folders.environment(tray.environment(), 400));
    ASSERT_NO_FATAL_FAILURE(closeToTheTray(corvane));

    ASSERT_TRUE(tray.waitForShown(1)) << titles();
    desktop.screenshot(QStringLiteral("not-stored"));
    tray.closeAll();
    const std::string told = tray.history().value(0).toStdString();
    EXPECT_TRUE(told.starts_with("Check failed for Tray Store: Cannot store the result "
                                 "player5.rst in " +
                                 rst))
        << told;
    EXPECT_TRUE(corvane.waitForMainWindow(0).isEmpty()) << titles();
    EXPECT_EQ(servers.mailboxSize("traystore"), 1);

    games.mkdir("unmounted");
    ASSERT_TRUE(eventually([&] { return fileExists(rst + "player5.rst"); })) << titles();
    EXPECT_TRUE(eventually([&] { return servers.mailboxSize("traystore") == 0; }));

    corvane.terminate();
    EXPECT_TRUE(corvane.waitForExit(sessionEndMs)) << titles();
}

// The wrapper mode runs a command (a game's client) that lasts until the test ends it, or
// 30 seconds: the automatic check runs meanwhile and files a result mail that comes during
// the command before it ends. With no turn pending afterwards the program ends by itself.
TEST(CheckDuringAWrappedCommand, ResultIsFiledWhileTheCommandRuns) {
    MailServers& servers = MailServers::instance();
    servers.addUser("wrapped", "secret");
    servers.clearMailbox("wrapped");
    const Folders folders;
    folders.chooseAutomaticCheck(5);
    const TempDir games, tools;
    const std::string rst = games.path() + "wrapped";
    writeList(folders,
              {{"Wrapped", games.write("wrapped/player6.trn", "turn"), rst, "wrapped", "secret"}});
    const std::string started = tools.file("started"), stop = tools.file("stop"),
                      ended = tools.file("ended");
    const QString script = QStringLiteral(
        ": > \"$1\"; i=0; while [ ! -e \"$2\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); "
        "done; : > \"$3\"");

    CorvaneProcess corvane(QString::fromStdString(folders.data.path()),
                           {QStringLiteral("sh"), QStringLiteral("-c"), script,
                            QStringLiteral("sh"), QString::fromStdString(started),
                            QString::fromStdString(stop), QString::fromStdString(ended)},
                           folders.environment());
    ASSERT_TRUE(eventually([&] { return fileExists(started); }, 15000)) << titles();
    servers.addMessage("wrapped", resultMail("Wrapped", "player6.rst"));
    ASSERT_TRUE(eventually([&] { return fileExists(rst + "/player6.rst"); })) << titles();
    EXPECT_FALSE(fileExists(ended)) << "the command ended first";
    DesktopSession::instance().screenshot(QStringLiteral("filed-during-the-command"));

    tools.write("stop", "");
    EXPECT_TRUE(eventually([&] { return fileExists(ended); }, 10000));
    EXPECT_TRUE(corvane.waitForExit(sessionEndMs)) << titles();
}

// SIGTERM while the wrapped command runs ends Corvane in time with its list file written;
// the command (the player's game) runs on to its own end.
TEST(SigtermDuringAWrappedCommand, EndsCorvaneAndTheCommandRunsOn) {
    const Folders folders;
    folders.chooseAutomaticCheck(5);
    const TempDir games, tools;
    writeList(folders, {{"Playing", games.write("playing/player2.trn", "turn"), "", "", ""}});
    const std::string started = tools.file("started"), stop = tools.file("stop"),
                      ended = tools.file("ended");
    const QString script = QStringLiteral(
        ": > \"$1\"; i=0; while [ ! -e \"$2\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); "
        "done; : > \"$3\"");
    CorvaneProcess corvane(QString::fromStdString(folders.data.path()),
                           {QStringLiteral("sh"), QStringLiteral("-c"), script,
                            QStringLiteral("sh"), QString::fromStdString(started),
                            QString::fromStdString(stop), QString::fromStdString(ended)},
                           folders.environment());
    ASSERT_TRUE(eventually([&] { return fileExists(started); }, 15000)) << titles();
    ASSERT_TRUE(::unlink(folders.listFile().c_str()) == 0);

    corvane.terminate();
    ASSERT_TRUE(corvane.waitForExit(sessionEndMs)) << titles();
    EXPECT_EQ(corvane.exitCode(), 0);
    EXPECT_EQ(listedGames(folders).count("Playing"), 1u) << "the list file was not written";
    EXPECT_FALSE(fileExists(ended)) << "the command ended with Corvane";

    tools.write("stop", "");
    EXPECT_TRUE(eventually([&] { return fileExists(ended); }, 10000)) << "the command was lost";
}

} // namespace
