/*
 * Runs the whole mail check against a POP3 server and compares what it logs, hands on and deletes
 * with what each mailbox should give. Most tests fill mailboxes on one local dovecot; the rest
 * play an exact dialogue through ScriptedServer, for replies and request orders that dovecot will
 * not give on demand. A test puts game entries in the list, runs CheckCommand to its end, then
 * reads the log lines from the recording report and the attachments from the recording results.
 * The fixture points TMPDIR at a folder of the test's own before each check, so that leftover
 * working folders can be counted. Expected logs are built from small helpers that each stand for
 * one log line, so text, font and color are compared together and in order.
 */
#include "CheckFixture.h"
#include "gamelist/GameList.h"
#include "mail/CheckCommand.h"
#include "mail/FilterMatch.h"
#include "mail/MailError.h"
#include "mail/Pop3Client.h"
#include "platform/Ascii.h"
#include "support/Fixtures.h"
#include "support/MailServers.h"
#include "support/RecordingReport.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>

namespace {

using Lines = std::vector<LoggedLine>;

// The byte values 0 to 63 in order, so NUL, LF and CR are among them and a decoder that treats an
// attachment as text would change it.
const std::string rst1 = [] {
    std::string bytes;
    for (int i = 0; i < 64; ++i)
        bytes += char(i);
    return bytes;
}();
// The length is given because the text holds a NUL: 13 letters and blanks, the NUL and one byte
// 0xFF make 15. Without it the string would end before the NUL.
const std::string rst2 = std::string("second result\0\xff", 15);

std::string fixture(const std::string& name) {
    return readFixture("mail/check/" + name);
}

// A mail with bare LF line ends and no MIME header lines. The empty line before the body ends the
// header, so a subject or address passed in must not hold a line break.
std::string simpleMail(const std::string& from, const std::string& to, const std::string& subject,
                       const std::string& body = "body\n") {
    return "From: " + from + "\nTo: " + to + "\nSubject: " + subject + "\n\n" + body;
}

// Every check runs against one dovecot; each test has mailboxes of its own.
class CheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        servers();
        // Working folders go to a temporary folder the test watches.
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString(m_tmp.path()));
        // Every test starts out on dovecot; a test with a ScriptedServer overwrites the port
        // before it runs its check.
        pop3.port = servers().pop3Port();
    }
    void TearDown() override {
        // Runs even when a test stopped halfway through, so no session outlives its test. After a
        // finished check the client is already disconnected and this has nothing left to end.
        waitForTask(pop3.disconnect());
        qputenv("TMPDIR", m_oldTmp);
    }

    // Dovecot rereads its user file at most once a second: every user is there before
    // the first login.
    static void SetUpTestSuite() {
        // A test that logs in to dovecot needs its user in this list; "player" is missing because
        // it appears in scripted dialogues alone. The derived CheckFailure suite runs this setup
        // once more, so adding a user that is already there has to work.
        for (const char* user : {"walk", "attach", "tofilter", "large", "count1", "count2",
                                 "prompt1", "prompt2", "fault1", "fault2", "intl"})
            servers().addUser(user, "secret");
    }
    static MailServers& servers() { return MailServers::instance(); }

    // A mailbox that holds exactly these messages.
    static void mailbox(const std::string& user, const std::vector<std::string>& messages) {
        // The server outlives the single test, so old mail is cleared first. The tests count on
        // the messages being numbered from 1 in the order given here.
        servers().clearMailbox(user);
        for (const std::string& raw : messages)
            servers().addMessage(user, raw);
    }

    // Two games reading one mailbox of the scripted server: Orion's result is its first
    // mail, Vega's its second. Each result is handed on, in its game's turn.
    void checkOrionAndVega(const ScriptedServer& server) {
        // Replaces the dovecot port that SetUp chose, so the check talks to the script.
        pop3.port = server.port();
        addEntry("Orion", "player").subjectFilter = "Orion";
        addEntry("Vega", "player").subjectFilter = "Vega";
        // Returning true reports the result as taken; the scripts that use this helper then expect
        // a DELE for that message.
        results.onExtract = [](CheckRun& run) {
            ++run.resultCount;
            return true;
        };
        check();
        EXPECT_TRUE(server.consumed()) << server.mismatch();
        // The calls are indexed below, so a wrong count must stop here. An ASSERT leaves this
        // helper only: the calling test still runs its remaining lines.
        ASSERT_EQ(results.calls.size(), 2u);
        EXPECT_EQ(results.calls[0].slot, 0);
        EXPECT_EQ(results.calls[0].n, 1);
        EXPECT_EQ(results.calls[1].slot, 1);
        EXPECT_EQ(results.calls[1].n, 2);
    }

    // A live entry checking the user's mailbox on the local dovecot.
    GameEntry& addEntry(const std::string& game, const std::string& user,
                        const std::string& password = "secret") {
        // The new entry must be kept before it counts as part of the list; a dropped one is passed
        // over by the check. The returned reference stays in use after later calls, as in the
        // password test, which needs entries that do not move when another is appended.
        const std::int32_t slot = list.appendEntry("/games/" + game + "/player3.trn");
        list.keepNewEntry();
        GameEntry& entry = list.entries[size_t(slot)];
        // Starts from default values, so that a test sees just the settings below and those it
        // makes itself. This also wipes the turn file that appendEntry was given, hence it is set
        // again.
        entry = GameEntry{};
        entry.turnFile = "/games/" + game + "/player3.trn";
        entry.game = game;
        entry.resultFolder = m_rst.path();
        entry.pop3Server = "127.0.0.1";
        entry.pop3User = user;
        entry.password = password;
        return entry;
    }

    // The command is a temporary, but it lives until the full expression ends, which is after
    // waitForTask has run the task to its end. Splitting this into two statements would leave the
    // task with a destroyed command. Tests that need their own time-out build the command as a
    // named variable instead.
    void check() { waitForTask(CheckCommand(ui, list, pop3, results).run()); }

    // Working folders of the check still in the temporary folder.
    int workingFoldersLeft() const {
        // Counts by name pattern, hidden entries included. The "corvane-message-" files that a
        // download writes to the same folder do not match and are not counted.
        return int(
            QDir(QString::fromStdString(m_tmp.path()))
                .entryList({QStringLiteral("corvane-check-*")}, QDir::AllEntries | QDir::Hidden)
                .size());
    }

    // The temporary folder of the test (TMPDIR), ending in "/".
    std::string tmpFolder() const { return m_tmp.path(); }

    // Looks at the top level of the temporary folder, where a name that climbed out of a working
    // folder would land.
    bool tmpHolds(const std::string& name) const {
        return QFileInfo::exists(QString::fromStdString(m_tmp.file(name)));
    }

    GameList list;
    Pop3Client pop3;
    RecordingReport ui;
    RecordingResults results;

