// The Send command against the SMTP sink and dovecot, and its button on the main window.
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "gamelist/GameList.h"
#include "gamelist/ListFile.h"
#include "gamelist/PasswordProtector.h"
#include "mail/MailError.h"
#include "mail/MailReporting.h"
#include "mail/Pop3Client.h"
#include "mail/ResultExtraction.h"
#include "mail/SendCommand.h"
#include "mail/SmtpClient.h"
#include "platform/FileSystem.h"
#include "support/DesktopGames.h"
#include "support/DesktopSession.h"
#include "support/MailServers.h"
#include "support/MainWindowFixture.h"
#include "support/RecordingReport.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QHostInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QToolBar>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

// A game list, the two clients wired to the handlers, and the servers.
struct SendFixture {
    // The servers are shared by the tests of this process, so the constructor clears the mail
    // received before; the list, the report and the clients are new in each fixture.
    MailServers& servers = MailServers::instance();
    TempDir dir;
    GameList list;
    RecordingReport ui;
    SmtpClient smtp;
    Pop3Client pop3;
    // Takes ui and both clients, so it stands after them: members are built in the order of their
    // declaration and destroyed in reverse.
    MailReporting reporting{ui, smtp, pop3};

    SendFixture() {
        servers.clearReceived();
        smtp.port = servers.smtpPort();
        pop3.port = servers.pop3Port();
        // Only the SMTP client gets this resolver; pop3 keeps its own, and the entries here name
        // their POP3 server by a numeric address.
        smtp.network.resolver = std::make_shared<StaticResolver>();
    }

    // A waiting entry whose turn file holds its game's name.
    GameEntry& add(const std::string& game) {
        // A folder for each game lets the turn files of several entries share the name player3.trn
        // without overwriting each other.
        const std::string trn = dir.write(game + "/player3.trn", "turn of " + game);
        const int s = list.appendEntry(trn);
        list.keepNewEntry();
        GameEntry& e = list.entries[size_t(s)];
        // Drops whatever appendEntry() filled in, so an entry starts from known values: lastSent
        // is 0, which makes the turn file count as newer, and there is no POP3 server or
        // hostFileName unless the test sets one.
        e = GameEntry{};
        e.turnFile = trn;
        e.game = game;
        e.smtpServer = "127.0.0.1";
        e.smtpUser = "player-pc";
        e.hostAddress = "host@example.org";
        e.replyTo = "player@example.org";
        e.subject = game + " turn";
        e.issue = 7;
        return e;
    }

