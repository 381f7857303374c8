// The Send command against the SMTP sink and dovecot, and its button on the main window.
#include "MailTestUi.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "gamelist/GameList.h"
#include "gamelist/PasswordProtector.h"
#include "mail/MailError.h"
#include "mail/MailReporting.h"
#include "mail/SendCommand.h"
#include "mail/TNMPOP3.h"
#include "mail/TNMSMTP.h"
#include "platform/FileSystem.h"
#include "support/MailServers.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"

#include <QDir>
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
    MailServers& servers = MailServers::instance();
    TempDir dir;
    TGameList list;
    MailTestUi ui;
    TNMSMTP smtp;
    TNMPOP3 pop3;
    MailReporting reporting{ui, smtp, pop3};

    SendFixture() {
        servers.clearReceived();
        smtp.Port = servers.smtpPort();
        pop3.Port = servers.pop3Port();
        smtp.Network.resolver = std::make_shared<StaticResolver>();
    }

    // A waiting entry whose turn file holds its game's name.
    TTRNData& add(const std::string& game) {
        const std::string trn = dir.write(game + "/player3.trn", "turn of " + game);
        const int s = list.AppendEntry(trn);
        list.keepNewEntry();
        TTRNData& e = list.TRNData[size_t(s)];
        e = TTRNData{};
        e.TRNFile = trn;
        e.Game = game;
        e.SMTP = "127.0.0.1";
        e.SMTPID = "player-pc";
        e.HostEmail = "host@example.org";
        e.Replyto = "player@example.org";
        e.Subject = game + " turn";
        e.Issue = 7;
        return e;
    }

    std::string run() {
        try {
            SendCommand(list, ui, smtp, pop3).run();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
};

std::string attachedName(const std::string& raw) {
    const size_t at = raw.find("filename=\"");
    return at == std::string::npos ? "" : raw.substr(at + 10, raw.find('"', at + 10) - at - 10);
}

} // namespace

TEST(Send, MailsWaitingTurnsInSlotOrderAndStampsThem) {
    SendFixture f;
    f.servers.addUser("sender", "secret");
    TTRNData& a = f.add("Game 12");
    a.HostFile = "player3.dat";
    a.POP3 = "127.0.0.1";
    a.POP3ID = "sender";
    // Stored sealed, as a loaded list holds it: the send opens it for the login.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(f.dir.file("config")));
    const auto restoreConfig = qScopeGuard([] { qunsetenv("XDG_CONFIG_HOME"); });
    a.sealedPassword = PasswordProtector().protect("secret");
    f.add("NoHost").HostEmail.clear();
    f.add("Gone").TRNFile = f.dir.file("missing.trn");
    f.add("Deleted");
    f.list.removeEntry(3);
    TTRNData& same = f.add("Same");
    same.LastSent = *fileAge(same.TRNFile); // not newer than its last send
    TTRNData& older = f.add("Older");
    older.LastSent = *fileAge(older.TRNFile) - 2.0 / 86400; // written again after the send

    const TDateTime before = Now();
    EXPECT_EQ(f.run(), "");
    const TDateTime after = Now();

    const auto mails = f.servers.received();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_NE(mails[0].raw.find("Subject: Game 12 turn issue 7\r\n"), std::string::npos);
    EXPECT_NE(mails[0].raw.find("\r\nTRN Update file for Game 12\r\n"
                                "Delivered via the Corvane v1.31 by ZARNO\r\n"),
              std::string::npos);
    EXPECT_EQ(attachedName(mails[0].raw), "player3.trn");
    EXPECT_EQ(mails[0].helo, "player-pc");
    EXPECT_EQ(attachedName(mails[1].raw), "player3.trn");
    EXPECT_NE(mails[1].raw.find("Subject: Older turn issue 7\r\n"), std::string::npos);

    const TTRNData& sent = f.list.TRNData[0];
    EXPECT_EQ(sent.Issue, 8);
    EXPECT_GE(sent.LastSent, before);
    EXPECT_LE(sent.LastSent, after);
    EXPECT_EQ(f.list.TRNData[5].Issue, 8);
    for (int s : {1, 2, 4}) {
        EXPECT_EQ(f.list.TRNData[size_t(s)].Issue, 7) << s;
    }
    EXPECT_EQ(f.list.TRNData[4].LastSent, *fileAge(f.list.TRNData[4].TRNFile));
    // The renamed copy went to a private folder, not the current one.
    EXPECT_FALSE(fileExists(QDir::currentPath().toStdString() + "/player3.trn"));

    EXPECT_THAT(f.ui.only("activity: "),
                ElementsAre("Sending " + f.list.TRNData[0].TRNFile, "Sending " + older.TRNFile));
    // The POP3 login first, then the mail, each connection closed.
    const auto panels = f.ui.only("panel: ");
    ASSERT_GE(panels.size(), 6u);
    EXPECT_THAT(std::vector<std::string>(panels.begin(), panels.begin() + 6),
                ElementsAre("Connected", "Disconnected", "Connected",
                            ::testing::StartsWith("Sending "), "Transfer succeeded",
                            "Disconnected"));
    EXPECT_NE(f.servers.dovecotLog().find("Login: user=<sender>"), std::string::npos);
    EXPECT_EQ(f.ui.timeline.back(), "repaint list");
}