private:
    TempDir m_tmp;
    TempDir m_rst;
    QByteArray m_oldTmp;
};

// The line for a filter that matched. The filter appears as the entry has it, not as the mail
// spells it.
const LoggedLine found(const std::string& filter, const std::string& where) {
    return {"    Found " + filter + " in " + where, fontBold, colorMaroon};
}
// Header values keep the blank that follows the colon, so callers pass " Host" and " Chat" and the
// line reads "  #2 From  Host subject  Chat", with two blanks before each value.
const LoggedLine summary(int n, const std::string& from, const std::string& subject) {
    return {"  #" + std::to_string(n) + " From " + from + " subject " + subject, fontRegular,
            colorRed};
}
// Logged once for each message that is downloaded, with or without filters, so counting this line
// counts the downloads.
const LoggedLine passed{"   Passed summary check, full download", fontRegular, colorBlue};
LoggedLine attachments(int count) {
    return {"    " + std::to_string(count) + " attachments found", fontBold, colorMaroon};
}
// The three lines that a game logs when the check opens its mailbox. They do not fit a game served
// from a session that is still open, whose account line ends in ", open already".
Lines opening(const std::string& game, int messages) {
    return {{"Scanning for " + game, fontBold, colorBlack},
            {" Checking mail account 127.0.0.1", fontRegular, colorGreen},
            {"  Found " + std::to_string(messages) + " messages", fontRegular, colorRed}};
}
const LoggedLine completed(const std::string& game) {
    return {"scan completed for " + game, fontBold, colorBlack};
}
// Takes the left side by value, so sums of several parts can be chained without changing the lists
// they are made from.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(CheckTest, WalksEveryMessageWhateverIsDeletedAndLogsEachStep) {
    // Message 1 passes all filters and has an attachment, message 2 passes TO and SUBJECT but not
    // FROM, message 3 passes all and has no attachment.
    mailbox("walk",
            {fixture("result_base64.eml"),
             simpleMail("Stranger <spam@example.com>", "player3@example.org", "Game 7 offer"),
             fixture("plain.eml")});
    GameEntry& entry = addEntry("Game 7", "walk");
    entry.toFilter = "PLAYER3@example.ORG";
    entry.subjectFilter = "game 7";
    entry.fromFilter = "host@";
    // The result of message 1 is taken and its mail deleted, as result handling does.
    results.onExtract = [](CheckRun& run) {
        ++run.resultCount;
        return true;
    };

    check();

    const std::string host = " Host <host@example.org>";
    // The filters are tried in the order TO, SUBJECT, FROM. Message 2 shows a failure: its log
    // simply stops after the last match, with no FROM line and no download. Messages 2 and 3 keep
    // their numbers although message 1 is marked deleted, because POP3 does not renumber within a
    // session.
    const Lines expected =
        opening("Game 7", 3) + Lines{summary(1, host, " Game 7 result turn 12"),
                                     found("PLAYER3@example.ORG", "TO field"),
                                     found("game 7", "SUBJECT"),
                                     found("host@", "FROM"),
                                     passed,
                                     attachments(1),
                                     summary(2, " Stranger <spam@example.com>", " Game 7 offer"),
                                     found("PLAYER3@example.ORG", "TO field"),
                                     found("game 7", "SUBJECT"),
                                     summary(3, host, " Game 7 plain text"),
                                     found("PLAYER3@example.ORG", "TO field"),
                                     found("game 7", "SUBJECT"),
                                     found("host@", "FROM"),
                                     passed,
                                     attachments(0),
                                     completed("Game 7")};
    EXPECT_EQ(ui.log, expected) << ::testing::PrintToString(ui.texts());
    // Message 2 has a "Checking" text but no "Downloading" text, since its summary was enough to
    // reject it.
    EXPECT_EQ(ui.activities,
              (std::vector<std::string>{"Checking 127.0.0.1", "Checking mail message #1",
                                        "Downloading mail message #1", "Checking mail message #2",
                                        "Checking mail message #3", "Downloading mail message #3",
                                        "Check completed"}));
    EXPECT_EQ(ui.countTexts, std::vector<std::string>{"Found 3 messages"});
    // The last connection text is empty, which shows that the panel was cleared when the session
    // ended.
    EXPECT_EQ(ui.connectionStates.back(), "");
    EXPECT_EQ(ui.logsStarted, 1);
    EXPECT_EQ(ui.logsCompleted, 1);
    // All 19 lines were in the log when it was completed; a line added later would be missing from
    // a saved log.
    EXPECT_EQ(ui.linesAtCompletion, expected.size());

    // Only the message with an attachment went to result handling, with its file decoded
    // in a private working folder; nothing went to the allies' path (no ally slots).
    ASSERT_EQ(results.calls.size(), 1u);
    const RecordingResults::Call& call = results.calls[0];
    EXPECT_TRUE(call.extract);
    EXPECT_EQ(call.n, 1);
    EXPECT_EQ(call.messageCount, 3);
    EXPECT_EQ(call.attachments, std::vector<std::string>{"player3.rst"});
    EXPECT_EQ(call.files.at("player3.rst"), rst1);
    EXPECT_TRUE(call.mailFolder.ends_with("/Mail/"));
    EXPECT_EQ(call.workingFolderMode, 0700u);

    // Both looks come after the check: the files compared above are copies that the recorder took
    // during the call, since the folder itself is gone by now.
    EXPECT_EQ(workingFoldersLeft(), 0);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(call.mailFolder)));
    // Message 1 is gone after the disconnect; messages 2 and 3 stay.
    EXPECT_EQ(servers().mailboxSize("walk"), 2);
    EXPECT_FALSE(pop3.isConnected());
}

