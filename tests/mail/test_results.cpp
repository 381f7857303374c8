// Result mails end to end: a real POP3 server holds the mails, a real SMTP server takes
// the forwarded ones, and real archives travel in them.
#include "mail/CheckCommand.h"
#include "mail/FiledMessages.h"
#include "mail/MailError.h"
#include "mail/Pop3Client.h"
#include "mail/ResultExtraction.h"
#include "mail/SmtpClient.h"

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "gamelist/GameList.h"
#include "mail/ZipFixture.h"
#include "platform/Ascii.h"
#include "platform/FileSystem.h"
#include "support/DelayProxy.h"
#include "support/MailServers.h"
#include "support/MainWindowFixture.h"
#include "support/PostfixServer.h"
#include "support/RecordingReport.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

using LogLine = LoggedLine;

// A std::string may hold any byte, zero bytes too, as long as it is built with an explicit length,
// so binary results travel through it unchanged.
struct Attachment {
    std::string name;
    std::string bytes;
};

// Encodes everything first and then cuts the text into lines of 76 characters, the longest MIME
// allows for base64. 100 bytes become 136 characters, so one line of 76 and one of 60; empty input
// gives no line at all.
std::string base64Lines(const std::string& bytes) {
    const QByteArray encoded = QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64();
    std::string out;
    // mid() stops at the end of the text, so the last, shorter line needs no case of its own.
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        out += encoded.mid(at, 76).toStdString() + "\r\n";
    return out;
}

// A result mail as a host or an ally sends it: a text part and one part per file.
std::string resultMail(const std::string& from, const std::string& subject,
                       const std::vector<Attachment>& files) {
    // The header is exactly five lines before the blank one: From, To, Subject, MIME-Version and
    // Content-Type. FiledMessagesOnScriptedServers takes the first five lines as the answer to
    // TOP, so a header line added here must be counted there as well.
    std::string raw = "From: " + from + "\r\nTo: player@test.invalid\r\nSubject: " + subject +
                      "\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"part-boundary\"\r\n\r\n"
                      "--part-boundary\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
                      "Your results.\r\n";
    // base64Lines ends its last line with CRLF, which puts the next boundary at the start of a
    // line, where MIME requires it. The file name goes unescaped between quotes, so a test must
    // not use a quote in one.
    for (const Attachment& file : files)
        raw += "--part-boundary\r\nContent-Type: application/octet-stream; name=\"" + file.name +
               "\"\r\nContent-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; filename=\"" +
               file.name + "\"\r\n\r\n" + base64Lines(file.bytes);
    // The two dashes after the boundary mark the end of the last part.
    return raw + "--part-boundary--\r\n";
}

// The host's result mail of player3.rst as a scripted server sends it, line by line.
std::vector<std::string> scriptedResultMail() {
    std::vector<std::string> lines;
    for (const QByteArray& line :
         QByteArray::fromStdString(resultMail("Host <host@test.invalid>", "Echo Cluster turn 12",
                                              {{"player3.rst", "three"}}))
             .split('\n'))
        if (!line.isEmpty())
            lines.push_back("S: " + line.chopped(1).toStdString());
    return lines;
}

// The decoded bytes of the attachment part with this file name in a received mail.
std::string attachedFile(const std::string& raw, const std::string& name) {
    // Looks for the filename of Content-Disposition, not the name of Content-Type. A missing part
    // gives a readable text instead of an empty string, so a failed comparison says what was
    // absent.
    const size_t part = raw.find("filename=\"" + name + "\"");
    if (part == std::string::npos)
        return "(no part " + name + ")";
    // The blank line after the part's headers is four characters long; the data starts behind it.
    const size_t start = raw.find("\r\n\r\n", part) + 4;
    // Base64 has no dash in its alphabet, so the next line beginning with "--" can only be the
    // boundary. The line breaks left inside the data do no harm, as fromBase64 skips characters
    // outside the alphabet.
    const size_t end = raw.find("\r\n--", start);
    return QByteArray::fromBase64(QByteArray::fromStdString(raw.substr(start, end - start)))
        .toStdString();
}

// A small tmpfs mounted on a folder for as long as it lives (root only), standing in for a
// nearly full disk.
class SmallFileSystem {
public:
    // The folder must exist already. Without the right to mount, the constructor raises no error:
    // mounted() is then false and the test has to bring about its full disk in another way.
    SmallFileSystem(const std::string& folder, size_t bytes) : m_folder(folder) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() { unmount(); }
    // A copy would unmount the same folder a second time.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return m_mounted; }
    // May be called early, as the destructor does nothing once m_mounted is false. The lazy detach
    // takes the folder out of the tree even if a file on it is still open. What was written to the
    // tmpfs is gone afterwards, and the folder beneath shows again.
    void unmount() {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
        m_mounted = false;
    }

private:
    std::string m_folder;
    bool m_mounted = false;
};