    std::string run() {
        try {
            waitForTask(SendCommand(list, ui, smtp, pop3).run());
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
};

// Ten is the length of filename=" with its quote. In a text that starts with filename="host.trn"
// the match is at 0 and the closing quote at 18, so substr(10, 18 - 0 - 10) gives host.trn.
// Without a match the result is empty; only the first attachment is looked at.
std::string attachedName(const std::string& raw) {
    const size_t at = raw.find("filename=\"");
    return at == std::string::npos ? "" : raw.substr(at + 10, raw.find('"', at + 10) - at - 10);
}

} // namespace

// Six entries are added and two are mailed, slots 0 and 5. The four between have one reason each
// to be passed over: no host address, no turn file, a removed slot, a file not newer than its last
// send. None of them may end the command.
TEST(Send, MailsWaitingTurnsInSlotOrderAndStampsThem) {
    SendFixture f;
    f.servers.addUser("sender", "secret");
    GameEntry& a = f.add("Game 12");
    a.hostFileName = "player3.dat";
    a.pop3Server = "127.0.0.1";
    a.pop3User = "sender";
    // Stored sealed, as a loaded list holds it: the send opens it for the login.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(f.dir.file("config")));
    // Runs also when an ASSERT leaves the test early, so the variable does not reach later tests.
    // It stays set through f.run(), which opens the password sealed below.
    const auto restoreConfig = qScopeGuard([] { qunsetenv("XDG_CONFIG_HOME"); });
    a.sealedPassword = PasswordProtector().protect("secret");
    f.add("NoHost").hostAddress.clear();
    f.add("Gone").turnFile = f.dir.file("missing.trn");
    f.add("Deleted");
    // Removing leaves the slot in place and later entries do not move into it: Same lands in slot
    // 4 and Older in slot 5, as the index checks below expect.
    f.list.removeEntry(3);
    GameEntry& same = f.add("Same");
    same.lastSent = *fileAge(same.turnFile); // not newer than its last send
    GameEntry& older = f.add("Older");
    // Serial times count days, so 2.0 / 86400 is two seconds.
    older.lastSent = *fileAge(older.turnFile) - 2.0 / 86400; // written again after the send

    // The stamp is taken somewhere inside run(), so two clock readings bracket it instead of an
    // exact value.
    const SerialDateTime before = serialNow();
    EXPECT_EQ(f.run(), "");
    const SerialDateTime after = serialNow();

    const auto mails = f.servers.received();
    ASSERT_EQ(mails.size(), 2u);
    // The subject carries the issue number from before the send; the entry moves from 7 to 8
    // afterwards.
    EXPECT_NE(mails[0].raw.find("Subject: Game 12 turn issue 7\r\n"), std::string::npos);
    EXPECT_NE(mails[0].raw.find("\r\nTRN Update file for Game 12\r\n"
                                "Delivered via the Corvane v1.31 by ZARNO\r\n"),
              std::string::npos);
    EXPECT_EQ(attachedName(mails[0].raw), "player3.trn");
    EXPECT_EQ(mails[0].helo, "player-pc");
    // This entry has no hostFileName, so the attachment keeps the turn file's own name; the first
    // mail's name comes from player3.dat with the extension changed to trn.
    EXPECT_EQ(attachedName(mails[1].raw), "player3.trn");
    EXPECT_NE(mails[1].raw.find("Subject: Older turn issue 7\r\n"), std::string::npos);

    const GameEntry& sent = f.list.entries[0];
    EXPECT_EQ(sent.issue, 8);
    EXPECT_GE(sent.lastSent, before);
    EXPECT_LE(sent.lastSent, after);
    EXPECT_EQ(f.list.entries[5].issue, 8);
    // Slot 3 is left out because its entry was removed.
    for (int s : {1, 2, 4}) {
        EXPECT_EQ(f.list.entries[size_t(s)].issue, 7) << s;
    }
    EXPECT_EQ(f.list.entries[4].lastSent, *fileAge(f.list.entries[4].turnFile));
    // The renamed copy went to a private folder, not the current one.
    EXPECT_FALSE(fileExists(QDir::currentPath().toStdString() + "/player3.trn"));

    // The whole list is matched, so a skipped entry may not leave an activity line either.
    EXPECT_THAT(f.ui.only("activity: "),
                ElementsAre("Sending " + f.list.entries[0].turnFile, "Sending " + older.turnFile));
    // The POP3 login first, then the mail, each connection closed.
    const auto panels = f.ui.only("panel: ");
    ASSERT_GE(panels.size(), 6u);
    // Only the POP3 login and the first mail are compared; what the second mail adds comes after
    // these six lines.
    EXPECT_THAT(std::vector<std::string>(panels.begin(), panels.begin() + 6),
                ElementsAre("Connected", "Disconnected", "Connected",
                            ::testing::StartsWith("Sending "), "Transfer succeeded",
                            "Disconnected"));
    EXPECT_NE(f.servers.dovecotLog().find("Login: user=<sender>"), std::string::npos);
    EXPECT_EQ(f.ui.timeline.back(), "entries changed");
}

// The login before sending is a POP3 one: an IMAP mailbox in the POP3 field has none, and
// its server (here one where nothing listens) is not reached.
TEST(Send, AnImapMailboxHasNoLoginBeforeSending) {
    SendFixture f;
    GameEntry& e = f.add("Game 12");
    e.pop3Server = "imaps://127.0.0.1:" + std::to_string(closedPort());
    e.pop3User = "sender";
    e.password = "secret";
    EXPECT_EQ(f.run(), "");
    EXPECT_EQ(f.servers.received().size(), 1u);
}

// A turn that fails is told and stays pending; the turns after it go all the same.
TEST(Send, AFailureEndsThatTurnOnly) {
    SendFixture f;
    f.add("One");
    f.add("Two").smtpServer = "nowhere.test";
    f.add("Three");
    EXPECT_EQ(f.run(), "Null Remote Address");
    EXPECT_EQ(f.servers.received().size(), 2u);
    for (int s : {0, 2}) {
        EXPECT_EQ(f.list.entries[size_t(s)].issue, 8) << s;
        EXPECT_NE(f.list.entries[size_t(s)].lastSent, 0) << s;
    }
    EXPECT_EQ(f.list.entries[1].issue, 7);
    EXPECT_EQ(f.list.entries[1].lastSent, 0);
    EXPECT_EQ(f.ui.timeline.back(), "entries changed");
}

// A server that allows one POP3 login a minute (LOGIN-DELAY 60; the script refuses a
// second connection): two games on one mailbox log in once before their turns go.
TEST(Send, OneLoginBeforeSendingPerMailbox) {
    SendFixture f;
    ScriptedServer pop3({"S: +OK ready", "C: CAPA", "S: +OK", "S: LOGIN-DELAY 60", "S: .",
                         "C: USER player", "S: +OK", "C: PASS secret", "S: +OK", "C: STAT",
                         "S: +OK 0 0", "C: QUIT", "S: +OK bye", "CLOSE"});
    f.pop3.port = pop3.port();
    for (const char* game : {"One", "Two"}) {
        GameEntry& e = f.add(game);
        e.pop3Server = "127.0.0.1";
        e.pop3User = "player";
        e.password = "secret";
    }
    EXPECT_EQ(f.run(), "");
    EXPECT_TRUE(pop3.consumed()) << pop3.mismatch();
    EXPECT_EQ(f.servers.received().size(), 2u);
    EXPECT_EQ(f.list.entries[1].issue, 8);
}

// Each accepted turn is stamped and the list kept before the next turn connects, so a
// crash or logout later cannot send it twice; a list that cannot be kept ends the send.
TEST(Send, ListIsKeptAfterEachAcceptedTurn) {
    SendFixture f;
    for (const char* game : {"One", "Two", "Three"})
        f.add(game);
    // What the list held, and what the server had taken, each time it was kept.
    std::vector<std::vector<int>> issuesWhenKept;
    std::vector<size_t> mailsWhenKept;
    f.ui.onKeepList = [&] {
        issuesWhenKept.push_back(
            {f.list.entries[0].issue, f.list.entries[1].issue, f.list.entries[2].issue});
        mailsWhenKept.push_back(f.servers.received().size());
    };
    EXPECT_EQ(f.run(), "");
    std::vector<std::string> steps; // the timeline without the progress of the data
    for (const std::string& entry : f.ui.timeline)
        if (!entry.starts_with("panel: Sending "))
            steps.push_back(entry);
    std::vector<std::string> expected;
    for (int s : {0, 1, 2})
        expected.insert(expected.end(), {"activity: Sending " + f.list.entries[size_t(s)].turnFile,
                                         "panel: Connected", "panel: Transfer succeeded",
                                         "panel: Disconnected", "list kept"});
    expected.push_back("entries changed");
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(issuesWhenKept, (std::vector<std::vector<int>>{{8, 7, 7}, {8, 8, 7}, {8, 8, 8}}));
    EXPECT_THAT(mailsWhenKept, ElementsAre(1u, 2u, 3u));

    // The first turn went out, but its stamp could not be kept: the send ends there with
    // the save's failure, and the turns after it are not sent.
    SendFixture failing;
    for (const char* game : {"One", "Two", "Three"})
        failing.add(game);
    failing.ui.onKeepList = [] { throw std::runtime_error("Cannot create file x"); };
    EXPECT_EQ(failing.run(), "Cannot create file x");
    EXPECT_EQ(failing.servers.received().size(), 1u);
    EXPECT_EQ(failing.ui.listsKept, 1);
    EXPECT_EQ(failing.list.entries[0].issue, 8);
    EXPECT_NE(failing.list.entries[0].lastSent, 0);
    for (int s : {1, 2}) {
        EXPECT_EQ(failing.list.entries[size_t(s)].issue, 7) << s;
        EXPECT_EQ(failing.list.entries[size_t(s)].lastSent, 0) << s;
    }
    EXPECT_THAT(failing.ui.only("activity: "),
                ElementsAre("Sending " + failing.list.entries[0].turnFile));
    EXPECT_EQ(failing.ui.timeline.back(), "entries changed");
}

TEST(Send, FailuresBeforeTheMail) {
    struct Case {
        const char* name;
        // Spoils one thing in an otherwise valid entry. It gets the fixture too, for the case that
        // needs a path in the temporary folder.
        std::function<void(SendFixture&, GameEntry&)> setup;
        std::string failure;
    } cases[] = {
        {"POP3 password without user",
         [](SendFixture&, GameEntry& e) {
             e.pop3Server = "127.0.0.1";
             e.password = "secret";
         },
         "Authentication failed"},
        {"copy into a folder that does not exist",
         [](SendFixture& f, GameEntry& e) { e.hostFileName = f.dir.file("no/such/folder/turn"); },
         "Cannot copy "},
        {"no sender", [](SendFixture&, GameEntry& e) { e.replyTo.clear(); }, "Incomplete Header"},
    };
    for (const Case& k : cases) {
        // A new fixture for each case also clears the received mail, so an empty received() speaks
        // for this case alone. e refers into f.list and shows the entry as the command left it.
        SendFixture f;
        GameEntry& e = f.add("Game");
        k.setup(f, e);
        // A prefix match leaves room for details after the fixed text, as after "Cannot copy ".
        EXPECT_THAT(f.run(), ::testing::StartsWith(k.failure)) << k.name;
        EXPECT_TRUE(f.servers.received().empty()) << k.name;
        EXPECT_EQ(e.issue, 7) << k.name;
        // These failures leave as exceptions only; no handler shows a box of its own first, unlike
        // for a refused connection.
        EXPECT_THAT(f.ui.only("box: "), ElementsAre()) << k.name;
    }
}

// An empty userId greets with the machine's name: "HELO " alone is refused by every
// server (the sink answers it with 501), which failed every send.
TEST(Send, EmptyUserIdGreetsWithTheMachinesName) {
    SendFixture f;
    f.add("Game").smtpUser.clear();
    EXPECT_EQ(f.run(), "");
    const auto mails = f.servers.received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].helo, machineHelloName(QHostInfo::localHostName().toStdString(),
                                              QHostInfo::localDomainName().toStdString(),
                                              QHostAddress(QHostAddress::LocalHost)));
    EXPECT_THAT(f.ui.only("box: "), ElementsAre());
}