TEST_F(CheckTest, AttachmentsAreDecodedAndGivenSafeNames) {
    mailbox("attach",
            {fixture("uuencoded.eml"), fixture("same_name.eml"), fixture("encoded_names.eml"),
             fixture("hostile_names.eml"), fixture("plain.eml")});
    addEntry("Game 7", "attach"); // no filters: every message passes silently
    check();

    using Files = std::map<std::string, std::string>;
    ASSERT_EQ(results.calls.size(), 4u); // the plain mail has no attachments
    EXPECT_EQ(results.calls[0].files, (Files{{"player4.rst", rst2}}));
    // Both attachments of this mail are called player3.rst. The first keeps its name and the
    // second gets "_1" before the extension, so neither overwrites the other.
    EXPECT_EQ(results.calls[1].attachments,
              (std::vector<std::string>{"player3.rst", "player3_1.rst"}));
    EXPECT_EQ(results.calls[1].files, (Files{{"player3.rst", rst1}, {"player3_1.rst", rst2}}));
    // The second name is written in two pieces because a hex escape takes all hex digits that
    // follow: "\x9F" directly before "e.rst" would be read as "\x9Fe".
    EXPECT_EQ(results.calls[2].files, (Files{{"spi\xC3\xA9ler3.rst", rst1},
                                             {"gr\xC3\xBC\xC3\x9F"
                                              "e.rst",
                                              rst2}}));
    // The folder parts of the names are dropped, which leaves x.rst twice, and the rule for equal
    // names then makes the second one x_1.rst.
    EXPECT_EQ(results.calls[3].attachments, (std::vector<std::string>{"x.rst", "x_1.rst"}));
    EXPECT_EQ(results.calls[3].files, (Files{{"x.rst", rst1}, {"x_1.rst", rst2}}));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/etc/x.rst")));
    // Mail lies in a corvane-check folder, which lies in the temporary folder, so two levels up
    // from Mail is the folder looked at here.
    EXPECT_FALSE(tmpHolds("x.rst")); // "../../x.rst" from the Mail folder

    // An empty filter passes without a "Found" line, so the five messages leave five download
    // lines and no match lines.
    for (const LoggedLine& line : ui.log)
        EXPECT_EQ(line.text.find("    Found "), std::string::npos) << line.text;
    EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), passed), 5);
    // The last line is the completion of the scan; the one before it belongs to the plain mail,
    // the last message read.
    EXPECT_EQ(ui.log[ui.log.size() - 2], attachments(0));
    EXPECT_EQ(workingFoldersLeft(), 0);
}

TEST_F(CheckTest, ToFilterSearchesEveryHeaderLineAndTestsStopAtTheFirstFailure) {
    mailbox("tofilter",
            {fixture("cc_only.eml"), fixture("received_only.eml"),
             simpleMail("Host <host@example.org>", "other@example.net", "Game 7 not for us")});
    GameEntry& entry = addEntry("Game 7", "tofilter");
    entry.toFilter = "Player3@Example.ORG";
    entry.subjectFilter = "GAME 7";
    // With an ally slot, a message that fails the filters is handed on with extract false instead
    // of being passed over.
    entry.allySlots = 1; // failing messages go to the allies' path
    check();

    // The log says "TO field" wherever in the header the address was found. Message 3 has "Game 7"
    // in its subject, but its TO test failed first, so the subject is not tried and no "Found"
    // line follows its summary.
    const Lines expected =
        opening("Game 7", 3) + Lines{summary(1, " Host <host@example.org>", " Game 7 copy"),
                                     found("Player3@Example.ORG", "TO field"),
                                     found("GAME 7", "SUBJECT"),
                                     passed,
                                     attachments(0),
                                     summary(2, " Host <host@example.org>", " Game 7 received"),
                                     found("Player3@Example.ORG", "TO field"),
                                     found("GAME 7", "SUBJECT"),
                                     passed,
                                     attachments(0),
                                     summary(3, " Host <host@example.org>", " Game 7 not for us"),
                                     completed("Game 7")};
    EXPECT_EQ(ui.log, expected) << ::testing::PrintToString(ui.texts());
    // Messages 1 and 2 passed but have no attachments and so cause no call. The single call is
    // message 3 on the allies' path.
    ASSERT_EQ(results.calls.size(), 1u);
    EXPECT_FALSE(results.calls[0].extract);
    EXPECT_EQ(results.calls[0].n, 3);
}

TEST(clearMailFolder, DeletesEveryFileAndTheFolderUnlessASubfolderStays) {
    // The second pass adds a subfolder with a file. The files directly in Mail go in both passes;
    // the folder itself can go only when nothing is left in it.
    for (const bool withSubfolder : {false, true}) {
        TempDir dir;
        dir.write("Mail/player3.rst", "r");
        dir.write("Mail/.hidden", "h");
        if (withSubfolder)
            dir.write("Mail/inner/kept.rst", "k");
        clearMailFolder(dir.file("Mail"));
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("Mail/player3.rst"))));
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("Mail/.hidden"))));
        // One comparison serves both passes: the inner file exists exactly when this pass made it.
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(dir.file("Mail/inner/kept.rst"))),
                  withSubfolder);
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(dir.file("Mail"))), withSubfolder);
    }
}

// Passing and logging are separate fields because an empty filter passes without leaving a line in
// the log.
struct MatchCase {
    const char* text;
    const char* filter;
    bool passes;
    bool logs;
};

TEST(filterMatch, CapitalAndSmallLettersAreTheSameInAnyScriptAndTheFilterIsLoggedAsGiven) {
    // Case is ignored but accents are not: "Muller" does not match a name with u umlaut. The last
    // row holds brackets to show that a filter is plain text: read as a pattern, "[VGA] result"
    // would want one of the three letters right before the blank, where the text has "]". An empty
    // text fails any filter that is not empty.
    const MatchCase cases[] = {
        {"To: Player3@Example.org", "player3@EXAMPLE.ORG", true, true},
        {"anything", "", true, false},
        {"", "x", false, false},
        {"Subject: GR\xC3\x9C\xC3\x9F"
         "E",
         "gr\xC3\xBC\xC3\x9F"
         "e",
         true, true},
        {"\xD0\xA0\xD0\x95\xD0\x97\xD0\xA3\xD0\x9B\xD0\xAC\xD0\xA2\xD0\x90\xD0\xA2", // РЕЗУЛЬТАТ
         "\xD1\x80\xD0\xB5\xD0\xB7\xD1\x83\xD0\xBB\xD1\x8C\xD1\x82", // результ
         true, true},
        {"M\xC3\xBCller", "Muller", false, false},
        {"[vga] RESULT", "[VGA] result", true, true},
    };
    for (const MatchCase& c : cases) {
        // A fresh report for each row, so the log holds at most the one line of this row.
        RecordingReport ui;
        EXPECT_EQ(filterMatch(ui, c.text, c.filter, "SUBJECT"), c.passes) << c.filter;
        if (c.logs)
            EXPECT_EQ(ui.log, (Lines{found(c.filter, "SUBJECT")}));
        else
            EXPECT_TRUE(ui.log.empty()) << c.filter;
    }
}