TEST(Send, FirstFailureEndsTheCommand) {
    SendFixture f;
    f.add("One");
    f.add("Two").SMTP = "nowhere.test";
    f.add("Three");
    EXPECT_EQ(f.run(), "Null Remote Address");
    EXPECT_EQ(f.servers.received().size(), 1u);
    EXPECT_EQ(f.list.TRNData[0].Issue, 8);
    EXPECT_NE(f.list.TRNData[0].LastSent, 0);
    for (int s : {1, 2}) {
        EXPECT_EQ(f.list.TRNData[size_t(s)].Issue, 7);
        EXPECT_EQ(f.list.TRNData[size_t(s)].LastSent, 0);
    }
    EXPECT_THAT(f.ui.only("activity: "), Not(Contains("Sending " + f.list.TRNData[2].TRNFile)));
    EXPECT_EQ(f.ui.timeline.back(), "repaint list");
}

TEST(Send, FailuresBeforeTheMail) {
    struct Case {
        const char* name;
        std::function<void(SendFixture&, TTRNData&)> setup;
        std::string failure;
    } cases[] = {
        {"POP3 password without user",
         [](SendFixture&, TTRNData& e) {
             e.POP3 = "127.0.0.1";
             e.Psswrd = "secret";
         },
         "Authentication failed"},
        {"copy into a folder that does not exist",
         [](SendFixture& f, TTRNData& e) { e.HostFile = f.dir.file("no/such/folder/turn"); },
         "Cannot copy "},
        {"no sender", [](SendFixture&, TTRNData& e) { e.Replyto.clear(); }, "Incomplete Header"},
    };
    for (const Case& k : cases) {
        SendFixture f;
        TTRNData& e = f.add("Game");
        k.setup(f, e);
        EXPECT_THAT(f.run(), ::testing::StartsWith(k.failure)) << k.name;
        EXPECT_TRUE(f.servers.received().empty()) << k.name;
        EXPECT_EQ(e.Issue, 7) << k.name;
        EXPECT_THAT(f.ui.only("box: "), ElementsAre()) << k.name;
    }
}

TEST(Send, HostFileNamesTheCopy) {
    const std::pair<std::string, std::string> names[] = {{"player3.dat", "player3.trn"},
                                                         {"turn", "turn.trn"},
                                                         {"dir.v2/turn", "dir.v2/turn.trn"},
                                                         {"/x/a.b.c", "/x/a.b.trn"}};
    for (const auto& [hostFile, copy] : names)
        EXPECT_EQ(hostFileCopyName(hostFile), copy) << hostFile;

    // A HostFile with a folder puts the copy there, replacing an older copy.
    SendFixture f;
    TTRNData& e = f.add("Game");
    f.dir.write("out/host.trn", "an older copy");
    e.HostFile = f.dir.file("out/host.dat");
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
    form->NMSMTP1.Port = servers.smtpPort();

    const std::string trn = home.write("g/player3.trn", "turn");
    const int s = form->gameList().AppendEntry(trn);
    form->gameList().keepNewEntry();
    TTRNData& e = form->gameList().TRNData[size_t(s)];
    e.SMTP = "127.0.0.1";
    e.SMTPID = "pc";
    e.HostEmail = "host@example.org";
    e.Replyto = "player@example.org";
    form->buSend->click();
    EXPECT_EQ(servers.received().size(), 1u);
    EXPECT_EQ(form->ActivityPanel->text().toStdString(), "Sending " + trn);
    EXPECT_EQ(form->ConnectionPanel->text().toStdString(), "Disconnected");
    EXPECT_EQ(e.Issue, 1);
    EXPECT_TRUE(form->tbTRN->isEnabled());
    EXPECT_TRUE(boxes.shown.empty());

    // A refused connection: the handler's box, then the default error box.
    home.write("g/player3.trn", "turn again");
    e.LastSent = 1; // long ago
    form->NMSMTP1.Port = closedPort();
    form->buSend->click();
    EXPECT_THAT(boxes.texts(), ElementsAre("Failed to connect to server ", "Connection Failed."));
    EXPECT_FALSE(boxes.shown[0].defaultError);
    EXPECT_TRUE(boxes.shown[1].defaultError);
    EXPECT_EQ(e.Issue, 1);
}