// An environment variable set for as long as it lives, then restored.
class ScopedEnvironment {
public:
    // The old state is read in the initializer list, before the body overwrites the variable.
    ScopedEnvironment(const char* name, const std::string& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedEnvironment() {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so m_had
        // is needed to put back the right one of the two.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Just the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// The names in a folder, "." and ".." left out.
QStringList entriesOf(const std::string& folder) {
    // Hidden entries are listed too, so a dot file that landed by mistake shows up. The order is
    // by name with capitals before small letters, which the expected lists follow: "Corvane.adf"
    // comes before "key".
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

// Only the permission bits are kept. A file that cannot be examined gives 0, which fails any
// comparison with a real mode.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

constexpr const char* mailbox = "results";
constexpr const char* reusingIds = "reusing";
constexpr const char* password = "secret";

class ResultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        MailServers::instance().addUser(mailbox, password);
        // A server that numbers its mails anew once its index is gone, as a rebuilt one does.
        MailServers::instance().addUser(reusingIds, password, "userdb_pop3_uidl_format=%%u");
    }

    // Sets up a game whose filters let the host's mail through: the subject must hold "Echo
    // Cluster" and an attachment name "player". So "player3.rst" passes and "turn.rst" does not.
    void SetUp() override {
        servers.clearMailbox(mailbox);
        servers.clearReceived();
        GameEntry& e = list.entries.emplace_back();
        e.game = "Echo Cluster";
        e.turnFile = work.file("player3.trn");
        // This form ends in "/"; RstFolderTypedWithoutFinalSlashReceivesEveryResult covers the
        // other one.
        e.resultFolder = work.file("rst/");
        e.pop3Server = "127.0.0.1";
        e.pop3User = mailbox;
        e.password = password;
        e.smtpServer = "127.0.0.1";
        // Reaches the SMTP server as the HELO name, while replyTo below becomes the envelope
        // sender, the From address and the Reply-To address.
        e.smtpUser = "player.test.invalid";
        e.replyTo = "player@test.invalid";
        e.subjectFilter = "Echo Cluster";
        e.attachmentFilter = "player";
        // The list keeps its counts apart from the vector, so they have to be set by hand to match
        // the one entry added above.
        list.usedSlots = list.capacity = list.liveCount = 1;
        work.mkdir("rst");
        pop3.port = servers.pop3Port();
        smtp.port = servers.smtpPort();
    }

    GameEntry& entry() { return list.entries[0]; }
    std::string rst(const std::string& name) const { return work.file("rst/" + name); }

    // The parameters stand in a different order from the fields: forward and deleted come first
    // here because most tests need no filters. Both counts take in allies flagged as deleted, so
    // the check meets those entries as well and has to pass over them itself.
    void addAlly(const std::string& address, std::uint8_t forward, bool deleted = false,
                 const std::string& file = "", const std::string& subject = "") {
        entry().allies.push_back({address, file, subject, forward, deleted});
        entry().allySlots = entry().allyCount = int(entry().allies.size());
    }

    void deliver(const std::string& from, const std::string& subject,
                 const std::vector<Attachment>& files) {
        servers.addMessage(mailbox, resultMail(from, subject, files));
    }
    // The subject contains the game's subject filter and the sender matches none of the allies the
    // tests add, so this mail takes the host's path through the check.
    void deliverHostMail(const std::vector<Attachment>& files) {
        deliver("Host <host@test.invalid>", "Echo Cluster turn 12", files);
    }

    // The archive is made in the work folder, outside "rst", so it does not turn up among the
    // results. Each call uses the same path; what counts is the returned bytes.
    std::string zipBytes(const std::vector<ZipMember>& members) {
        return readFileBytes(writeZip(work.file("made.zip"), members));
    }

    void runCheck() {
        ResultExtraction results(ui, list, smtp);
        CheckCommand check(ui, list, pop3, results);
        waitForTask(check.run());
    }

    // A check that remembers what it files in the test's own memory of filed messages (the
    // work folder standing for the data folder); its outcome is kept also when it fails.
    void runRememberingCheck() {
        ResultExtraction results(ui, list, smtp);
        FiledMessages filed(work.path());
        CheckCommand check(ui, list, pop3, results, &filed);
        const auto keep = qScopeGuard([&] { outcome = check.outcome(); });
        waitForTask(check.run());
    }
    // The file of the user's mailbox in that memory.
    std::string filedPath(int port, const std::string& user = mailbox) const {
        return FiledMessages::fileOf(work.path(),
                                     FiledMessages::mailboxName(user, "127.0.0.1", port));
    }
    // What the memory holds for the user's mailbox, by RST folder.
    QJsonObject filedIn(int port, const std::string& user = mailbox) const {
        const QJsonObject all =
            QJsonDocument::fromJson(QByteArray::fromStdString(readFileBytes(filedPath(port, user))))
                .object();
        return all[QStringLiteral("mailboxes")]
                  [QString::fromStdString(FiledMessages::mailboxName(user, "127.0.0.1", port))]
                      .toObject();
    }
    QString folderKey() { return QString::fromStdString(entry().resultFolder); }

    MailServers& servers = MailServers::instance();
    TempDir work;
    // The commands take the list, the report and both clients by reference, so a test can change a
    // port while a check is running.
    GameList list;
    RecordingReport ui;
    Pop3Client pop3;
    SmtpClient smtp;
    CheckOutcome outcome;
};

// The length of 14 is needed: 10 letters and blanks and then 4 binary bytes, the first of them
// zero, where a plain literal would end after 10. With the 3000 letters the result has 3014 bytes,
// which fill 53 base64 lines, so the cutting and joining of lines is tested too.
const std::string rstBytes = std::string("VGA result\0\x01\x02\xFF", 14) + std::string(3000, 'r');

TEST_F(ResultsTest, PlainRstIsStoredForwardedAsTheAlliesSayAndItsMailDeleted) {
    addAlly("ally.one@test.invalid", forwardAlways);
    addAlly("ally.two@test.invalid", forwardAsk);
    addAlly("gone@test.invalid", forwardAlways, true);
    entry().deleteOnSuccess = true;
    ui.boxes.answer(MessageAnswer::No);
    deliverHostMail({{"player3.rst", rstBytes}});

    runCheck();

    EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
    EXPECT_EQ(ui.lastCounts(), "Found 1 messages, 1 RST files");
    EXPECT_EQ(servers.mailboxSize(mailbox), 0);
    const std::string folder = entry().resultFolder;
    EXPECT_EQ(ui.linesFrom("     Checking player3.rst for RST/ZIP match"),
              (std::vector<LogLine>{
                  {"     Checking player3.rst for RST/ZIP match", fontRegular, colorGray},
                  {"    Found player in ATTACHMENT", fontBold, colorMaroon},
                  {"    Found player in ATTACHMENT", fontBold, colorMaroon},
                  {"     RST Attachment found. Extracting to " + folder + " directory", fontBold,
                   colorRed},
                  {"  Forwarding player3.rst to ALLY ally.one@test.invalid", fontBold, colorRed},
              }));

    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_EQ(ui.boxes.shown[0].kind, MessageKind::Confirmation);
    EXPECT_EQ(ui.boxes.shown[0].text,
              "Forward RST file in game Echo Cluster to ally.two@test.invalid?");
    EXPECT_EQ(ui.boxes.shown[0].buttons, buttonYes | buttonNo);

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

// A plain result and one from an archive each count as an RST file, though they came in one
// message: 2 files, 1 message.
TEST_F(ResultsTest, MailWithTwoResultsCountsBothAndIsDeletedOnce) {
    entry().deleteOnSuccess = true;
    deliverHostMail(
        {{"player3.rst", rstBytes}, {"player4.zip", zipBytes({{"player4.rst", "four"}})}});

    // A second delete of the same message would be refused and end the check.
    ASSERT_NO_THROW(runCheck());

    EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
    EXPECT_EQ(readFileBytes(rst("player4.rst")), "four");
    EXPECT_EQ(ui.lastCounts(), "Found 1 messages, 2 RST files");
    EXPECT_EQ(servers.mailboxSize(mailbox), 0);
}

TEST_F(ResultsTest, ArchiveWithResultAndTextLandsBothAndForwardsTheArchive) {
    addAlly("ally.one@test.invalid", forwardAlways);
    entry().attachmentFilter = ""; // every attachment is examined, without filter lines
    const std::string archive = zipBytes({{"player3.rst", rstBytes},
                                          {"readme.txt", "notes"},
                                          {"sub/player3.rst", "stored under a folder"}});
    deliverHostMail({{"results.zip", archive}});
    work.write("rst/player3.rst", "last turn's result");

    runCheck();

    EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
    EXPECT_EQ(readFileBytes(rst("readme.txt")), "notes");
    EXPECT_FALSE(QDir(QString::fromStdString(rst("sub"))).exists());
    EXPECT_EQ(ui.lastCounts(), "Found 1 messages, 1 RST files");
    EXPECT_EQ(servers.mailboxSize(mailbox), 1);
    const std::string extracting =
        "     ZIP has relevant RST file. Extracting to " + entry().resultFolder + " directory";
    EXPECT_EQ(ui.linesFrom("     Checking results.zip for RST/ZIP match"),
              (std::vector<LogLine>{
                  {"     Checking results.zip for RST/ZIP match", fontRegular, colorGray},
                  {"     Foundresults.zip as ZIP match", fontBold, colorGray},
                  {extracting, fontBold, colorRed},
                  {extracting, fontBold, colorRed},
                  {"  Forwarding results.zip to ALLY ally.one@test.invalid", fontBold, colorRed},
              }));
    const auto received = servers.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(attachedFile(received[0].raw, "results.zip"), archive);
}

TEST_F(ResultsTest, AttachmentsThatHoldNoResultSayNothingFound) {
    addAlly("ally.one@test.invalid", forwardAlways);
    entry().deleteOnSuccess = true;
    deliverHostMail(
        {{"player-notes.zip", zipBytes({{"readme.txt", "no result"}})},
         {"player-evil.zip", zipBytes({{"../player9.rst", "up"}, {"sub/player9.rst", "down"}})},
         {"player3.txt", "text"},
         {"turn.rst", "not passing the filter"}});

    runCheck();

    EXPECT_EQ(ui.linesFrom("     Checking player-notes.zip for RST/ZIP match"),
              (std::vector<LogLine>{
                  {"     Checking player-notes.zip for RST/ZIP match", fontRegular, colorGray},
                  {"    Found player in ATTACHMENT", fontBold, colorMaroon},
                  {"     Foundplayer-notes.zip as ZIP match", fontBold, colorGray},
                  {"     Nothing found", fontRegular, colorGray},
                  {"     Checking player-evil.zip for RST/ZIP match", fontRegular, colorGray},
                  {"    Found player in ATTACHMENT", fontBold, colorMaroon},
                  {"     Foundplayer-evil.zip as ZIP match", fontBold, colorGray},
                  {"     No RST file could be extracted from player-evil.zip", fontBold, colorRed},
                  {"     Checking player3.txt for RST/ZIP match", fontRegular, colorGray},
                  {"    Found player in ATTACHMENT", fontBold, colorMaroon},
                  {"    Found player in ATTACHMENT", fontBold, colorMaroon},
                  {"     Nothing found", fontRegular, colorGray},
                  {"     Checking turn.rst for RST/ZIP match", fontRegular, colorGray},
                  {"     Nothing found", fontRegular, colorGray},
              }));
    EXPECT_TRUE(QDir(QString::fromStdString(entry().resultFolder)).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(work.file("player9.rst"))));
    EXPECT_EQ(ui.lastCounts(), "Found 1 messages");
    EXPECT_EQ(servers.mailboxSize(mailbox), 1);
}

// A result that cannot reach its RST folder (a disk not mounted) is forwarded to no ally,
// keeps its mail, and fails the check once every mailbox was visited, naming each result.
TEST_F(ResultsTest, ResultThatCannotBeStoredIsForwardedToNoneAndFailsTheCheck) {
    addAlly("ally.one@test.invalid", forwardAlways);
    entry().resultFolder = work.file("missing/");
    entry().deleteOnSuccess = true;
    deliverHostMail(
        {{"player3.rst", rstBytes}, {"player4.zip", zipBytes({{"player4.rst", "four"}})}});

    const std::string folder = entry().resultFolder;
    try {
        runRememberingCheck();
        ADD_FAILURE() << "the check did not fail";
    } catch (const MailError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot store the result player3.rst in " + folder +
                      "\nCannot store the result player4.zip in " + folder +
                      "\nThe mail stays on the server; the next check tries again.");
    }
    EXPECT_TRUE(ui.logged("     Cannot copy player3.rst to " + folder + " directory"));
    EXPECT_TRUE(ui.logged("     Cannot copy player4.rst to " + folder + " directory"));
    EXPECT_EQ(ui.logsCompleted, 1) << "the log is saved first";
    EXPECT_EQ(outcome.failedGame, "Echo Cluster");
    EXPECT_EQ(ui.lastCounts(), "Found 1 messages");
    EXPECT_EQ(servers.mailboxSize(mailbox), 1);
    EXPECT_TRUE(servers.received().empty());

    // Once the folder is there, the next check stores both and forwards each once.
    work.mkdir("missing");
    runRememberingCheck();
    EXPECT_EQ(readFileBytes(folder + "player3.rst"), rstBytes);
    EXPECT_EQ(servers.received().size(), 2u);
    EXPECT_EQ(servers.mailboxSize(mailbox), 0);
}

// A forward the SMTP server refuses (Postfix: an unknown recipient) is logged with the
// server's reply; the player's result is stored all the same, and over two checks of the
// kept mail the other ally gets one copy and the refused one is not tried again. The game's
// non-ASCII name goes in the forward's Subject word by word, so a plain filter finds it.
TEST_F(ResultsTest, RefusedAllyStillFilesTheResultAndTheOtherAllyGetsOneCopy) {
    std::string reason;
    if (!PostfixServer::available(reason))
        GTEST_SKIP() << reason;
    PostfixServer& postfix = PostfixServer::instance();
    postfix.clearMail();
    entry().game = "Spiel \xC3\x9C \xE2\x80\x93 Nordmark";
    entry().subjectFilter = "";
    entry().smtpServer = "127.0.0.1:" + std::to_string(postfix.port());
    entry().replyTo = "player@example.org";
    addAlly("nobody@example.org", forwardAlways);
    addAlly("ally@example.org", forwardAlways);
    deliverHostMail({{"player3.rst", rstBytes}});

    std::vector<std::string> texts;
    for (int check = 1; check <= 2; ++check) {
        EXPECT_NO_THROW(runRememberingCheck()) << check;
        EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
        const std::vector<std::string> logged = ui.texts();
        texts.insert(texts.end(), logged.begin(), logged.end());
    }
    const std::string refused = "  Cannot forward player3.rst to ALLY nobody@example.org: 550 "
                                "5.1.1 <nobody@example.org>: Recipient address rejected: User "
                                "unknown in virtual mailbox table";
    EXPECT_EQ(std::count(texts.begin(), texts.end(), refused), 1)
        << ::testing::PrintToString(texts);
    const std::vector<std::string> delivered = postfix.waitForMail("ally@example.org", 1);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_NE(delivered[0].find("Subject: Forward RST from Ally in Spiel =?UTF-8?B?"),
              std::string::npos);
    EXPECT_NE(delivered[0].find("?= Nordmark"), std::string::npos);
    EXPECT_EQ(servers.mailboxSize(mailbox), 1);
}

// The subject lacks "Echo Cluster", so the mail is taken up on the allies' account alone. An
// ally's results are stored but neither counted nor forwarded, even with forwardAlways, and the
// mail stays in spite of deleteOnSuccess.
TEST_F(ResultsTest, AllyMailLandsByTheAllysFiltersOncePerPassingAlly) {
    addAlly("ally.one@test.invalid", forwardAlways, false, "allyturn", "ally");
    addAlly("nobody@test.invalid", forwardAlways, true); // flagged: never tested
    // A part of the address in capitals still matches the From field, so this ally passes as well.
    // It has no subject filter, and accordingly the log has no SUBJECT line for it.
    addAlly("ALLY.ONE@test", forwardNever, false, "allyturn");
    entry().deleteOnSuccess = true;
    deliver("Ally One <ally.one@test.invalid>", "Results from your ally",
            {{"allyturn.zip", zipBytes({{"player7.rst", "seven"}, {"notes.txt", "n"}})},
             {"allyturn-empty.zip", zipBytes({{"notes.txt", "n"}})},
             {"player7b.rst", "plain"},
             {"other.txt", "o"}});

    runCheck();

    EXPECT_EQ(readFileBytes(rst("player7.rst")), "seven");
    EXPECT_EQ(readFileBytes(rst("notes.txt")), "n");
    EXPECT_EQ(readFileBytes(rst("player7b.rst")), "plain");
    EXPECT_EQ(ui.lastCounts(), "Found 1 messages");
    EXPECT_EQ(servers.mailboxSize(mailbox), 1);
    EXPECT_TRUE(servers.received().empty());

    const std::string folder = entry().resultFolder;
    // Expected twice per pass, for player7.rst and for notes.txt, as both come out of the same
    // archive.
    const LogLine zipCopied{"     ZIP has relevant RST file from ALLY. Extracting to " + folder +
                                " directory",
                            fontBold, colorGreen};
    // player7b.rst does not match the ally's "allyturn" and gets in through the game's own filter
    // "player", as its filter line shows. The texts are compared exactly, indents included:
    // "Nothing found from ALLY" has five blanks for an archive and six for another file.
    EXPECT_EQ(
        ui.linesFrom("   Checking for mail from ally ally.one@test.invalid"),
        (std::vector<LogLine>{
            {"   Checking for mail from ally ally.one@test.invalid", fontBold, colorBlue},
            {"    Found ally.one@test.invalid in FROM field", fontBold, colorMaroon},
            {"    Found ally in SUBJECT", fontBold, colorMaroon},
            {"   Passed summary check for ally ally.one@test.invalid, full download", fontRegular,
             colorRed},
            {"    4 attachments found", fontRegular, colorBlue},
            {"     Checking allyturn.zip for RST/ZIP match from ALLY", fontRegular, colorBlue},
            {"    Found allyturn in ATTACHMENT", fontBold, colorMaroon},
            {"     Foundallyturn.zip as ZIP match from ALLY", fontBold, colorRed},
            zipCopied,
            zipCopied,
            {"     Checking allyturn-empty.zip for RST/ZIP match from ALLY", fontRegular,
             colorBlue},
            {"    Found allyturn in ATTACHMENT", fontBold, colorMaroon},
            {"     Foundallyturn-empty.zip as ZIP match from ALLY", fontBold, colorRed},
            {"     Nothing found from ALLY", fontRegular, colorGray},
            {"     Checking player7b.rst for RST/ZIP match from ALLY", fontRegular, colorBlue},
            {"    Found player in ATTACHMENT", fontBold, colorMaroon},
            {"     RST Attachment found from ALLY. Extracting to " + folder + " directory",
             fontBold, colorGreen},
            {"     Checking other.txt for RST/ZIP match from ALLY", fontRegular, colorBlue},
            {"      Nothing found from ALLY", fontRegular, colorGray},
            // The second passing ally downloads again; the names already taken get "_1".
            {"   Checking for mail from ally ALLY.ONE@test", fontBold, colorBlue},
            {"    Found ALLY.ONE@test in FROM field", fontBold, colorMaroon},
            {"   Passed summary check for ally ALLY.ONE@test, full download", fontRegular,
             colorRed},
            {"    4 attachments found", fontRegular, colorBlue},
            {"     Checking allyturn_1.zip for RST/ZIP match from ALLY", fontRegular, colorBlue},
            {"    Found allyturn in ATTACHMENT", fontBold, colorMaroon},
            {"     Foundallyturn_1.zip as ZIP match from ALLY", fontBold, colorRed},
            zipCopied,
            zipCopied,
            {"     Checking allyturn-empty_1.zip for RST/ZIP match from ALLY", fontRegular,
             colorBlue},
            {"    Found allyturn in ATTACHMENT", fontBold, colorMaroon},
            {"     Foundallyturn-empty_1.zip as ZIP match from ALLY", fontBold, colorRed},
            {"     Nothing found from ALLY", fontRegular, colorGray},
            {"     Checking player7b_1.rst for RST/ZIP match from ALLY", fontRegular, colorBlue},
            {"    Found player in ATTACHMENT", fontBold, colorMaroon},
            {"     RST Attachment found from ALLY. Extracting to " + folder + " directory",
             fontBold, colorGreen},
            {"     Checking other_1.txt for RST/ZIP match from ALLY", fontRegular, colorBlue},
            {"      Nothing found from ALLY", fontRegular, colorGray},
        }));
    // A plain attachment is stored under the name it was downloaded as, so the second pass leaves
    // a second file.
    EXPECT_EQ(readFileBytes(rst("player7b_1.rst")), "plain");
}

TEST_F(ResultsTest, CheckButtonOfTheMainWindowStoresAndForwardsResults) {
    const TempDir home;
    qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
    const std::unique_ptr<MainWindow> form = createWindows();
    ScriptedMessageBoxes boxes;
    form->setMessageBoxes(&boxes);
    form->pop3Client.port = servers.pop3Port();
    form->smtpClient.port = servers.smtpPort();
    addAlly("ally.two@test.invalid", forwardAsk);
    form->gameList() = list;
    boxes.answer(MessageAnswer::Yes);
    deliverHostMail({{"player3.rst", rstBytes}});

    buttonOf(*form, "buCheck").click();
    finishCommands(*form);

    EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
    EXPECT_EQ(statusPanelOf(*form, "CountPanel").text(),
              QStringLiteral("Found 1 messages, 1 RST files"));
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{
                  "Forward RST file in game Echo Cluster to ally.two@test.invalid?"});
    const auto received = servers.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].rcptTo, std::vector<std::string>{"ally.two@test.invalid"});
    EXPECT_EQ(attachedFile(received[0].raw, "player3.rst"), rstBytes);
}