// Mails as today's mail programs write them (Python's email library): the filters read
// and the log shows the decoded Subject and From, the attachments keep their names; a
// header of raw 8-bit bytes reads as UTF-8, else as Latin-1.
TEST_F(CheckTest, EncodedHeadersAreDecodedBeforeFilteringAndLogging) {
    // The bytes FC and DC, each followed by a plain letter, are not valid UTF-8, so this header
    // falls back to Latin-1. It must end up in the log as the same UTF-8 text that the next mail
    // gives.
    const std::string latin1 = "From: J\xFCrgen <host@example.org>\nTo: player3@example.org\n"
                               "Subject: F\xDCR ZUG 3 Latin-1\n\nbody\n";
    const std::string utf8 = "From: J\xC3\xBCrgen <host@example.org>\nTo: player3@example.org\n"
                             "Subject: F\xC3\x9CR ZUG 3 UTF-8\n\nbody\n";
    // The tests below depend on this order: 1 is the German mail, 2 the Latin-1 one, 3 the UTF-8
    // one and 4 the Cyrillic one.
    mailbox("intl", {internationalMail("german"), latin1, utf8, internationalMail("cyrillic")});
    GameEntry& entry = addEntry("Nordmark", "intl");
    entry.subjectFilter = "f\xC3\xBCr zug"; // für zug
    entry.fromFilter = "J\xC3\x9C"
                       "RGEN"; // JÜRGEN
    check();

    const std::string jurgen = " J\xC3\xBCrgen";
    // All expected text is UTF-8, whatever form the header had on the server. Mail 4 fails the
    // subject filter, so just its decoded summary is logged.
    const Lines expected =
        opening("Nordmark", 4) +
        Lines{summary(1, jurgen + " M\xC3\xBCller <host@example.org>",
                      " Ergebnisse f\xC3\xBCr Zug 3 \xE2\x80\x93 Nordmark"),
              found(entry.subjectFilter, "SUBJECT"),
              found(entry.fromFilter, "FROM"),
              passed,
              attachments(1),
              summary(2, jurgen + " <host@example.org>", " F\xC3\x9CR ZUG 3 Latin-1"),
              found(entry.subjectFilter, "SUBJECT"),
              found(entry.fromFilter, "FROM"),
              passed,
              attachments(0),
              summary(3, jurgen + " <host@example.org>", " F\xC3\x9CR ZUG 3 UTF-8"),
              found(entry.subjectFilter, "SUBJECT"),
              found(entry.fromFilter, "FROM"),
              passed,
              attachments(0),
              summary(4,
                      " \xD0\x92\xD0\xB5\xD0\xB4\xD1\x83\xD1\x89\xD0\xB8\xD0\xB9 "
                      "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B <host@example.org>",
                      " \xD0\xA0\xD0\x95\xD0\x97\xD0\xA3\xD0\x9B\xD0\xAC\xD0\xA2\xD0\x90\xD0\xA2 "
                      "\xCE\x91\xCE\x93\xCE\x8F\xCE\x9D\xCE\x91\xCE\xA3 7"),
              completed("Nordmark")};
    // The whole log is compared, so a header that stayed encoded would show up here as well as in
    // a filter that failed to match.
    EXPECT_EQ(ui.log, expected) << ::testing::PrintToString(ui.texts());
    ASSERT_EQ(results.calls.size(), 1u);
    EXPECT_EQ(results.calls[0].attachments, std::vector<std::string>{"spieler3 \xC3\xA4rger.rst"});

    // The Greek and Cyrillic subject passes a filter in small letters.
    ui = RecordingReport();
    // The recorded calls pile up over checks, so they are cleared before the count of the second
    // check is tested.
    results.calls.clear();
    // The filter ends in the small final sigma, while the subject has the capital sigma, whose
    // plain small form is a different letter. Turning both sides into small letters would not
    // match them; it takes case folding, which maps all three forms to one.
    entry.subjectFilter = "\xCE\xB1\xCE\xB3\xCF\x8E\xCE\xBD\xCE\xB1\xCF\x82";      // αγώνας
    entry.fromFilter = "\xD0\xB2\xD0\xB5\xD0\xB4\xD1\x83\xD1\x89\xD0\xB8\xD0\xB9"; // ведущий
    check();
    ASSERT_EQ(results.calls.size(), 1u) << ::testing::PrintToString(ui.texts());
    // Messages are numbered anew at each login, so a 4 here also shows that the first check
    // deleted none of the mails before it.
    EXPECT_EQ(results.calls[0].n, 4);
    EXPECT_EQ(results.calls[0].attachments,
              std::vector<std::string>{"\xD0\xB8\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA"
                                       "3.rst"});
}

TEST_F(CheckTest, LargeMailThatFailsTheFiltersIsNeverDownloaded) {
    const std::string body(3 * 1024 * 1024, 'x');
    std::string lines;
    // Breaks the 3 MB into lines of 76 letters, about 41,000 of them, so that the mail is large
    // without holding an overlong line.
    for (size_t i = 0; i < body.size(); i += 76)
        lines += body.substr(i, 76) + "\n";
    mailbox("large", {simpleMail("Advertiser <ads@example.com>", "player3@example.org",
                                 "Cheap offers", lines)});
    GameEntry& entry = addEntry("Game 7", "large");
    entry.subjectFilter = "Game 7";
    check();

    EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), passed), 0);
    // Dovecot's log of the session: one header fetched, no message retrieved.
    const std::string log = servers().dovecotLogOnceItHolds("pop3(large)");
    // Searches from the end, to get this session's last line. The length taken below also works
    // without a line break after it: the line then runs to the end of the log.
    const size_t session = log.rfind("pop3(large)");
    ASSERT_NE(session, std::string::npos) << log;
    const std::string line = log.substr(session, log.find('\n', session) - session);
    // One TOP was answered, and zero messages with zero bytes were retrieved.
    EXPECT_NE(line.find("top=1/"), std::string::npos) << line;
    EXPECT_NE(line.find("retr=0/0"), std::string::npos) << line;
}

TEST_F(CheckTest, CounterRunsOverEveryMailboxAndRestartsWithTheNextRun) {
    mailbox("count1", {fixture("result_base64.eml"), fixture("same_name.eml")});
    mailbox("count2", {fixture("uuencoded.eml")});
    // The entries take slots 0 to 5 in the order of these lines. Slot 0 has no result folder, slot
    // 2 is dropped, slot 3 has no user and slot 4 no server, which leaves slots 1 and 5 to be
    // checked.
    addEntry("No RST", "count1").resultFolder.clear();
    addEntry("First", "count1");
    list.appendEntry("/games/dropped/player3.trn");
    list.dropNewEntry();
    addEntry("No user", "count1").pop3User.clear();
    addEntry("No host", "count1").pop3Server.clear();
    addEntry("Second", "count2");
    // Counts the result but returns false, so the mails stay on the server and the second run
    // finds the same three results.
    results.onExtract = [](CheckRun& run) {
        ++run.resultCount;
        return false;
    };

    // The report is not reset between the runs, yet the second one must show four scan lines again
    // and not eight: each run begins a new log.
    for (int run = 0; run < 2; ++run) {
        results.calls.clear();
        check();
        ASSERT_EQ(results.calls.size(), 3u);
        // Mailbox count1 gives two results for slot 1, and count2 gives one for slot 5.
        const int slots[] = {1, 1, 5};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(results.calls[size_t(i)].slot, slots[i]);
            // The counter reads 0, 1, 2 over both mailboxes and begins at 0 again in the second
            // run, so it belongs to the run and not to a mailbox or to the report.
            EXPECT_EQ(results.calls[size_t(i)].resultCount, i); // before this call's count
        }
        // Unlike the result counter, the message count is that of the current mailbox: count2
        // holds one mail.
        EXPECT_EQ(results.calls[2].messageCount, 1);
        std::vector<std::string> scanned;
        for (const std::string& text : ui.texts())
            if (text.rfind("Scanning for ", 0) == 0 || text.rfind("scan completed", 0) == 0)
                scanned.push_back(text);
        EXPECT_EQ(scanned,
                  (std::vector<std::string>{"Scanning for First", "scan completed for First",
                                            "Scanning for Second", "scan completed for Second"}));
    }
}