// An address that would let other text follow it inside MAIL FROM:<...> or RCPT TO:<...>
// ends the send before any server is reached: not even the POP3 login before it (here on
// a port where nothing listens, so a login tried would fail differently).
TEST(Send, UnusableAddressesFailBeforeAnyServerIsReached) {
    const struct {
        std::string hostEmail;
        std::string replyTo;
        std::string failure;
    } cases[] = {
        {"host@example.org> NOTIFY=NEVER", "player@example.org",
         "The address \"host@example.org> NOTIFY=NEVER\" in Host Email cannot be used: it "
         "holds \"<\" or \">\", so nothing was sent"},
        {"host@example.org", "player @example.org",
         "The address \"player @example.org\" in Reply to cannot be used: it holds a blank, so "
         "nothing was sent"},
        {"<host@example.org>", "player@example.org",
         "The address \"<host@example.org>\" in Host Email cannot be used: it holds \"<\" or "
         "\">\", so nothing was sent"},
    };
    for (const auto& k : cases) {
        SendFixture f;
        f.pop3.port = closedPort();
        GameEntry& e = f.add("Game");
        e.hostAddress = k.hostEmail;
        e.replyTo = k.replyTo;
        e.pop3Server = "127.0.0.1";
        e.pop3User = "player";
        e.password = "secret";
        EXPECT_EQ(f.run(), k.failure);
        EXPECT_THAT(f.ui.only("box: "), ElementsAre());
        EXPECT_THAT(f.ui.only("panel: "), ElementsAre());
        EXPECT_EQ(f.servers.smtpTranscript(), "");
        EXPECT_EQ(e.issue, 7);
    }

    // Forwarding to an ally checks the ally's address the same way; the check logs it and
    // goes on.
    SendFixture f;
    GameEntry entry;
    entry.game = "Game 12";
    entry.smtpServer = "127.0.0.1";
    entry.replyTo = "player@example.org";
    waitForTask(
        ResultExtraction(f.ui, f.list, f.smtp)
            .forwardToAlly(entry, "ally@example.org> SIZE=1", f.dir.write("player3.rst", "r")));
    EXPECT_TRUE(f.ui.logged("  Cannot forward player3.rst to ALLY ally@example.org> SIZE=1: The "
                            "address \"ally@example.org> SIZE=1\" in Ally cannot be used: it "
                            "holds \"<\" or \">\", so nothing was sent"));
    EXPECT_EQ(f.servers.smtpTranscript(), "");
}