// The editor keeps a folder as typed, without its final "/": results from the host and
// from an ally still land inside it, never beside it, and the host's mail goes.
TEST_F(ResultsTest, RstFolderTypedWithoutFinalSlashReceivesEveryResult) {
    // Joining folder and name without a separator would make "rstplayer3.rst" in the work folder;
    // the loop further down looks for such names.
    entry().resultFolder = work.file("rst");
    entry().deleteOnSuccess = true;
    addAlly("ally.one@test.invalid", forwardNever, false, "allyturn");
    deliverHostMail(
        {{"player3.rst", rstBytes}, {"player4.zip", zipBytes({{"player4.rst", "four"}})}});
    // player8.rst passes by the game's filter, the archive by the ally's, so both of an ally's
    // ways into the folder are covered.
    deliver("Ally One <ally.one@test.invalid>", "Results from your ally",
            {{"allyturn.zip", zipBytes({{"player7.rst", "seven"}})}, {"player8.rst", "eight"}});

    runCheck();

    // The complete listing also shows that no result was stored twice or under another name.
    EXPECT_EQ(entriesOf(work.file("rst")),
              (QStringList{"player3.rst", "player4.rst", "player7.rst", "player8.rst"}));
    EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
    EXPECT_EQ(readFileBytes(rst("player4.rst")), "four");
    EXPECT_EQ(readFileBytes(rst("player7.rst")), "seven");
    EXPECT_EQ(readFileBytes(rst("player8.rst")), "eight");
    for (const QString& name : entriesOf(work.path()))
        EXPECT_FALSE(name.startsWith(QStringLiteral("rst")) && name != QStringLiteral("rst"))
            << name.toStdString() << " was written beside the folder";
    // The log names the folder as the entry holds it.
    EXPECT_TRUE(
        ui.logged("     RST Attachment found. Extracting to " + work.file("rst") + " directory"));
    EXPECT_EQ(servers.mailboxSize(mailbox), 1); // an ally's mail is never deleted
    // The missing slash is supplied while storing and not written back into the entry.
    EXPECT_EQ(entry().resultFolder, work.file("rst"));
}