TEST_F(CheckTest, EntriesWithoutPasswordAskEachTimeAndKeepNoPassword) {
    mailbox("prompt1", {});
    mailbox("prompt2", {});
    GameEntry& first = addEntry("One", "prompt1", "");
    addEntry("Two", "prompt2", "");
    // One password for each expected prompt. The two are equal, but the users differ, so an answer
    // given for the first mailbox is not used for the second.
    ui.passwords = {"secret", "secret"};
    check();

    ASSERT_EQ(ui.prompts.size(), 2u);
    EXPECT_EQ(ui.prompts[1].host, "127.0.0.1");
    EXPECT_EQ(ui.prompts[1].user, "prompt2");
    // The typed password served the login and was not written back to the entry.
    EXPECT_EQ(first.password, "");
    EXPECT_EQ(ui.log, opening("One", 0) + Lines{completed("One")} + opening("Two", 0) +
                          Lines{completed("Two")});
    EXPECT_EQ(ui.logsCompleted, 1);
    EXPECT_EQ(workingFoldersLeft(), 0);
}

// On a pipelining server the check fetches ahead exactly what its filters pick: RETR 2
// for the result, nothing for the newsletter; the log is the one of any check.
TEST_F(CheckTest, FetchesAheadOnlyTheMessagesTheFiltersPick) {
    // All three TOP and LIST pairs arrive before the first reply is sent, and RETR comes once the
    // summaries are in. Message 1 matches the subject filter but not the sender, and message 3
    // fails on its subject, so RETR 2 is the one download that may be asked for; a RETR 1 or RETR
    // 3 would break the script.
    ScriptedServer server({"S: +OK ready",
                           "C: CAPA",
                           "S: +OK",
                           "S: PIPELINING",
                           "S: TOP",
                           "S: .",
                           "C: USER player",
                           "S: +OK",
                           "C: PASS secret",
                           "S: +OK",
                           "C: STAT",
                           "S: +OK 3 300",
                           "C: TOP 1 0",
                           "C: LIST 1",
                           "C: TOP 2 0",
                           "C: LIST 2",
                           "C: TOP 3 0",
                           "C: LIST 3",
                           "S: +OK",
                           "S: From: News <news@example.com>",
                           "S: Subject: Game 7 newsletter",
                           "S: ",
                           "S: .",
                           "S: +OK 1 100",
                           "S: +OK",
                           "S: From: Host <host@example.org>",
                           "S: Subject: Game 7 result",
                           "S: ",
                           "S: .",
                           "S: +OK 2 100",
                           "S: +OK",
                           "S: From: Host <host@example.org>",
                           "S: Subject: Chat",
                           "S: ",
                           "S: .",
                           "S: +OK 3 100",
                           "C: RETR 2",
                           "S: +OK",
                           "S: From: Host <host@example.org>",
                           "S: Subject: Game 7 result",
                           "S: ",
                           "S: no file this time",
                           "S: .",
                           "C: QUIT",
                           "S: +OK bye"});
    pop3.port = server.port();
    GameEntry& entry = addEntry("Game 7", "player");
    entry.subjectFilter = "game 7";
    entry.fromFilter = "host@";
    CheckCommand command(ui, list, pop3, results);
    command.timeout = 2000; // a request the script does not expect stalls the dialogue

    waitForTask(command.run());

    const std::string host = " Host <host@example.org>";
    // The log is in message order, as if each message had been asked for and read by itself,
    // although the requests went out together.
    const Lines expected =
        opening("Game 7", 3) + Lines{summary(1, " News <news@example.com>", " Game 7 newsletter"),
                                     found("game 7", "SUBJECT"),
                                     summary(2, host, " Game 7 result"),
                                     found("game 7", "SUBJECT"),
                                     found("host@", "FROM"),
                                     passed,
                                     attachments(0),
                                     summary(3, host, " Chat"),
                                     completed("Game 7")};
    EXPECT_EQ(ui.log, expected) << ::testing::PrintToString(ui.texts());
    EXPECT_TRUE(server.consumed()) << server.mismatch();
    // The client lives on in the fixture after the command is done, so a choice left behind would
    // go on deciding for a walk that has ended.
    EXPECT_FALSE(pop3.willRetrieve) << "the walk's choice outlived it";
}

// The mailbox without a password is never contacted; the next one is checked all the same.
TEST_F(CheckTest, EmptyPasswordFailsWithoutContactingTheServer) {
    // The script has a single login, that of prompt2. A connection for the first entry would use
    // it up with the wrong user, and the script would report a mismatch. The refused CAPA does not
    // matter: the login goes on without any extensions.
    ScriptedServer server({"S: +OK ready", "C: CAPA", "S: -ERR", "C: USER prompt2", "S: +OK",
                           "C: PASS secret", "S: +OK", "C: STAT", "S: +OK 0 0", "C: QUIT",
                           "S: +OK bye", "CLOSE"});
    pop3.port = server.port();
    addEntry("One", "prompt1", "");
    addEntry("Two", "prompt2");
    // The user answers the prompt with an empty password.
    ui.passwords = {""};
    try {
        check();
        // The error is thrown after the second mailbox has been read: the log below already holds
        // the completed scan of Two. The failed mailbox has no completion line.
        FAIL() << "the failure was not told";
    } catch (const MailError& e) {
        EXPECT_EQ(std::string(e.what()), "Authentication failed");
    }
    EXPECT_TRUE(server.consumed()) << server.mismatch();
    EXPECT_EQ(ui.texts(),
              (std::vector<std::string>{"Scanning for One", " Checking mail account 127.0.0.1",
                                        "  Authentication failed", "Scanning for Two",
                                        " Checking mail account 127.0.0.1", "  Found 0 messages",
                                        "scan completed for Two"}));
    EXPECT_EQ(ui.logsCompleted, 1);
}

