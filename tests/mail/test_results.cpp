// Result mails end to end: a real POP3 server holds the mails, a real SMTP server takes
// the forwarded ones, and real archives travel in them.
#include "mail/CheckCommand.h"
#include "mail/MailError.h"
#include "mail/ResultExtraction.h"
#include "mail/TNMPOP3.h"
#include "mail/TNMSMTP.h"

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "gamelist/GameList.h"
#include "mail/ZipFixture.h"
#include "platform/CommandUi.h"
#include "platform/FileSystem.h"
#include "support/MailServers.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct LogLine {
    std::string text;
    TFontStyles style;
    TColor color;
    bool operator==(const LogLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LogLine& line) {
    return out << '"' << line.text << "\" style " << int(line.style) << " colour " << std::hex
               << line.color << std::dec;
}

// The screen side of a command, recording what a command shows.
class RecordingUi : public CommandUi {
public:
    ScriptedMessageBoxes boxes;
    std::vector<LogLine> log;
    std::string countText;

    TModalResult messageBox(TMsgDlgType kind, const std::string& text,
                            TMsgDlgButtons buttons) override {
        return boxes.messageBox(kind, text, buttons);
    }
    void showDefaultError(const std::string& text) override { boxes.showDefaultError(text); }
    void setActivityText(const std::string&) override {}
    void setCountText(const std::string& text) override { countText = text; }
    void setConnectionText(const std::string&) override {}
    void repaintStatusBar() override {}
    void logEvent(const std::string& text, TFontStyles style, TColor color) override {
        log.push_back({text, style, color});
    }
    void showEmptyLog() override { log.clear(); }
    void saveLog() override {}
    std::string askPassword(const std::string&, const std::string&) override { return {}; }
    void addListRow(int) override {}
    void repaintList() override {}
    std::string caption() const override { return "Corvane v1.31 by ZARNO"; }

    // The lines from the first one with this text up to the mailbox's closing line.
    std::vector<LogLine> linesFrom(const std::string& first) const {
        std::vector<LogLine> out;
        bool in = false;
        for (const LogLine& line : log) {
            if (line.text.starts_with("scan completed for "))
                break;
            in = in || line.text == first;
            if (in)
                out.push_back(line);
        }
        return out;
    }
    bool logged(const std::string& text) const {
        for (const LogLine& line : log)
            if (line.text == text)
                return true;
        return false;
    }
};

struct Attachment {
    std::string name;
    std::string bytes;
};

std::string base64Lines(const std::string& bytes) {
    const QByteArray encoded = QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64();
    std::string out;
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        out += encoded.mid(at, 76).toStdString() + "\r\n";
    return out;
}

// A result mail as a host or an ally sends it: a text part and one part per file.
std::string resultMail(const std::string& from, const std::string& subject,
                       const std::vector<Attachment>& files) {
    std::string raw = "From: " + from + "\r\nTo: player@test.invalid\r\nSubject: " + subject +
                      "\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"part-boundary\"\r\n\r\n"
                      "--part-boundary\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
                      "Your results.\r\n";
    for (const Attachment& file : files)
        raw += "--part-boundary\r\nContent-Type: application/octet-stream; name=\"" + file.name +
               "\"\r\nContent-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; filename=\"" +
               file.name + "\"\r\n\r\n" + base64Lines(file.bytes);
    return raw + "--part-boundary--\r\n";
}

// The decoded bytes of the attachment part with this file name in a received mail.
std::string attachedFile(const std::string& raw, const std::string& name) {
    const size_t part = raw.find("filename=\"" + name + "\"");
    if (part == std::string::npos)
        return "(no part " + name + ")";
    const size_t start = raw.find("\r\n\r\n", part) + 4;
    const size_t end = raw.find("\r\n--", start);
    return QByteArray::fromBase64(QByteArray::fromStdString(raw.substr(start, end - start)))
        .toStdString();
}

constexpr const char* mailbox = "results";
constexpr const char* password = "secret";

class ResultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MailServers::instance().addUser(mailbox, password); }

    void SetUp() override {
        servers.clearMailbox(mailbox);
        servers.clearReceived();
        TTRNData& e = list.TRNData.emplace_back();
        e.Game = "Echo Cluster";
        e.TRNFile = work.file("player3.trn");
        e.RST = work.file("rst/");
        e.POP3 = "127.0.0.1";
        e.POP3ID = mailbox;
        e.Psswrd = password;
        e.SMTP = "127.0.0.1";
        e.SMTPID = "player.test.invalid";
        e.Replyto = "player@test.invalid";
        e.SubjectFilter = "Echo Cluster";
        e.AttachedFilter = "player";
        list.TRNSlots = list.TRNCapacity = list.TRNCount = 1;
        work.mkdir("rst");
        pop3.Port = servers.pop3Port();
        smtp.Port = servers.smtpPort();
    }

    TTRNData& entry() { return list.TRNData[0]; }
    std::string rst(const std::string& name) const { return work.file("rst/" + name); }

    void addAlly(const std::string& address, std::uint8_t forward, bool deleted = false,
                 const std::string& file = "", const std::string& subject = "") {
        entry().Allies.push_back({address, file, subject, forward, deleted});
        entry().AllySlots = entry().AllyCount = int(entry().Allies.size());
    }

    void deliver(const std::string& from, const std::string& subject,
                 const std::vector<Attachment>& files) {
        servers.addMessage(mailbox, resultMail(from, subject, files));
    }
    void deliverHostMail(const std::vector<Attachment>& files) {
        deliver("Host <host@test.invalid>", "Echo Cluster turn 12", files);
    }

    std::string zipBytes(const std::vector<ZipMember>& members) {
        return readFileBytes(writeZip(work.file("made.zip"), members));
    }

    void runCheck() {
        ResultExtraction results(ui, list, smtp);
        CheckCommand check(ui, list, pop3, results);
        check.buCheckClick();
    }

    MailServers& servers = MailServers::instance();
    TempDir work;
    TGameList list;
    RecordingUi ui;
    TNMPOP3 pop3;
    TNMSMTP smtp;
};

const std::string rstBytes = std::string("VGA result\0\x01\x02\xFF", 14) + std::string(3000, 'r');

TEST_F(ResultsTest, PlainRstIsStoredForwardedAsTheAlliesSayAndItsMailDeleted) {
    addAlly("ally.one@test.invalid", fwAlways);
    addAlly("ally.two@test.invalid", fwAsk);
    addAlly("gone@test.invalid", fwAlways, true);
    entry().DeleteOnSuccess = true;
    ui.boxes.answer(TModalResult::No);
    deliverHostMail({{"player3.rst", rstBytes}});

    runCheck();

    EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
    EXPECT_EQ(ui.countText, "Found 1 messages, 1 RST files");
    EXPECT_EQ(servers.mailboxSize(mailbox), 0);
    const std::string folder = entry().RST;
    EXPECT_EQ(
        ui.linesFrom("     Checking player3.rst for RST/ZIP match"),
        (std::vector<LogLine>{
            {"     Checking player3.rst for RST/ZIP match", fsRegular, clGray},
            {"    Found player in ATTACHMENT", fsBold, clMaroon},
            {"    Found player in ATTACHMENT", fsBold, clMaroon},
            {"  Forwarding player3.rst to ALLY ally.one@test.invalid", fsBold, clRed},
            {"     RST Attachment found. Extracting to " + folder + " directory", fsBold, clRed},
        }));

    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_EQ(ui.boxes.shown[0].kind, TMsgDlgType::Confirmation);
    EXPECT_EQ(ui.boxes.shown[0].text,
              "Forward RST file in game Echo Cluster to ally.two@test.invalid?");
    EXPECT_EQ(ui.boxes.shown[0].buttons, mbYes | mbNo);

    const auto received = servers.received();
    ASSERT_EQ(received.size(), 1u);
    const MailServers::ReceivedMail& mail = received[0];
    EXPECT_EQ(mail.rcptTo, std::vector<std::string>{"ally.one@test.invalid"});
    EXPECT_EQ(mail.mailFrom, "player@test.invalid");
    EXPECT_EQ(mail.helo, "player.test.invalid");
    EXPECT_NE(mail.raw.find("From: <player@test.invalid>\r\n"), std::string::npos);
    EXPECT_NE(mail.raw.find("Subject: Forward RST from Ally in Echo Cluster\r\n"),
              std::string::npos);
    EXPECT_NE(mail.raw.find("Reply-To: player@test.invalid\r\n"), std::string::npos);
    EXPECT_NE(mail.raw.find("RST file from ally in Echo Cluster\r\n"
                            "Delivered automatically via the Corvane v1.31 by ZARNO\r\n"),
              std::string::npos);
    EXPECT_EQ(attachedFile(mail.raw, "player3.rst"), rstBytes);
}