// An archive's files come out of a private folder where they are 0600; in the RST folder
// they get the mode any new file of the player's gets, as plain attachments do.
TEST_F(ResultsTest, ResultsLandWithTheModeOfANewFileWhateverTheirSource) {
    deliverHostMail(
        {{"player3.rst", rstBytes}, {"player4.zip", zipBytes({{"player4.rst", "four"}})}});
    // A new file starts from 0666, and a mask of 027 leaves 0640. That differs both from the
    // private 0600 and from the usual 0644, so neither can pass by chance. The mask belongs to the
    // whole process and is put back right after the check.
    const mode_t oldMask = ::umask(027);
    runCheck();
    ::umask(oldMask);
    EXPECT_EQ(modeOf(rst("player3.rst")), 0640u);
    EXPECT_EQ(modeOf(rst("player4.rst")), 0640u);
}

// A small file system stands in for a nearly full RST folder: the first result fits, the
// second does not. The mail stays, so the result that did not land is not lost, and
// nothing is forwarded yet; once there is room the next check stores it, forwards each
// result once, and the mail goes.
TEST_F(ResultsTest, MailIsKeptUntilEveryResultItCarriesIsStored) {
    SmallFileSystem nearlyFull(work.file("rst"), 64 * 1024);
    if (!nearlyFull.mounted()) // not root: a folder in the target's place fails the copy
        work.mkdir("rst/player4.rst");
    entry().deleteOnSuccess = true;
    addAlly("ally.one@test.invalid", forwardAlways);
    deliverHostMail(
        {{"player3.rst", "small result"}, {"player4.rst", std::string(256 * 1024, 'r')}});

    EXPECT_THROW(runCheck(), MailError);
    EXPECT_TRUE(servers.received().empty()) << "forwarded before every result was stored";

    EXPECT_EQ(readFileBytes(rst("player3.rst")), "small result");
    EXPECT_FALSE(fileExists(rst("player4.rst")));
    EXPECT_TRUE(
        ui.logged("     Cannot copy player4.rst to " + entry().resultFolder + " directory"));
    EXPECT_EQ(ui.lastCounts(), "Found 1 messages, 1 RST files");
    EXPECT_EQ(servers.mailboxSize(mailbox), 1);

    nearlyFull.unmount();
    QDir().rmdir(QString::fromStdString(rst("player4.rst")));
    runCheck();
    EXPECT_EQ(readFileBytes(rst("player4.rst")), std::string(256 * 1024, 'r'));
    EXPECT_EQ(servers.mailboxSize(mailbox), 0);
    ASSERT_EQ(servers.received().size(), 2u); // each result once
    EXPECT_EQ(attachedFile(servers.received()[0].raw, "player3.rst"), "small result");
}