// Failures a real server won't give on demand: each ends its mailbox at once, and the
// other entry reading it is not checked. When the connection is still in step with the
// server the session ends with QUIT, so what was deleted before the failure stays deleted;
// a connection that timed out is dropped. The check goes on and saves its log.
struct FailureCase {
    const char* name;
    // The script from the reply to STAT onward, because the shared login part ends with that
    // request. A case whose QUIT itself fails has the QUIT in here.
    std::vector<std::string> afterLogin;
    // Expected twice: as the text of the exception and, indented by two blanks, as a line of the
    // log.
    const char* error;
    bool quits; // the session ends with QUIT after the failure
};

// Takes over the dovecot setup as well; each test then points the port at its own script.
class CheckFailure : public CheckTest, public ::testing::WithParamInterface<FailureCase> {};

// Ends with a request, so whatever is joined to it must begin with the reply to STAT. Refusing
// CAPA announces no pipelining, so the dialogue goes on one request at a time.
const std::vector<std::string> loginScript = {"S: +OK ready",   "C: CAPA", "S: -ERR",
                                              "C: USER player", "S: +OK",  "C: PASS secret",
                                              "S: +OK",         "C: STAT"};

TEST_P(CheckFailure, EndsTheMailboxQuitsWhenItStillCanAndSavesTheLog) {
    // The script is put together from three parts: the login, the replies of this case and, where
    // the connection is still usable, a proper QUIT.
    const FailureCase& c = GetParam();
    std::vector<std::string> script = loginScript;
    script.insert(script.end(), c.afterLogin.begin(), c.afterLogin.end());
    if (c.quits)
        script.insert(script.end(), {"C: QUIT", "S: +OK bye", "CLOSE"});
    ScriptedServer server(script);
    pop3.port = server.port();
    addEntry("First", "player").deleteOnSuccess = true;
    // Both entries have the same server and user, so the failure of the first also decides what
    // happens to the second.
    addEntry("Second", "player");
    results.onExtract = [](CheckRun&) { return true; };
    CheckCommand command(ui, list, pop3, results);
    // Kept short because the stall case waits it out in full.
    command.timeout = 300;

    try {
        waitForTask(command.run());
        FAIL() << "the check went on";
    } catch (const MailError& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
    }
    // Also proves what was not sent: for a case with no QUIT in its script, an unexpected one
    // would be a mismatch.
    EXPECT_TRUE(server.consumed()) << server.mismatch();
    EXPECT_FALSE(pop3.isConnected());
    EXPECT_EQ(ui.logsCompleted, 1);
    EXPECT_EQ(workingFoldersLeft(), 0);
    // The QUIT that fails ends the session of both entries, after the second one's walk.
    EXPECT_TRUE(ui.logged("  " + std::string(c.error)));
    EXPECT_TRUE(ui.logged("Scanning for Second"));
    // A failure during the walk leaves the second entry unchecked, with this line as the reason.
    // The failing QUIT comes after both walks, so the line must be absent there. The test is on
    // the case's name, so renaming that case means changing this line too.
    EXPECT_EQ(ui.logged("  Not checked: the mail account 127.0.0.1 failed for First"),
              std::string(c.name) != "ErrToQuit");
}

// The reply to one TOP, from the status line to the closing dot. It holds no message number, so
// the scripts use it for any message.
const std::vector<std::string> header = {"S: +OK", "S: From: Host <host@example.org>",
                                         "S: Subject: Game 7", "S: ", "S: ."};

// The reply to one RETR: a text part and a part with the attachment player3.rst, so the message
// counts as one with a result. Its From and Subject agree with the header reply above, which the
// check has already filtered on.
const std::vector<std::string> resultMessage = {
    "S: +OK",
    "S: From: Host <host@example.org>",
    "S: Subject: Game 7",
    "S: MIME-Version: 1.0",
    "S: Content-Type: multipart/mixed; boundary=\"B\"",
    "S: ",
    "S: --B",
    "S: Content-Type: text/plain",
    "S: ",
    "S: Results attached.",
    "S: --B",
    "S: Content-Type: application/octet-stream",
    "S: Content-Transfer-Encoding: base64",
    "S: Content-Disposition: attachment; filename=\"player3.rst\"",
    "S: ",
    "S: cmVzdWx0",
    "S: --B--",
    "S: ."};

// The result message about the game: its subject names it.
std::vector<std::string> resultMessageAbout(const std::string& game) {
    // Works on a copy and replaces the one line that equals the subject exactly. If the subject
    // line in the shared message is changed, it must be changed here too, or the mails keep the
    // old subject and no longer fit their game.
    std::vector<std::string> mail = resultMessage;
    // The old value is made a std::string because std::replace deduces one type from both the old
    // and the new value.
    std::replace(mail.begin(), mail.end(), std::string("S: Subject: Game 7"),
                 "S: Subject: " + game);
    return mail;
}