TEST(Send, HostFileNamesTheCopy) {
    const std::pair<std::string, std::string> names[] = {{"player3.dat", "player3.trn"},
                                                         {"turn", "turn.trn"},
                                                         {"dir.v2/turn", "dir.v2/turn.trn"},
                                                         {"/x/a.b.c", "/x/a.b.trn"}};
    for (const auto& [hostFile, copy] : names)
        EXPECT_EQ(hostFileCopyName(hostFile), copy) << hostFile;

    // A hostFileName with a folder puts the copy there, replacing an older copy.
    SendFixture f;
    GameEntry& e = f.add("Game");
    // Writing the older copy also creates the folder "out", which the send needs: a folder that
    // does not exist ends it with "Cannot copy ".
    f.dir.write("out/host.trn", "an older copy");
    e.hostFileName = f.dir.file("out/host.dat");
    EXPECT_EQ(f.run(), "");
    EXPECT_EQ(readFileBytes(f.dir.file("out/host.trn")), "turn of Game");
    ASSERT_EQ(f.servers.received().size(), 1u);
    EXPECT_EQ(attachedName(f.servers.received()[0].raw), "host.trn");
}

TEST(SendButton, SendsFromTheMainWindowAndReportsFailures) {
    MailServers& servers = MailServers::instance();
    servers.clearReceived();
    TempDir home;
    qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
    ScriptedMessageBoxes boxes;
    auto form = createWindows();
    form->setMessageBoxes(&boxes);
    form->smtpClient.port = servers.smtpPort();

    const std::string trn = home.write("g/player3.trn", "turn");
    const int s = form->gameList().appendEntry(trn);
    form->gameList().keepNewEntry();
    GameEntry& e = form->gameList().entries[size_t(s)];
    e.smtpServer = "127.0.0.1";
    e.smtpUser = "pc";
    e.hostAddress = "host@example.org";
    e.replyTo = "player@example.org";
    QToolButton& send = buttonOf(*form, "buSend");
    send.click();
    finishCommands(*form);
    EXPECT_EQ(servers.received().size(), 1u);
    EXPECT_EQ(statusPanelOf(*form, "ActivityPanel").text().toStdString(), "Sending " + trn);
    EXPECT_EQ(statusPanelOf(*form, "ConnectionPanel").text().toStdString(), "Disconnected");
    EXPECT_EQ(e.issue, 1);
    EXPECT_TRUE(toolBarOf(*form).isEnabled());
    EXPECT_TRUE(boxes.shown.empty());

    // A refused connection: the handler's box, then the default error box.
    home.write("g/player3.trn", "turn again");
    e.lastSent = 1; // long ago
    const int closed = closedPort();
    form->smtpClient.port = closed;
    send.click();
    finishCommands(*form);
    EXPECT_THAT(boxes.texts(),
                ElementsAre("Failed to connect to server 127.0.0.1:" + std::to_string(closed),
                            "Connection Failed."));
    EXPECT_FALSE(boxes.shown[0].defaultError);
    EXPECT_TRUE(boxes.shown[1].defaultError);
    EXPECT_EQ(e.issue, 1);
}