// A name far beyond the file system's limit is cut (the stem, never the extension) and
// kept unique, so the result still lands and its mail goes.
TEST_F(ResultsTest, ResultWithAFiveThousandCharacterNameLandsUnderACutName) {
    entry().deleteOnSuccess = true;
    // 8 + 5000 + 4 makes 5012 characters. Both attachments have the same name, so after the cut
    // they would collide as well.
    const std::string longName = "player3-" + std::string(5000, 'x') + ".rst";
    deliverHostMail({{longName, "first"}, {longName, "second"}});

    runCheck();

    const QStringList stored = entriesOf(entry().resultFolder);
    ASSERT_EQ(stored.size(), 2) << stored.join(' ').toStdString();
    // Which file got which content is not fixed, so the contents are compared as a set. Had one
    // replaced the other, the set could not hold both.
    std::set<std::string> contents;
    for (const QString& name : stored) {
        // 255 is the usual limit on Linux file systems and counts bytes, hence the size in UTF-8
        // and not in characters.
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_TRUE(name.startsWith(QStringLiteral("player3-xxx")));
        EXPECT_TRUE(name.endsWith(QStringLiteral(".rst")));
        contents.insert(readFileBytes(rst(name.toStdString())));
    }
    EXPECT_EQ(contents, (std::set<std::string>{"first", "second"}));
    EXPECT_EQ(ui.lastCounts(), "Found 1 messages, 2 RST files");
    EXPECT_EQ(servers.mailboxSize(mailbox), 0);
}

// A stranger's archive may not plant a start-up file, nor replace the program's own files
// in a RST folder that is the data folder (here also the key's folder); every other entry
// lands, and the result counts.
TEST_F(ResultsTest, ArchiveEntriesNeverReplaceHiddenOrProgramFiles) {
    const std::string folder = entry().resultFolder;
    const ScopedEnvironment home("CORVANE_HOME", folder);
    work.mkdir("config");
    ASSERT_EQ(::symlink(folder.c_str(), work.file("config/corvane").c_str()), 0);
    const ScopedEnvironment config("XDG_CONFIG_HOME", work.file("config"));
    for (const char* own : {"Corvane.adf", "log.rtf", "key"})
        work.write("rst/" + std::string(own), "own");
    entry().deleteOnSuccess = true;
    const std::vector<std::string> refused = {
        "Corvane.adf", "corvane.adf.damaged", "CORVANE_v5.bak", "log.rtf", "corvane.lock",
        "key",         "filed-results.json",  "FILED-RESULTS"};
    std::vector<ZipMember> members = {{"player3.rst", rstBytes}, {".bashrc", "evil"}};
    for (const std::string& name : refused)
        members.push_back({name, "stranger's"});
    members.push_back({"notes.txt", "notes"});
    deliverHostMail({{"player3.zip", zipBytes(members)}});

    runCheck();

    EXPECT_EQ(entriesOf(folder),
              (QStringList{"Corvane.adf", "key", "log.rtf", "notes.txt", "player3.rst"}));
    for (const char* own : {"Corvane.adf", "log.rtf", "key"})
        EXPECT_EQ(readFileBytes(rst(own)), "own") << own;
    const LogLine extracting{"     ZIP has relevant RST file. Extracting to " + folder +
                                 " directory",
                             fontBold, colorRed};
    std::vector<LogLine> expected = {
        {"     Foundplayer3.zip as ZIP match", fontBold, colorGray},
        extracting,
        {"     Passed over .bashrc: names beginning with \".\" are not extracted", fontBold,
         colorRed}};
    for (const std::string& name : refused)
        expected.push_back(
            {"     Passed over " + name + ": it would replace a file of Corvane's own", fontBold,
             colorRed});
    expected.push_back(extracting);
    EXPECT_EQ(ui.linesFrom("     Foundplayer3.zip as ZIP match"), expected);
    EXPECT_EQ(servers.mailboxSize(mailbox), 0);
}

// Real result archives hold a handful of files: one of thousands lands its first 1000
// entries and says that it stopped.
TEST_F(ResultsTest, ArchiveOfThousandsOfEntriesLandsTheFirstThousand) {
    // player3.rst and file1 to file1199 make 1200 entries. The first 1000 end with file999.txt, so
    // file1000.txt is the first one left out.
    std::vector<ZipMember> members = {{"player3.rst", rstBytes}};
    for (int i = 1; i < 1200; ++i)
        members.push_back({"file" + std::to_string(i) + ".txt", "x"});
    deliverHostMail({{"player3.zip", zipBytes(members)}});

    runCheck();

    EXPECT_EQ(entriesOf(entry().resultFolder).size(), 1000);
    EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
    EXPECT_FALSE(fileExists(rst("file1000.txt")));
    // The last line closes the scan of the game, so the notice about the remaining entries is the
    // one before it.
    EXPECT_EQ(ui.log.back().text, "scan completed for Echo Cluster");
    EXPECT_EQ(ui.log[ui.log.size() - 2],
              (LogLine{"     Passed over the entries of player3.zip after the first 1000", fontBold,
                       colorRed}));
}

// Entry names libzip lists as they stand though they are not UTF-8 (an overlong form),
// copied or passed over: the check's extraction folder still goes away with them.
TEST_F(ResultsTest, CheckLeavesNoExtractionFolderWhateverTheEntryNamesHold) {
    const TempDir temporary;
    // The check makes its extraction folder under TMPDIR. With a folder that holds nothing else,
    // anything left over is easy to see.
    const ScopedEnvironment tmp("TMPDIR", temporary.path());
    const std::string overlong = "notes\xC0\xA9.txt";
    const std::string archive = withStoredNameReplaced(
        withStoredNameReplaced(
            zipBytes({{"player3.rst", rstBytes}, {"notes??.txt", "n"}, {".hidden??", "h"}}),
            "notes??.txt", overlong),
        ".hidden??", ".hidden\xC0\xA9");
    deliverHostMail({{"player3.zip", archive}});

    runCheck();

    EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
    EXPECT_TRUE(fileExists(rst(overlong)));
    EXPECT_TRUE(entriesOf(temporary.path()).isEmpty())
        << entriesOf(temporary.path()).join(' ').toStdString();
    ::unlink(rst(overlong).c_str()); // a name the test folder's own removal cannot decode
}