// Puts two script parts one after the other. Lists in braces convert to either argument, which
// lets the scripts below mix shared parts with lines written in place; nested calls read from left
// to right.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The cases differ in how far the mailbox gets. A refused TOP leads to RETR only when no TOP has
// worked before: in the later-message case message 1 was read with TOP, so the refusal for message
// 2 counts as an error at once. STAT gives the number of messages first, as in "2 240" for two
// messages. The case names become test names, so they must be unique and hold letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(
    Replies, CheckFailure,
    ::testing::Values(
        // A server that did not announce TOP and refuses it has none: RETR is asked.
        FailureCase{"ErrToTopAndRetr",
                    {"S: +OK 1 120", "C: TOP 1 0", "S: -ERR no such message", "C: RETR 1",
                     "S: -ERR no such message"},
                    "RETR 1 failed: -ERR no such message",
                    true},
        FailureCase{"ErrToRetr",
                    join(join({"S: +OK 1 120", "C: TOP 1 0"}, header),
                         {"C: LIST 1", "S: +OK 1 120", "C: RETR 1", "S: -ERR message is gone"}),
                    "RETR 1 failed: -ERR message is gone", true},
        // Message 1 is handled in full and deleted; the QUIT makes its deletion hold.
        FailureCase{"ErrorOnALaterMessage",
                    join(join(join({"S: +OK 2 240", "C: TOP 1 0"}, header),
                              join({"C: LIST 1", "S: +OK 1 120", "C: RETR 1"}, resultMessage)),
                         {"C: DELE 1", "S: +OK marked", "C: TOP 2 0", "S: -ERR no such message"}),
                    "TOP 2 0 failed: -ERR no such message", true},
        FailureCase{"ErrToQuit",
                    {"S: +OK 0 0", "C: QUIT", "S: -ERR cannot commit"},
                    "QUIT failed: -ERR cannot commit",
                    false},
        FailureCase{"StallPastTimeOut",
                    {"S: +OK 1 120", "C: TOP 1 0", "STALL"},
                    "Timed out waiting for the server",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// A header line of 5 MB spoils its message only: the rest of the line is dropped, the
// message is logged as unreadable and left, and the walk goes on with the next one.
TEST_F(CheckTest, HeaderLineOverTheLimitSpoilsThatMessageOnly) {
    std::vector<std::string> script = loginScript;
    // PART, FLOOD and the empty line after them form a single header line. No LIST or RETR follows
    // for message 1: once its header is unreadable, the next request is TOP 2.
    script.insert(script.end(),
                  {"S: +OK 2 5000240", "C: TOP 1 0", "S: +OK", "S: From: Host <host@example.org>",
                   "PART X-Padding: ", "FLOOD 5000000 x", "S: ", "S: Subject: Game 7",
                   "S: ", "S: .", "C: TOP 2 0"});
    script.insert(script.end(), header.begin(), header.end());
    script.insert(script.end(), {"C: LIST 2", "S: +OK 2 120", "C: RETR 2", "S: +OK",
                                 "S: From: Host <host@example.org>", "S: Subject: Game 7", "S: ",
                                 "S: no file this time", "S: .", "C: QUIT", "S: +OK bye", "CLOSE"});
    ScriptedServer server(script);
    pop3.port = server.port();
    addEntry("Game 7", "player");
    CheckCommand command(ui, list, pop3, results);
    // Long enough for the 5 MB to come through, since the line is read to its end even though it
    // is dropped.
    command.timeout = 5000;

    waitForTask(command.run());

    EXPECT_TRUE(server.consumed()) << server.mismatch();
    // The unreadable message has this one line in place of its summary. The check ends without an
    // exception, in contrast to a refused request, which ends the whole mailbox.
    const Lines expected =
        opening("Game 7", 2) +
        Lines{{"  Message #1 is unreadable, left on the server: The server sent a line longer "
               "than 1 MB",
               fontBold, colorRed},
              summary(2, " Host <host@example.org>", " Game 7"),
              passed,
              attachments(0),
              completed("Game 7")};
    EXPECT_EQ(ui.log, expected) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(ui.logsCompleted, 1);
}

// A file size limit stands in for a full disk: a message whose attachment cannot be
// written is logged as unreadable and left on the server, and the walk goes on with the
// next message and the next game.
// A temporary folder that is full (a tmpfs of 1 MB mounted over it) while a mail of 3 MB
// comes: the mailbox ends with an error that names the file it could not write and the
// mail stays on the server; the next mailbox, whose mail fits, is checked all the same.
TEST_F(CheckTest, FullTemporaryFolderEndsTheCheckNamingTheFile) {
    const std::string tmp = tmpFolder();
    if (::mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);
    // Runs on every way out of the test, a failed ASSERT included, and before the fixture removes
    // the folder. The detaching unmount works even if a file in it is still open.
    const auto unmount = qScopeGuard([&] { ::umount2(tmp.c_str(), MNT_DETACH); });
    std::string bigMail = "From: Host <host@example.org>\nSubject: Game 7 big\n"
                          "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n"
                          "--B\nContent-Type: text/plain\n\nbig\n--B\n"
                          "Content-Type: application/octet-stream\n"
                          "Content-Transfer-Encoding: base64\n"
                          "Content-Disposition: attachment; filename=\"player9.rst\"\n\n";
    // 40,000 lines of 77 bytes make 3,080,000 bytes, about three times what the mounted folder can
    // hold.
    for (int i = 0; i < 40000; ++i)
        bigMail += std::string(76, 'A') + "\n";
    bigMail += "--B--\n";
    // The big mail comes first, so the mail behind it, which would fit, is not reached either: a
    // full folder ends the mailbox and does not just skip one message.
    mailbox("fault1", {bigMail, fixture("result_base64.eml")});
    mailbox("fault2", {fixture("uuencoded.eml")});
    addEntry("First", "fault1");
    addEntry("Second", "fault2");
    results.onExtract = [](CheckRun&) { return true; };
    try {
        check();
        FAIL() << "the check went on";
    } catch (const MailError& e) {
        const std::string text = e.what();
        // The rest of the file name is not known to the test, so the text is compared from both
        // ends.
        EXPECT_TRUE(text.starts_with("Cannot write the temporary file " + tmp + "corvane-message-"))
            << text;
        EXPECT_TRUE(text.ends_with(": No space left on device")) << text;
    }
    ASSERT_EQ(results.calls.size(), 1u);
    EXPECT_EQ(results.calls[0].slot, 1);
    // Both mails are still there, the one that failed and the one not reached. The mail of the
    // second mailbox was taken and deleted.
    EXPECT_EQ(servers().mailboxSize("fault1"), 2);
    EXPECT_EQ(servers().mailboxSize("fault2"), 0);
    EXPECT_EQ(ui.logsCompleted, 1);
    // Counted while the small folder is still mounted, so this looks at the place where the check
    // did its work.
    EXPECT_EQ(workingFoldersLeft(), 0);
}

// A stop while the check waits for a server that does not answer ends the check at once,
// long before the time-out: the session still ends with QUIT, so the mail filed before the
// stop is deleted, and the one the check waited for stays on the server. No other mailbox
// is checked after the stop.
TEST_F(CheckTest, StopWhileTheServerStallsEndsTheCheckAtOnceWithQuit) {
    const struct {
        const char* name;
        std::vector<std::string> stalledAt; // the requests the server leaves unanswered
    } cases[] = {
        {"summary", {"C: TOP 2 0"}},
        {"download",
         join(join({"C: TOP 2 0"}, header), {"C: LIST 2", "S: +OK 2 120", "C: RETR 2"})},
    };
    // Both cases run in one fixture, so the list, the recorded calls and the stop are set anew for
    // each.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> script = join(
            loginScript, join(join(join({"S: +OK 2 240", "C: TOP 1 0"}, header),
                                   join({"C: LIST 1", "S: +OK 1 120", "C: RETR 1"}, resultMessage)),
                              {"C: DELE 1", "S: +OK marked"}));
        // The request before EVENT gets no reply. The server then raises the event and expects
        // QUIT as the very next request.
        script = join(join(script, k.stalledAt), {"EVENT", "C: QUIT", "S: +OK bye", "CLOSE"});
        ScriptedServer server(script);
        const auto stop = std::make_shared<MailStop>();
        QElapsedTimer sinceStop;
        // The clock starts right before the stop is requested, so it measures the time from the
        // stop to the end of the check, without the dialogue before it.
        server.onEvent = [&] {
            sinceStop.start();
            stop->request();
        };
        pop3.port = server.port();
        pop3.network.stop = stop;
        // Without a new list, the second case would check four entries.
        list = GameList();
        addEntry("First", "player");
        addEntry("Second", "player");
        results.calls.clear();
        results.onExtract = [](CheckRun& run) {
            ++run.resultCount;
            return true;
        };
        CheckCommand command(ui, list, pop3, results);
        // Ten times the limit tested below, so an end within that limit must come from the stop
        // and not from the time-out.
        command.timeout = 10000;

        EXPECT_THROW(waitForTask(command.run()), MailStopped);

        // The clock is valid only if the event was raised, that is, if the check did reach the
        // request that stalls.
        ASSERT_TRUE(sinceStop.isValid());
        EXPECT_LT(sinceStop.elapsed(), 1000);
        EXPECT_TRUE(server.consumed()) << server.mismatch();
        ASSERT_FALSE(server.received().empty());
        EXPECT_EQ(server.received().back(), "QUIT");
        // The message that the check was waiting for must not be marked for deletion; DELE 1 was
        // sent before the stop and takes effect with the QUIT.
        EXPECT_EQ(std::count(server.received().begin(), server.received().end(), "DELE 2"), 0);
        ASSERT_EQ(results.calls.size(), 1u);
        EXPECT_EQ(results.calls[0].n, 1);
        EXPECT_FALSE(pop3.isConnected());
        EXPECT_EQ(workingFoldersLeft(), 0);
        // The second entry reads the same mailbox, yet its name must not occur in the log at all,
        // not even in a line saying that it was not checked.
        for (const std::string& text : ui.texts())
            EXPECT_EQ(text.find("Second"), std::string::npos) << text;
        // The client is used once more, when TearDown disconnects, and should not carry a stop
        // that has already been requested.
        pop3.network.stop.reset();
    }
}

} // namespace