// The Send button of the real program on a desktop: an entry without an SMTP userId is
// mailed (HELO with the machine's name), and an entry whose host address would carry text
// into the envelope ends the send with an error box, reaching no server.
TEST(SendDesktop, EmptyUserIdIsSentAndAnUnusableAddressIsRefused) {
    MailServers& servers = MailServers::instance();
    servers.clearReceived();
    TempDir data;
    GameList list;
    const auto add = [&](const std::string& game, const std::string& hostEmail) {
        const std::string trn = data.write(game + "/player3.trn", "turn of " + game);
        const int s = list.appendEntry(trn);
        list.keepNewEntry();
        GameEntry& e = list.entries[size_t(s)];
        e = GameEntry{};
        e.turnFile = trn;
        e.game = game;
        e.smtpServer = "127.0.0.1:" + std::to_string(servers.smtpPort());
        e.hostAddress = hostEmail;
        e.replyTo = "player@example.org";
        e.subject = game + " turn";
        e.issue = 7;
    };
    add("Good", "host@example.org");
    add("Bad", "host@example.org> NOTIFY=NEVER");
    PasswordProtector passwords(data.file("key"));
    data.write("Corvane.adf", writeListFile(list, passwords));

    DesktopSession& desktop = DesktopSession::instance();
    CorvaneProcess corvane(QString::fromStdString(data.path()));
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << desktop.windowTitles().join(u'|').toStdString();
    const QPoint send = sendButtonCentre();
    desktop.click(window, send.x(), send.y());
    const QString box = desktop.waitForWindow(QStringLiteral("^corvane$"));
    ASSERT_FALSE(box.isEmpty()) << desktop.windowTitles().join(u'|').toStdString();
    desktop.screenshot(QStringLiteral("unusable-address"));
    const QString shown = corvane.waitForAccessibleText(QStringLiteral("nothing was sent"));
    EXPECT_TRUE(shown.contains(QStringLiteral("in Host Email")))
        << corvane.accessibleTexts().join(u'|').toStdString();
    desktop.activate(box);
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(desktop.waitForNoWindow(QStringLiteral("^corvane$")));
    desktop.activate(window);
    desktop.key(QStringLiteral("alt+x"));
    ASSERT_TRUE(corvane.waitForExit());

    const auto mails = servers.received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].helo, machineHelloName(QHostInfo::localHostName().toStdString(),
                                              QHostInfo::localDomainName().toStdString(),
                                              QHostAddress(QHostAddress::LocalHost)));
    EXPECT_NE(mails[0].raw.find("Subject: Good turn issue 7\r\n"), std::string::npos);
    EXPECT_EQ(servers.smtpTranscript().find("NOTIFY"), std::string::npos);
    GameList saved;
    ASSERT_EQ(readListFile(readFileBytes(data.file("Corvane.adf")), saved).outcome,
              ListFileReadResult::Outcome::Complete);
    ASSERT_EQ(saved.entries.size(), 2u);
    EXPECT_EQ(saved.entries[0].issue, 8);
    EXPECT_EQ(saved.entries[1].issue, 7);
}