// A mail kept on the server (Delete on success off) is filed and forwarded at the first
// check only: the next ones pass it over by its UIDL, in one log line each. Once it has
// left the server, the list of filed messages forgets it.
TEST_F(ResultsTest, KeptMailIsFiledAndForwardedOnceOverThreeChecks) {
    addAlly("ally.one@test.invalid", forwardAlways);
    addAlly("ally.two@test.invalid", forwardAlways);
    deliverHostMail({{"player3.rst", rstBytes}});
    const std::string passedOver = "  #1 was filed by an earlier check, not downloaded again";
    for (int check = 1; check <= 3; ++check) {
        runRememberingCheck();
        EXPECT_EQ(outcome.filedGames, check == 1 ? std::vector<std::string>{"Echo Cluster"}
                                                 : std::vector<std::string>{})
            << check;
        EXPECT_EQ(ui.logged(passedOver), check > 1) << check;
        EXPECT_EQ(ui.logged("   Passed summary check, full download"), check == 1) << check;
        deleteFile(rst("player3.rst")); // a second filing would bring it back
    }
    EXPECT_FALSE(fileExists(rst("player3.rst")));
    const auto received = servers.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].rcptTo, std::vector<std::string>{"ally.one@test.invalid"});
    EXPECT_EQ(received[1].rcptTo, std::vector<std::string>{"ally.two@test.invalid"});
    EXPECT_EQ(servers.mailboxSize(mailbox), 1);
    EXPECT_EQ(filedIn(servers.pop3Port())[folderKey()].toObject().size(), 1);

    servers.clearMailbox(mailbox);
    runRememberingCheck();
    EXPECT_TRUE(filedIn(servers.pop3Port()).isEmpty())
        << readFileBytes(filedPath(servers.pop3Port()));
}