TEST_F(ResultsTest, MailWithTwoResultsCountsBothAndIsDeletedOnce) {
    entry().DeleteOnSuccess = true;
    deliverHostMail(
        {{"player3.rst", rstBytes}, {"player4.zip", zipBytes({{"player4.rst", "four"}})}});

    // A second delete of the same message would be refused and end the check.
    ASSERT_NO_THROW(runCheck());

    EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
    EXPECT_EQ(readFileBytes(rst("player4.rst")), "four");
    EXPECT_EQ(ui.countText, "Found 1 messages, 2 RST files");
    EXPECT_EQ(servers.mailboxSize(mailbox), 0);
}

TEST_F(ResultsTest, ArchiveWithResultAndTextLandsBothAndForwardsTheArchive) {
    addAlly("ally.one@test.invalid", fwAlways);
    entry().AttachedFilter = ""; // every attachment is examined, without filter lines
    const std::string archive = zipBytes({{"player3.rst", rstBytes},
                                          {"readme.txt", "notes"},
                                          {"sub/player3.rst", "stored under a folder"}});
    deliverHostMail({{"results.zip", archive}});
    work.write("rst/player3.rst", "last turn's result");

    runCheck();

    EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
    EXPECT_EQ(readFileBytes(rst("readme.txt")), "notes");
    EXPECT_FALSE(QDir(QString::fromStdString(rst("sub"))).exists());
    EXPECT_EQ(ui.countText, "Found 1 messages, 1 RST files");
    EXPECT_EQ(servers.mailboxSize(mailbox), 1);
    const std::string extracting =
        "     ZIP has relevant RST file. Extracting to " + entry().RST + " directory";
    EXPECT_EQ(ui.linesFrom("     Checking results.zip for RST/ZIP match"),
              (std::vector<LogLine>{
                  {"     Checking results.zip for RST/ZIP match", fsRegular, clGray},
                  {"     Foundresults.zip as ZIP match", fsBold, clGray},
                  {"  Forwarding results.zip to ALLY ally.one@test.invalid", fsBold, clRed},
                  {extracting, fsBold, clRed},
                  {extracting, fsBold, clRed},
              }));
    const auto received = servers.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(attachedFile(received[0].raw, "results.zip"), archive);
}

TEST_F(ResultsTest, AttachmentsThatHoldNoResultSayNothingFound) {
    addAlly("ally.one@test.invalid", fwAlways);
    entry().DeleteOnSuccess = true;
    deliverHostMail(
        {{"player-notes.zip", zipBytes({{"readme.txt", "no result"}})},
         {"player-evil.zip", zipBytes({{"../player9.rst", "up"}, {"sub/player9.rst", "down"}})},
         {"player3.txt", "text"},
         {"turn.rst", "not passing the filter"}});

    runCheck();

    EXPECT_EQ(ui.linesFrom("     Checking player-notes.zip for RST/ZIP match"),
              (std::vector<LogLine>{
                  {"     Checking player-notes.zip for RST/ZIP match", fsRegular, clGray},
                  {"    Found player in ATTACHMENT", fsBold, clMaroon},
                  {"     Foundplayer-notes.zip as ZIP match", fsBold, clGray},
                  {"     Nothing found", fsRegular, clGray},
                  {"     Checking player-evil.zip for RST/ZIP match", fsRegular, clGray},
                  {"    Found player in ATTACHMENT", fsBold, clMaroon},
                  {"     Foundplayer-evil.zip as ZIP match", fsBold, clGray},
                  {"  Forwarding player-evil.zip to ALLY ally.one@test.invalid", fsBold, clRed},
                  {"     No RST file could be extracted from player-evil.zip", fsBold, clRed},
                  {"     Checking player3.txt for RST/ZIP match", fsRegular, clGray},
                  {"    Found player in ATTACHMENT", fsBold, clMaroon},
                  {"    Found player in ATTACHMENT", fsBold, clMaroon},
                  {"     Nothing found", fsRegular, clGray},
                  {"     Checking turn.rst for RST/ZIP match", fsRegular, clGray},
                  {"     Nothing found", fsRegular, clGray},
              }));
    EXPECT_TRUE(QDir(QString::fromStdString(entry().RST)).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(work.file("player9.rst"))));
    EXPECT_EQ(ui.countText, "Found 1 messages");
    EXPECT_EQ(servers.mailboxSize(mailbox), 1);
}