// A server that allows one login a minute (LOGIN-DELAY 60; a second connection to the
// script is refused): two games reading one mailbox are both served from one login, each
// through its own filters, and the message the first deleted is not shown to the second.
TEST_F(CheckTest, GamesSharingAMailboxAreServedFromOneLogin) {
    // The requests for one summary when the server has no pipelining: TOP and its reply, then LIST
    // and its reply.
    const auto summaryOf = [](int n, const std::string& game) {
        return std::vector<std::string>{"C: TOP " + std::to_string(n) + " 0",
                                        "S: +OK",
                                        "S: From: Host <host@example.org>",
                                        "S: Subject: " + game,
                                        "S: ",
                                        "S: .",
                                        "C: LIST " + std::to_string(n),
                                        "S: +OK " + std::to_string(n) + " 120"};
    };
    // The answer to CAPA names neither TOP nor PIPELINING, so the requests go one at a time and
    // TOP is simply tried.
    const std::vector<std::string> loginOnce = {
        "S: +OK ready", "C: CAPA",        "S: +OK",      "S: LOGIN-DELAY 60",
        "S: .",         "C: USER player", "S: +OK",      "C: PASS secret",
        "S: +OK",       "C: STAT",        "S: +OK 2 240"};
    // Orion reads message 1, takes and deletes it, then reads the summary of message 2, which its
    // filter rejects. Vega's turn starts at message 2 with a second TOP, since message 1 is marked
    // deleted, and ends with RETR 2 and DELE 2. The single QUIT after both turns makes the two
    // deletions hold.
    ScriptedServer server(
        join(join(join(loginOnce, join(summaryOf(1, "Orion"), {"C: RETR 1"})),
                  join(resultMessageAbout("Orion"), {"C: DELE 1", "S: +OK marked"})),
             join(join(summaryOf(2, "Vega"), join(summaryOf(2, "Vega"), {"C: RETR 2"})),
                  join(resultMessageAbout("Vega"),
                       {"C: DELE 2", "S: +OK marked", "C: QUIT", "S: +OK bye", "CLOSE"}))));

    checkOrionAndVega(server);

    // The second game has to say that it went on with the open session, in place of a new login.
    EXPECT_TRUE(ui.logged(" Checking mail account 127.0.0.1, open already"));
    EXPECT_TRUE(ui.logged("scan completed for Vega"));
}

// On a pipelining server each game's reading asks for the summaries of all the messages
// it reads before the first reply, the second game's as well as the first's; the message
// the first deleted is not asked for again.
TEST_F(CheckTest, EachGameOnAPipeliningMailboxAsksItsSummariesInOneRun) {
    // For {2, 3} this gives TOP 2 0, LIST 2, TOP 3 0, LIST 3: all requests in a row, with no reply
    // between them.
    const auto asks = [](std::vector<int> messages) {
        std::vector<std::string> lines;
        for (const int n : messages)
            lines.insert(lines.end(),
                         {"C: TOP " + std::to_string(n) + " 0", "C: LIST " + std::to_string(n)});
        return lines;
    };
    // The replies to one TOP and LIST pair, in the order of the requests, as pipelining demands.
    const auto replies = [](int n, const std::string& subject) {
        return std::vector<std::string>{
            "S: +OK", "S: From: Host <host@example.org>",    "S: Subject: " + subject, "S: ",
            "S: .",   "S: +OK " + std::to_string(n) + " 120"};
    };
    const std::vector<std::string> login = {
        "S: +OK ready",   "C: CAPA", "S: +OK",         "S: PIPELINING", "S: TOP",  "S: .",
        "C: USER player", "S: +OK",  "C: PASS secret", "S: +OK",        "C: STAT", "S: +OK 3 360"};
    // Orion asks for all three summaries, and RETR 1 follows the last of the replies, not the
    // first one that matches.
    const std::vector<std::string> orion =
        join(join(join(asks({1, 2, 3}), replies(1, "Orion")),
                  join(join(replies(2, "Vega"), replies(3, "Chat")), {"C: RETR 1"})),
             join(resultMessageAbout("Orion"), {"C: DELE 1", "S: +OK marked"}));
    // Vega asks again for the messages that are left, 2 and 3, although the same session has
    // already shown them to Orion: each game's reading makes its own requests.
    const std::vector<std::string> vega = join(
        join(join(asks({2, 3}), replies(2, "Vega")), join(replies(3, "Chat"), {"C: RETR 2"})),
        join(resultMessageAbout("Vega"), {"C: DELE 2", "S: +OK marked", "C: QUIT", "S: +OK bye"}));
    const ScriptedServer server(join(join(login, orion), vega));
    checkOrionAndVega(server);
}