// An archive from which no RST file can be taken (its RST stored under a folder, or its
// data damaged) holds no result of the mail: the good result beside it is filed once, the
// ally gets one copy, and the mail goes once when the game deletes what it files. An
// ally's mail of the same kind is filed once too.
TEST_F(ResultsTest, ArchiveWithoutAnExtractableResultKeepsNoMailFromBeingFiled) {
    addAlly("ally.one@test.invalid", forwardAlways, false, "player");
    std::string damaged = zipBytes({{"player9.rst", std::string(4000, '9')}});
    const size_t data = 30 + size_t(std::uint8_t(damaged[26])) + size_t(std::uint8_t(damaged[28]));
    damaged[data + 2] = char(~damaged[data + 2]);
    struct Case {
        const char* what;
        std::string archive;
        bool fromAlly;
        bool deleting;
    };
    const std::vector<Case> cases = {
        {"RST under a folder", zipBytes({{"sub/player9.rst", "nine"}}), false, false},
        {"RST under a folder, deleted on success", zipBytes({{"sub/player9.rst", "nine"}}), false,
         true},
        {"damaged RST", damaged, false, false},
        {"damaged RST, deleted on success", damaged, false, true},
        {"an ally's mail, RST under a folder", zipBytes({{"sub/player9.rst", "nine"}}), true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        servers.clearMailbox(mailbox);
        servers.clearReceived();
        QFile::remove(QString::fromStdString(filedPath(servers.pop3Port())));
        entry().deleteOnSuccess = c.deleting;
        const std::vector<Attachment> files = {{"player3.rst", rstBytes},
                                               {"player9.zip", c.archive}};
        if (c.fromAlly)
            deliver("Ally One <ally.one@test.invalid>", "Results from your ally", files);
        else
            deliverHostMail(files);

        const size_t boxesBefore = ui.boxes.shown.size();
        runRememberingCheck();
        EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
        EXPECT_FALSE(fileExists(rst("player9.rst")));
        EXPECT_EQ(ui.logged("     No RST file could be extracted from player9.zip"), !c.fromAlly);
        // The zip component tells of the damage in its own box.
        EXPECT_EQ(ui.boxes.shown.size(), boxesBefore + (c.archive == damaged ? 1 : 0));
        EXPECT_EQ(outcome.filedGames, std::vector<std::string>{"Echo Cluster"});
        EXPECT_EQ(servers.mailboxSize(mailbox), c.deleting ? 0 : 1);

        deleteFile(rst("player3.rst")); // a second filing would bring it back
        runRememberingCheck();
        EXPECT_EQ(ui.logged("  #1 was filed by an earlier check, not downloaded again"),
                  !c.deleting);
        EXPECT_FALSE(fileExists(rst("player3.rst")));
        EXPECT_EQ(servers.mailboxSize(mailbox), c.deleting ? 0 : 1);
        const auto received = servers.received();
        ASSERT_EQ(received.size(), c.fromAlly ? 0u : 1u);
        if (!c.fromAlly)
            EXPECT_EQ(attachedFile(received[0].raw, "player3.rst"), rstBytes);
    }
}

// A temporary folder too full for an archive's extraction is no fault of the archive: the
// mail stays, with the result beside it stored, and the next check, with room, files the
// archive's result too and deletes the mail.
TEST_F(ResultsTest, ArchiveThatCannotBeExtractedForWantOfRoomKeepsItsMail) {
    const TempDir temporary;
    const ScopedEnvironment tmp("TMPDIR", temporary.path());
    SmallFileSystem full(temporary.path(), 512 * 1024);
    if (!full.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    entry().deleteOnSuccess = true;
    const std::string large(2 * 1024 * 1024, '9'); // a few kilobytes once compressed
    deliverHostMail(
        {{"player3.rst", rstBytes}, {"player9.zip", zipBytes({{"player9.rst", large}})}});

    EXPECT_THROW(runCheck(), MailError);
    EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
    EXPECT_FALSE(fileExists(rst("player9.rst")));
    EXPECT_EQ(servers.mailboxSize(mailbox), 1);

    full.unmount();
    runCheck();
    EXPECT_EQ(readFileBytes(rst("player9.rst")), large);
    EXPECT_EQ(servers.mailboxSize(mailbox), 0);
}

// The list of filed mails is keyed by the mailbox and the RST folder: a renamed game files
// and forwards nothing again, and two entries without a name (as Scan adds them) on one
// mailbox each file the mail into their own folder.
TEST_F(ResultsTest, RenamedGameFilesAndForwardsNothingAgain) {
    addAlly("ally.one@test.invalid", forwardAlways);
    entry().game = "Orion War";
    deliverHostMail({{"player3.rst", rstBytes}});
    runRememberingCheck();
    ASSERT_EQ(outcome.filedGames, std::vector<std::string>{"Orion War"});
    work.write("rst/player3.rst", "a newer result");

    entry().game = "Orion Wars";
    runRememberingCheck();
    EXPECT_EQ(outcome.filedGames, std::vector<std::string>{});
    EXPECT_EQ(readFileBytes(rst("player3.rst")), "a newer result");
    EXPECT_EQ(servers.received().size(), 1u);

    GameEntry second = entry();
    second.allies.clear();
    second.allySlots = second.allyCount = 0;
    second.resultFolder = work.file("second/");
    work.mkdir("second");
    list.entries.push_back(second);
    list.usedSlots = list.capacity = list.liveCount = 2;
    list.entries[0].game = list.entries[1].game = "";
    runRememberingCheck();
    EXPECT_EQ(outcome.filedGames, std::vector<std::string>{""});
    EXPECT_EQ(readFileBytes(work.file("second/player3.rst")), rstBytes);
    EXPECT_EQ(readFileBytes(rst("player3.rst")), "a newer result");
    EXPECT_EQ(servers.received().size(), 1u);
}

// An earlier version's single list of filed mails of the earlier form (ids per game) is
// taken over: its mail is not filed again, the list goes, and the mailbox's file holds the
// mail with its identity.
TEST_F(ResultsTest, ListOfTheEarlierFormIsTakenOver) {
    deliverHostMail({{"player3.rst", rstBytes}});
    runRememberingCheck();
    const QJsonObject filed = filedIn(servers.pop3Port())[folderKey()].toObject();
    ASSERT_EQ(filed.size(), 1);
    const QString uid = filed.keys()[0];
    const QString box = QString::fromStdString(
        FiledMessages::mailboxName(mailbox, "127.0.0.1", servers.pop3Port()));
    ASSERT_TRUE(deleteFile(filedPath(servers.pop3Port())));
    const std::string earlier =
        work.write("filed-results.json",
                   QJsonDocument(QJsonObject{{box, QJsonObject{{"Echo Cluster", QJsonArray{uid}}}}})
                       .toJson()
                       .toStdString());
    deleteFile(rst("player3.rst"));

    runRememberingCheck();
    EXPECT_EQ(outcome.filedGames, std::vector<std::string>{});
    EXPECT_FALSE(fileExists(rst("player3.rst")));
    EXPECT_FALSE(fileExists(earlier));
    EXPECT_EQ(filedIn(servers.pop3Port())[folderKey()].toObject(), filed)
        << readFileBytes(filedPath(servers.pop3Port()));
}

// A damaged file of the mailbox's filed mails is logged in the check, counts as empty (the
// result is filed again) and is replaced by a whole one; another mailbox's file is not
// touched.
TEST_F(ResultsTest, DamagedFileOfTheMailboxIsLoggedAndReplaced) {
    deliverHostMail({{"player3.rst", rstBytes}});
    const std::string otherFile = filedPath(servers.pop3Port(), "someone.else");
    work.write("filed-results/" + namePart(otherFile), "kept as it is");
    runRememberingCheck();
    ASSERT_EQ(filedIn(servers.pop3Port())[folderKey()].toObject().size(), 1);
    const std::string path = filedPath(servers.pop3Port());
    writeFileAtomically(path, "{\"version\": 2, \"mail");
    deleteFile(rst("player3.rst"));

    runRememberingCheck();
    EXPECT_TRUE(ui.logged("  Cannot read " + path +
                          ": it is not a list of filed messages; results may be filed and "
                          "forwarded again"))
        << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(outcome.filedGames, std::vector<std::string>{"Echo Cluster"});
    EXPECT_EQ(readFileBytes(rst("player3.rst")), rstBytes);
    EXPECT_EQ(filedIn(servers.pop3Port())[folderKey()].toObject().size(), 1) << readFileBytes(path);
    EXPECT_EQ(readFileBytes(otherFile), "kept as it is");
}

// Dovecot with pop3_uidl_format = %u gives the first mail of a rebuilt mailbox the id of
// the one before: the mail's own header tells the new result apart, and it is filed.
TEST_F(ResultsTest, IdGivenAnewToAnotherMailIsToldApartByItsHeader) {
    entry().pop3User = reusingIds;
    servers.clearMailbox(reusingIds);
    servers.addMessage(reusingIds, resultMail("Host <host@test.invalid>", "Echo Cluster turn 12",
                                              {{"player3.rst", "turn 12"}}));
    runRememberingCheck();
    EXPECT_EQ(readFileBytes(rst("player3.rst")), "turn 12");
    const QStringList firstIds =
        filedIn(servers.pop3Port(), reusingIds)[folderKey()].toObject().keys();

    servers.clearMailbox(reusingIds);
    servers.addMessage(reusingIds, resultMail("Host <host@test.invalid>", "Echo Cluster turn 13",
                                              {{"player3.rst", "turn 13"}}));
    runRememberingCheck();
    EXPECT_EQ(outcome.filedGames, std::vector<std::string>{"Echo Cluster"});
    EXPECT_EQ(readFileBytes(rst("player3.rst")), "turn 13");
    EXPECT_EQ(filedIn(servers.pop3Port(), reusingIds)[folderKey()].toObject().keys(), firstIds)
        << "the same id, given anew";
    EXPECT_EQ(firstIds, QStringList{"1"});
}

// A server that closes the connection right after it answered DELE never deletes the mail
// (no QUIT): the list written before the DELE knows it as filed, and the next check deletes
// it without filing or forwarding it again.
// The mails filed and to be deleted go once the list of filed mails is written, all their
// DELEs in one write to a pipelining server.
TEST_F(ResultsTest, FiledMailsAreDeletedInOneWrite) {
    entry().deleteOnSuccess = true;
    for (const char* name : {"player3.rst", "player4.rst", "player5.rst"})
        deliverHostMail({{name, name}});
    const DelayProxy proxy(servers.pop3Port(), 0);
    pop3.port = proxy.port();

    runRememberingCheck();

    EXPECT_EQ(readFileBytes(rst("player5.rst")), "player5.rst");
    EXPECT_EQ(servers.mailboxSize(mailbox), 0);
    const std::vector<DelayProxy::Piece> pieces = proxy.pieces();
    EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(), [](const DelayProxy::Piece& piece) {
        return piece.toServer && piece.head == "DELE 1\r\nDELE 2\r\nDELE 3\r\n";
    }));
}

TEST_F(ResultsTest, FiledMailWhoseDeletionDidNotTakeHoldIsDeletedAtTheNextCheck) {
    addAlly("ally.one@test.invalid", forwardAlways);
    entry().deleteOnSuccess = true;
    const std::vector<std::string> mail = scriptedResultMail();
    const std::vector<std::string> header(mail.begin(), mail.begin() + 5);
    std::vector<std::string> opening = {
        "S: +OK ready", "C: CAPA",        "S: +OK", "S: UIDL",    "S: .",         "C: USER results",
        "S: +OK",       "C: PASS secret", "S: +OK", "C: STAT",    "S: +OK 1 900", "C: UIDL",
        "S: +OK",       "S: 1 kept-id",   "S: .",   "C: TOP 1 0", "S: +OK"};
    opening.insert(opening.end(), header.begin(), header.end());
    opening.insert(opening.end(), {"S: ", "S: .", "C: LIST 1", "S: +OK 1 900"});

    int firstPort = 0;
    std::vector<std::string> first = opening;
    first.insert(first.end(), {"C: RETR 1", "S: +OK"});
    first.insert(first.end(), mail.begin(), mail.end());
    first.insert(first.end(), {"S: .", "C: DELE 1", "EVENT", "S: +OK deleted", "CLOSE"});
    {
        ScriptedServer server(first);
        pop3.port = firstPort = server.port();
        QJsonObject filedAtDele;
        server.onEvent = [&] { filedAtDele = filedIn(firstPort)[folderKey()].toObject(); };
        EXPECT_THROW(runRememberingCheck(), MailError);
        EXPECT_TRUE(server.consumed()) << server.mismatch();
        EXPECT_EQ(filedAtDele["kept-id"].toObject()["deletionAsked"], true)
            << "written before the DELE: " << readFileBytes(filedPath(firstPort));
    }
    EXPECT_EQ(readFileBytes(rst("player3.rst")), "three");
    EXPECT_EQ(servers.received().size(), 1u);
    deleteFile(rst("player3.rst"));

    std::vector<std::string> second = opening;
    second.insert(second.end(), {"C: DELE 1", "S: +OK deleted", "C: QUIT", "S: +OK"});
    ScriptedServer server(second);
    pop3.port = server.port();
    // The same mailbox as before, on the port this scripted server was given.
    writeFileAtomically(
        filedPath(server.port()),
        QByteArray::fromStdString(readFileBytes(filedPath(firstPort)))
            .replace(":" + QByteArray::number(firstPort), ":" + QByteArray::number(server.port()))
            .toStdString());
    runRememberingCheck();
    EXPECT_TRUE(server.consumed()) << server.mismatch();
    EXPECT_TRUE(ui.logged(
        "  #1 was filed by an earlier check, whose deletion did not take hold; deleted now"))
        << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(outcome.filedGames, std::vector<std::string>{});
    EXPECT_FALSE(fileExists(rst("player3.rst")));
    EXPECT_EQ(servers.received().size(), 1u);
}