TEST_F(ResultsTest, FailedCopyIsLoggedNotCountedAndKeepsTheMail) {
    entry().RST = work.file("missing/");
    entry().DeleteOnSuccess = true;
    deliverHostMail(
        {{"player3.rst", rstBytes}, {"player4.zip", zipBytes({{"player4.rst", "four"}})}});

    runCheck();

    const std::string folder = entry().RST;
    EXPECT_TRUE(ui.logged("     Cannot copy player3.rst to " + folder + " directory"));
    EXPECT_TRUE(ui.logged("     Cannot copy player4.rst to " + folder + " directory"));
    EXPECT_EQ(ui.countText, "Found 1 messages");
    EXPECT_EQ(servers.mailboxSize(mailbox), 1);
}

TEST_F(ResultsTest, FailedForwardEndsTheCheckBeforeTheResultIsStored) {
    addAlly("ally.one@test.invalid", fwAlways);
    entry().DeleteOnSuccess = true;
    smtp.Port = closedPort();
    deliverHostMail({{"player3.rst", rstBytes}});

    EXPECT_THROW(runCheck(), std::runtime_error);

    EXPECT_FALSE(fileExists(rst("player3.rst")));
    EXPECT_EQ(servers.mailboxSize(mailbox), 1);
}

TEST_F(ResultsTest, AllyMailLandsByTheAllysFiltersOncePerPassingAlly) {
    addAlly("ally.one@test.invalid", fwAlways, false, "allyturn", "ally");
    addAlly("nobody@test.invalid", fwAlways, true); // flagged: never tested
    addAlly("ALLY.ONE@test", fwNever, false, "allyturn");
    entry().DeleteOnSuccess = true;
    deliver("Ally One <ally.one@test.invalid>", "Results from your ally",
            {{"allyturn.zip", zipBytes({{"player7.rst", "seven"}, {"notes.txt", "n"}})},
             {"allyturn-empty.zip", zipBytes({{"notes.txt", "n"}})},
             {"player7b.rst", "plain"},
             {"other.txt", "o"}});

    runCheck();

    EXPECT_EQ(readFileBytes(rst("player7.rst")), "seven");
    EXPECT_EQ(readFileBytes(rst("notes.txt")), "n");
    EXPECT_EQ(readFileBytes(rst("player7b.rst")), "plain");
    EXPECT_EQ(ui.countText, "Found 1 messages");
    EXPECT_EQ(servers.mailboxSize(mailbox), 1);
    EXPECT_TRUE(servers.received().empty());

    const std::string folder = entry().RST;
    const LogLine zipCopied{"     ZIP has relevant RST file from ALLY. Extracting to " + folder +
                                " directory",
                            fsBold, clGreen};
    EXPECT_EQ(
        ui.linesFrom("   Checking for mail from ally ally.one@test.invalid"),
        (std::vector<LogLine>{
            {"   Checking for mail from ally ally.one@test.invalid", fsBold, clBlue},
            {"    Found ally.one@test.invalid in FROM field", fsBold, clMaroon},
            {"    Found ally in SUBJECT", fsBold, clMaroon},
            {"   Passed summary check for ally ally.one@test.invalid, full download", fsRegular,
             clRed},
            {"    4 attachments found", fsRegular, clBlue},
            {"     Checking allyturn.zip for RST/ZIP match from ALLY", fsRegular, clBlue},
            {"    Found allyturn in ATTACHMENT", fsBold, clMaroon},
            {"     Foundallyturn.zip as ZIP match from ALLY", fsBold, clRed},
            zipCopied,
            zipCopied,
            {"     Checking allyturn-empty.zip for RST/ZIP match from ALLY", fsRegular, clBlue},
            {"    Found allyturn in ATTACHMENT", fsBold, clMaroon},
            {"     Foundallyturn-empty.zip as ZIP match from ALLY", fsBold, clRed},
            {"     Nothing found from ALLY", fsRegular, clGray},
            {"     Checking player7b.rst for RST/ZIP match from ALLY", fsRegular, clBlue},
            {"    Found player in ATTACHMENT", fsBold, clMaroon},
            {"     RST Attachment found from ALLY. Extracting to " + folder + " directory", fsBold,
             clGreen},
            {"     Checking other.txt for RST/ZIP match from ALLY", fsRegular, clBlue},
            {"      Nothing found from ALLY", fsRegular, clGray},
            // The second passing ally downloads again; the names already taken get "_1".
            {"   Checking for mail from ally ALLY.ONE@test", fsBold, clBlue},
            {"    Found ALLY.ONE@test in FROM field", fsBold, clMaroon},
            {"   Passed summary check for ally ALLY.ONE@test, full download", fsRegular, clRed},
            {"    4 attachments found", fsRegular, clBlue},
            {"     Checking allyturn_1.zip for RST/ZIP match from ALLY", fsRegular, clBlue},
            {"    Found allyturn in ATTACHMENT", fsBold, clMaroon},
            {"     Foundallyturn_1.zip as ZIP match from ALLY", fsBold, clRed},
            zipCopied,
            zipCopied,
            {"     Checking allyturn-empty_1.zip for RST/ZIP match from ALLY", fsRegular, clBlue},
            {"    Found allyturn in ATTACHMENT", fsBold, clMaroon},
            {"     Foundallyturn-empty_1.zip as ZIP match from ALLY", fsBold, clRed},
            {"     Nothing found from ALLY", fsRegular, clGray},
            {"     Checking player7b_1.rst for RST/ZIP match from ALLY", fsRegular, clBlue},
            {"    Found player in ATTACHMENT", fsBold, clMaroon},
            {"     RST Attachment found from ALLY. Extracting to " + folder + " directory", fsBold,
             clGreen},
            {"     Checking other_1.txt for RST/ZIP match from ALLY", fsRegular, clBlue},
            {"      Nothing found from ALLY", fsRegular, clGray},
        }));
    EXPECT_EQ(readFileBytes(rst("player7b_1.rst")), "plain");
}

TEST_F(ResultsTest, CheckButtonOfTheMainWindowStoresAndForwardsResults) {
    const TempDir home;
    qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
    const std::unique_ptr<TForm1> form = createWindows();
    ScriptedMessageBoxes boxes;
    form->setMessageBoxes(&boxes);
    form->NMPOP31.Port = servers.pop3Port();
    form->NMSMTP1.Port = servers.smtpPort();
    addAlly("ally.two@test.invalid", fwAsk);
    form->gameList() = list;
    boxes.answer(TModalResult::Yes);
    deliverHostMail({{"player3.rst", rstBytes}});

    form->buCheck->click();

    EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
    EXPECT_EQ(form->CountPanel->text(), QStringLiteral("Found 1 messages, 1 RST files"));
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{
                  "Forward RST file in game Echo Cluster to ally.two@test.invalid?"});
    const auto received = servers.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].rcptTo, std::vector<std::string>{"ally.two@test.invalid"});
    EXPECT_EQ(attachedFile(received[0].raw, "player3.rst"), rstBytes);
}

} // namespace