// A forward that fails (the SMTP server gone when the second result is to be forwarded)
// is logged and the check goes on: each result is filed and forwarded once, although both
// mails stay on the server and the check runs again.
TEST_F(ResultsTest, FailedForwardIsLoggedAndNotTriedAgain) {
    addAlly("ally.one@test.invalid", forwardAsk);
    deliverHostMail({{"player3.rst", "three"}});
    deliverHostMail({{"player4.rst", "four"}});
    int asked = 0;
    ui.onBox = [&] {
        if (++asked == 2)
            smtp.port = closedPort();
    };
    runRememberingCheck();
    EXPECT_EQ(outcome.filedGames, (std::vector<std::string>{"Echo Cluster", "Echo Cluster"}));
    EXPECT_TRUE(
        ui.logged("  Cannot forward player4.rst to ALLY ally.one@test.invalid: Connection Failed"))
        << ::testing::PrintToString(ui.texts());

    ui.onBox = nullptr;
    smtp.port = servers.smtpPort();
    runRememberingCheck();
    EXPECT_EQ(asked, 2) << "nothing is asked again";
    const auto received = servers.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(attachedFile(received[0].raw, "player3.rst"), "three");
    EXPECT_EQ(readFileBytes(rst("player4.rst")), "four");
    EXPECT_EQ(servers.mailboxSize(mailbox), 2);
}

// Dialogues dovecot will not hold: a server without UIDL gets the designed dialogue and
// nothing is remembered; a connection lost on a later message still writes down the
// first one. A pipelining server gets UIDL and the first summaries in one write, and the
// ids before anything that needs them: no mail filed before is fetched, ahead or not.
TEST_F(ResultsTest, FiledMessagesOnScriptedServers) {
    const std::vector<std::string> mail = scriptedResultMail();
    const std::vector<std::string> header(mail.begin(), mail.begin() + 5);
    const auto login = [](const std::vector<std::string>& capabilities) {
        std::vector<std::string> lines = {"S: +OK ready", "C: CAPA", "S: +OK"};
        for (const std::string& capability : capabilities)
            lines.push_back("S: " + capability);
        lines.insert(lines.end(), {"S: .", "C: USER results", "S: +OK", "C: PASS secret", "S: +OK",
                                   "C: STAT", "S: +OK 2 900"});
        return lines;
    };
    const std::vector<std::string> uidl = {"C: UIDL", "S: +OK", "S: 1 first-id", "S: 2 second-id",
                                           "S: ."};
    // The ids and both summaries asked for before any of them is answered.
    const std::vector<std::string> pipelinedAsks = {"C: UIDL",       "C: TOP 1 0",     "C: LIST 1",
                                                    "C: TOP 2 0",    "C: LIST 2",      "S: +OK",
                                                    "S: 1 first-id", "S: 2 second-id", "S: ."};
    const std::string oneWrite = "UIDL\r\nTOP 1 0\r\nLIST 1\r\nTOP 2 0\r\nLIST 2\r\n";
    const auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<std::string> firstMail =
        join({{"C: TOP 1 0", "S: +OK"},
              header,
              {"S: ", "S: .", "C: LIST 1", "S: +OK 1 900", "C: RETR 1", "S: +OK"},
              mail,
              {"S: ."}});
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<std::string> filedBefore; // ids of the entry in this mailbox
        bool fails;
        QStringList filed;    // the ids the list holds after the check
        std::string oneWrite; // what the client sends in one write, when it matters
    } cases[] = {
        {"no UIDL",
         join({login({"TOP"}),
               firstMail,
               {"C: TOP 2 0", "S: +OK", "S: Subject: other", "S: ", "S: .", "C: LIST 2",
                "S: +OK 2 50", "C: QUIT", "S: +OK"}}),
         {},
         false,
         {}},
        {"connection lost on the second mail",
         join({login({"UIDL"}), uidl, firstMail, {"C: TOP 2 0", "CLOSE"}}),
         {},
         true,
         {"first-id"}},
        {"pipelined, the second mail filed before",
         join({login({"PIPELINING", "TOP", "UIDL"}),
               pipelinedAsks,
               {"S: +OK"},
               header,
               {"S: ", "S: .", "S: +OK 1 900", "S: +OK", "S: Subject: other", "S: ", "S: .",
                "S: +OK 2 50", "C: RETR 1", "S: +OK"},
               mail,
               {"S: .", "C: QUIT", "S: +OK"}}),
         {"second-id"},
         false,
         {"first-id", "second-id"},
         oneWrite},
        // Both mails pass the filters; the first, filed before, is passed over unfetched.
        {"pipelined, the first of two results filed before",
         join({login({"PIPELINING", "TOP", "UIDL"}),
               pipelinedAsks,
               {"S: +OK"},
               header,
               {"S: ", "S: .", "S: +OK 1 900", "S: +OK"},
               header,
               {"S: ", "S: .", "S: +OK 2 900", "C: RETR 2", "S: +OK"},
               mail,
               {"S: .", "C: QUIT", "S: +OK"}}),
         {"first-id"},
         false,
         {"first-id", "second-id"},
         oneWrite},
    };
    for (const Case& k : cases) {
        deleteFile(rst("player3.rst"));
        ScriptedServer server(k.script);
        const DelayProxy proxy(server.port(), 0); // tells what came in one write
        pop3.port = proxy.port();
        deleteFile(filedPath(proxy.port()));
        {
            FiledMessages seeded(work.path());
            const std::string box = FiledMessages::mailboxName(mailbox, "127.0.0.1", proxy.port());
            for (const std::string& id : k.filedBefore)
                seeded.remember(box, entry().resultFolder, id, {});
            seeded.save();
        }
        if (k.fails)
            EXPECT_THROW(runRememberingCheck(), MailError) << k.name;
        else
            runRememberingCheck();
        EXPECT_TRUE(server.consumed()) << k.name << ": " << server.mismatch();
        EXPECT_EQ(readFileBytes(rst("player3.rst")), "three") << k.name;
        EXPECT_EQ(outcome.filedGames, std::vector<std::string>{"Echo Cluster"}) << k.name;
        EXPECT_EQ(filedIn(proxy.port())[folderKey()].toObject().keys(), k.filed)
            << k.name << ": " << readFileBytes(filedPath(proxy.port()));
        if (!k.oneWrite.empty()) {
            const std::vector<DelayProxy::Piece> pieces = proxy.pieces();
            EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(), [&](const auto& piece) {
                return piece.toServer && piece.head == QByteArray::fromStdString(k.oneWrite);
            })) << k.name;
        }
    }
}

} // namespace
