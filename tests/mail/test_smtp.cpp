// The SMTP client against the aiosmtpd sink and scripted servers, reported through the
// main window's handlers.
#include "StandardHeaders.h"
#include "WiredClients.h"
#include "mail/MailError.h"
#include "mail/MailReporting.h"
#include "mail/MimeDecoder.h"
#include "mail/Pop3Client.h"
#include "mail/SendCommand.h"
#include "mail/SmtpClient.h"
#include "mail/TurnMail.h"
#include "platform/FileSystem.h"
#include "support/MailServers.h"
#include "support/PostfixServer.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QTimeZone>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using ::testing::ElementsAre;

namespace {

// The short fixed HELO name lets a script state the greeting line exactly, as "C: HELO pc" or "C:
// EHLO pc". A test that needs another name overwrites the setting before it connects.
struct Clients : WiredClients {
    Clients() { smtpSettings.helloName = "pc"; }
};

// Overwrites the addresses, subject, mailer, body and attachment list, so anything a test adds,
// such as an extra body line, has to come after this call. The attachment is a path that is just
// stored here; nothing checks that the file exists, which lets a test pass a missing one.
void fillTurnMail(SmtpMessage& m, const std::string& attachment) {
    m.toAddresses = {"host@example.org"};
    m.fromAddress = "player@example.org";
    m.replyTo = "player@example.org";
    m.subject = "Game 12 turn issue 7";
    m.mailer = "ZARNO Corvane";
    m.body = {"TRN Update file for Game 12", "Delivered via the Corvane v1.31 by ZARNO"};
    m.attachments = {attachment};
}

// Adds short body lines until the data part is exactly size bytes (a line of k dashes
// costs k + 2; the data part must be at least 74 bytes short of size).
void padBodyTo(SmtpMessage& m, size_t size) {
    std::string missing;
    // The subtraction is unsigned, so a message whose data part is already larger than size would
    // wrap to a huge count and the loop would add lines almost without end. Building the message
    // first counts the part headers and the encoded attachment as they really are.
    size_t short_ = size - buildWireMessage(m, missing).data.size();
    // Each pass adds 70 dashes and CRLF, 72 bytes. When it has run, 73 to 144 bytes are left,
    // which leaves room for the last lines. With 200 missing, one pass leaves 128; the next step
    // takes 38 and leaves 90, and the last line is 88 dashes and CRLF.
    while (short_ > 144) {
        m.body.push_back(std::string(70, '-'));
        short_ -= 72;
    }
    if (short_ > 72) { // two lines, so neither is empty
        m.body.push_back(std::string(36, '-'));
        short_ -= 38;
    }
    // The last line takes exactly what is left, less the two bytes of its CRLF, so at least 2
    // bytes must still be missing here.
    m.body.push_back(std::string(short_ - 2, '-'));
}

} // namespace

TEST(Smtp, TurnMailArrivesByteForByte) {
    MailServers& servers = MailServers::instance();
    // The mail servers are shared by the tests of this process. Mails left by an earlier test
    // would break the count of one below, and the transcript is compared from its very first byte.
    servers.clearReceived();
    TempDir dir;
    std::string turn(5000, '\0');
    // Because 7 is odd, i * 7 + 3 modulo 256 runs through all 256 byte values in every 256 steps.
    // The 5000 bytes therefore hold LF (i = 1 gives 10), CR (i = 38 gives 269, which is 13) and
    // NUL (i = 219 gives 1536, which is 0), the bytes a text-minded transfer would damage.
    for (size_t i = 0; i < turn.size(); ++i)
        turn[i] = char(i * 7 + 3);
    const std::string path = dir.write("player3.trn", turn);

    Clients c;
    c.smtpSettings.server = "127.0.0.1";
    c.smtp.port = servers.smtpPort();
    c.smtpSettings.helloName = "player-pc";
    waitForTask(c.smtp.connect(c.smtpSettings));
    fillTurnMail(c.smtp.message, path);
    // SMTP ends the data at a line with a lone dot, so a sender doubles a leading dot and the
    // receiver takes one off. The mail expected below has a single dot here: without the doubling,
    // the line would arrive with no dot at all.
    c.smtp.message.body.push_back(".a line that begins with a dot");
    waitForTask(c.smtp.sendMail());
    waitForTask(c.smtp.disconnect());

    const auto mails = servers.received();
    ASSERT_EQ(mails.size(), 1u);
    const auto& mail = mails[0];
    EXPECT_EQ(mail.helo, "player-pc");
    EXPECT_EQ(mail.mailFrom, "player@example.org");
    EXPECT_THAT(mail.rcptTo, ElementsAre("host@example.org"));
    EXPECT_FALSE(mail.tls);
    // A bare host keeps the plain dialogue: HELO, no EHLO, STARTTLS or AUTH.
    const std::string commands = "HELO player-pc\r\nRSET\r\nMAIL FROM:<player@example.org>\r\n"
                                 "RCPT TO:<host@example.org>\r\nDATA\r\n";
    const std::string transcript = servers.smtpTranscript();
    EXPECT_EQ(transcript.substr(0, commands.size()), commands);
    // The end-of-data line followed directly by QUIT shows that one message was sent and that
    // nothing came between its acceptance and the close. What lies between DATA and this ending is
    // checked through the received mail instead.
    EXPECT_TRUE(transcript.ends_with("\r\n.\r\nQUIT\r\n"));

    std::smatch found;
    // The boundary differs between mails, so it is read from the received one and built into the
    // expected text. The match results point into mail.raw, which stays alive because mails is a
    // local copy of the received list.
    ASSERT_TRUE(std::regex_search(mail.raw, found, std::regex("boundary=\"([^\"]+)\"")));
    const std::string b = found[1];
    // Date and Message-ID follow the designed header lines, on every mail.
    const StandardHeaders standard = standardHeaders(mail.raw, "example.org");
    // The whole mail is compared as one string, so an extra header, a changed order or a lost
    // blank line fails too. The CRLF before each later boundary line belongs to the delimiter,
    // which is why an empty line shows after the body text.
    const std::string expected = "From: <player@example.org>\r\n"
                                 "To: host@example.org\r\n"
                                 "Subject: Game 12 turn issue 7\r\n"
                                 "X-Mailer: ZARNO Corvane\r\n"
                                 "Reply-To: player@example.org\r\n"
                                 "Mime-Version: 1.0\r\n"
                                 "Content-Type: multipart/mixed; boundary=\"" +
                                 b +
                                 "\"\r\n"
                                 "Date: " +
                                 standard.date +
                                 "\r\n"
                                 "Message-ID: " +
                                 standard.messageId +
                                 "\r\n"
                                 "\r\n"
                                 "--" +
                                 b +
                                 "\r\n"
                                 "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
                                 "Content-Transfer-Encoding: 7bit\r\n"
                                 "\r\n"
                                 "TRN Update file for Game 12\r\n"
                                 "Delivered via the Corvane v1.31 by ZARNO\r\n"
                                 ".a line that begins with a dot\r\n"
                                 "\r\n"
                                 "--" +
                                 b +
                                 "\r\n"
                                 "Content-Type: application/octet-stream; name=\"player3.trn\"\r\n"
                                 "Content-Transfer-Encoding: base64\r\n"
                                 "Content-Disposition: attachment; filename=\"player3.trn\"\r\n"
                                 "\r\n" +
                                 base64Lines(turn) +
                                 "\r\n"
                                 "--" +
                                 b + "--\r\n";
    EXPECT_EQ(mail.raw, expected);
    // The client empties recipients and attachments of an accepted message only.
    EXPECT_TRUE(c.smtp.message.toAddresses.empty());
    EXPECT_TRUE(c.smtp.message.attachments.empty());
    // Subject and body outlive the send, so a caller that reuses the client's message must refill
    // recipients and attachments but would repeat the old text unless it replaces it. The three
    // lines are the two from fillTurnMail and the one with the dot: sending adds none to the
    // message itself.
    EXPECT_EQ(c.smtp.message.subject, "Game 12 turn issue 7");
    EXPECT_EQ(c.smtp.message.body.size(), 3u);
}

TEST(Smtp, LineBreaksInValuesNeverReachTheWire) {
    MailServers& servers = MailServers::instance();
    servers.clearReceived();
    Clients c;
    c.smtpSettings.server = "127.0.0.1";
    c.smtp.port = servers.smtpPort();
    // Sent as it stands, this value would end the HELO line and put a second MAIL FROM on the
    // wire. CR and LF each become a blank, so the server sees one command whose name has two
    // blanks after "pc".
    c.smtpSettings.helloName = "pc\r\nMAIL FROM:<evil@example.org>";
    waitForTask(c.smtp.connect(c.smtpSettings));
    SmtpMessage& m = c.smtp.message;
    m.toAddresses = {"host@example.org"};
    m.fromAddress = "player@example.org";
    // In a header the same break would start a Bcc line of its own. It has to arrive as part of
    // the subject, again with two blanks in place of CR and LF.
    m.subject = "turn\r\nBcc: victim@example.org";
    // One body entry with a bare LF and a bare CR. Unlike in headers, breaks are kept in the body,
    // but each is turned into CRLF, so this entry arrives as three lines.
    m.body = {"one\ntwo\rthree"};
    waitForTask(c.smtp.sendMail());
    waitForTask(c.smtp.disconnect());

    const auto mails = servers.received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].helo, "pc  MAIL FROM:<evil@example.org>");
    EXPECT_EQ(mails[0].mailFrom, "player@example.org");
    const std::string& raw = mails[0].raw;
    EXPECT_NE(raw.find("Subject: turn  Bcc: victim@example.org\r\n"), std::string::npos);
    // The leading blank line ties the match to the start of the body: "one" has to follow the
    // header directly, with no part header between them as a multipart mail would have.
    EXPECT_NE(raw.find("\r\n\r\none\r\ntwo\r\nthree\r\n"), std::string::npos);
    // A single-part message: text/plain, and every line ends in CRLF.
    EXPECT_NE(raw.find("Content-Type: text/plain; charset=\"us-ascii\"\r\n"), std::string::npos);
    // Looks for an LF with another character than CR before it, or a CR with another character
    // than LF after it. Either would be a lone line break that servers may read differently.
    EXPECT_EQ(std::regex_search(raw, std::regex("[^\r]\n|\r[^\n]")), false);
}

TEST(Smtp, DataPartGoesInPiecesWithGrowingProgress) {
    MailServers& servers = MailServers::instance();
    servers.clearReceived();
    TempDir dir;
    // An attachment that makes the data part exactly 150,000 bytes.
    Clients c;
    // Base64 turns 108,000 bytes into 144,000 characters, which leaves less than 6,000 bytes for
    // line breaks, part headers and the padding. A much larger attachment would leave padBodyTo no
    // room.
    fillTurnMail(c.smtp.message, dir.write("big.trn", std::string(108000, 'x')));
    std::string missing;
    padBodyTo(c.smtp.message, 150000);
    // Checked before anything is sent: the progress texts below name 150000, and a size that is
    // off by one would otherwise show up as a puzzling timeline.
    ASSERT_EQ(buildWireMessage(c.smtp.message, missing).data.size(), 150000u);

    c.smtpSettings.server = "127.0.0.1";
    c.smtp.port = servers.smtpPort();
    waitForTask(c.smtp.connect(c.smtpSettings));
    waitForTask(c.smtp.sendMail());
    waitForTask(c.smtp.disconnect());
    // Pieces of 65536 bytes give the totals 65536 and 131072, and the remaining 18928 bytes
    // complete 150000. The total reported is that of the data part, without the mail's header.
    // Keeping the size off a multiple of 65536 tests the short last piece.
    EXPECT_THAT(c.ui.only("panel: "),
                ElementsAre("Connected", "Sending 65536 of 150000", "Sending 131072 of 150000",
                            "Sending 150000 of 150000", "Transfer succeeded", "Disconnected"));
    EXPECT_EQ(servers.received().size(), 1u);
}

TEST(Smtp, ConnectReportsHostAndConnectionFailures) {
    const int port = MailServers::instance().smtpPort();
    const int closed = closedPort();
    // Each timeline is the full list of what the user would see, in order, with the place as a
    // prefix: "panel" for the status text, "box" for a message box, "failure" for the error that
    // ended the step. An unknown host is told on the panel, a refused connection in a box.
    struct Case {
        std::string host;
        int port;
        std::vector<std::string> timeline;
    } cases[] = {
        // A dotted address is used as it stands: no lookup, no "Host resolved".
        {"127.0.0.1", port, {"panel: Connected", "panel: Disconnected"}},
        {"mail.test", port, {"panel: Host resolved", "panel: Connected", "panel: Disconnected"}},
        {"nowhere.test", port, {"panel: Invalid host", "failure: Null Remote Address"}},
        {"127.0.0.1",
         closed,
         {"box: Failed to connect to server 127.0.0.1:" + std::to_string(closed),
          "failure: Connection Failed"}},
    };
    for (const Case& k : cases) {
        Clients c;
        c.smtpSettings.server = k.host;
        c.smtp.port = k.port;
        // The second step closes a connection that did open. After a failed connect the expected
        // timelines have no "Disconnected", since there was no session to end.
        c.run([&] { return c.smtp.connect(c.smtpSettings); }, [&] { return c.smtp.disconnect(); });
        waitForTask(c.smtp.disconnect()); // closing after a failed connect adds nothing
        EXPECT_EQ(c.ui.timeline, k.timeline) << k.host << ":" << k.port;
    }
}

TEST(Smtp, AttachmentThatCannotBeOpenedSendsNothing) {
    Clients c;
    // The script goes from the HELO reply straight to QUIT. The client must therefore find the
    // attachment unreadable before it sends RSET or MAIL FROM, so that the server is not left with
    // a half-begun mail.
    ScriptedServer server({"S: 220 ready", "C: HELO pc", "S: 250 hi", "C: QUIT", "S: 221 bye"});
    c.smtpSettings.server = "127.0.0.1";
    c.smtp.port = server.port();
    c.smtpSettings.helloName = "pc";
    fillTurnMail(c.smtp.message, "/nonexistent/player3.trn");
    c.run([&] { return c.smtp.connect(c.smtpSettings); }, [&] { return c.smtp.sendMail(); });
    // The failed send leaves the session open. This close sends the QUIT that the script waits for
    // and adds the last "Disconnected" to the timeline.
    waitForTask(c.smtp.disconnect());
    EXPECT_THAT(
        c.ui.timeline,
        ElementsAre(
            "panel: Connected",
            "box: Error - could not find /nonexistent/player3.trn\nHOST received empty email ",
            "failure: Cannot open the attachment /nonexistent/player3.trn", "panel: Disconnected"));
    // The timeline alone can't show what went over the wire. The script must have been played to
    // its end, so a missing or an extra command fails here, with the difference as the message.
    EXPECT_TRUE(server.consumed()) << server.mismatch();
}

// Dialogues real servers won't hold on demand, each a script and the timeline it gives.
TEST(Smtp, ScriptedDialogues) {
    // The common course of a plain session up to the data, one reply for each command. "C: ..."
    // takes the place of the mail's content, whose date, ID and boundary a script can't foretell.
    const std::vector<std::string> upToData = {"S: 220 ready", "C: HELO pc",
                                               "S: 250 hi",    "C: RSET",
                                               "S: 250 ok",    "C: MAIL FROM:<player@example.org>",
                                               "S: 250 ok",    "C: RCPT TO:<host@example.org>",
                                               "S: 250 ok",    "C: DATA",
                                               "S: 354 go on", "C: ..."};
    // Appends a case's own ending to a copy of the common part, so the cases that reach the data
    // list just what follows it, and one case can't change the script of another.
    const auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> s = upToData;
        s.insert(s.end(), tail.begin(), tail.end());
        return s;
    };
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<std::string> timeline;
        // Long enough that a slow machine does not fail the cases where the server answers. The
        // stalling case overrides it with 300, because that one has to wait the time out in full.
        int timeOut = 5000;
    } cases[] = {
        {"HELO refused: the box that blames the user ID (the HELO name) with the server's "
         "reply, QUIT, closed",
         {"S: 220 ready", "C: HELO pc", "S: 501 who are you", "C: QUIT", "S: 221 bye"},
         {"box: SMTP Authentication failed. Please check your SMTP and USERID settings \nTRN file "
          "not sent\nThe server said: 501 who are you",
          "failure: The server refused \"HELO pc\": 501 who are you"}},
        {"greeting refused: its whole reply",
         {"S: 554-no service here", "S: 554 go away"},
         {"failure: 554-no service here\n554 go away"}},
        {"multi-line greeting and HELO reply",
         with({"S: 250 queued", "C: QUIT", "S: 221 bye"}),
         {"panel: Connected", "panel: Transfer succeeded", "panel: Disconnected"}},
        {"refused at the end of the data: every line of the reply",
         with({"S: 554-5.7.1 rejected as spam", "S: 554 5.7.1 see the policy page", "C: QUIT",
               "S: 221 bye"}),
         {"panel: Connected", "panel: Submission failed",
          "failure: 554-5.7.1 rejected as spam\n554 5.7.1 see the policy page",
          "panel: Disconnected"}},
        {"sender refused",
         {"S: 220 ready", "C: HELO pc", "S: 250 hi", "C: RSET", "S: 250 ok",
          "C: MAIL FROM:<player@example.org>", "S: 553 no such sender", "C: QUIT", "S: 221 bye"},
         {"panel: Connected", "failure: 553 no such sender", "panel: Disconnected"}},
        {"a refused recipient ends the send with its reply, and no DATA follows",
         {"S: 220 ready", "C: HELO pc", "S: 250 hi", "C: RSET", "S: 250 ok",
          "C: MAIL FROM:<player@example.org>", "S: 250 ok", "C: RCPT TO:<host@example.org>",
          "S: 550 5.1.1 unknown", "C: QUIT", "S: 221 bye"},
         {"panel: Connected", "failure: 550 5.1.1 unknown", "panel: Disconnected"}},
        {"QUIT refused: the close fails after the connection is closed",
         with({"S: 250 queued", "C: QUIT", "S: 500 what"}),
         {"panel: Connected", "panel: Transfer succeeded", "panel: Disconnected",
          "failure: 500 what"}},
        {"the server stalls past the time-out",
         with({"STALL"}),
         {"panel: Connected", "failure: Timed out waiting for the server"},
         300},
        {"the server hangs up in the middle",
         {"S: 220 ready", "C: HELO pc", "S: 250 hi", "C: RSET", "CLOSE"},
         {"panel: Connected", "failure: Connection closed by the server"}},
    };
    // Multi-line replies: the greeting and HELO reply of the third case.
    cases[2].script[0] = "S: 220-first line";
    // A hyphen after the reply code means that more lines follow, a blank marks the last one.
    // Inserting this line moves HELO to index 2 and its reply to index 3, which the next edits
    // count on. The edits address the case by its place, so it must stay third in the table.
    cases[2].script.insert(cases[2].script.begin() + 1, "S: 220 ready");
    cases[2].script[3] = "S: 250-hi";
    cases[2].script.insert(cases[2].script.begin() + 4, "S: 250 PIPELINING");

    for (Case& k : cases) {
        ScriptedServer server(k.script);
        Clients c;
        c.smtpSettings.server = "127.0.0.1";
        c.smtp.port = server.port();
        c.smtpSettings.helloName = "pc";
        c.smtpSettings.timeout = k.timeOut;
        SmtpMessage& m = c.smtp.message;
        m.toAddresses = {"host@example.org"};
        m.fromAddress = "player@example.org";
        // An empty body is enough here: the cases are about replies, and the script does not look
        // at the content.
        m.body = {};
        c.run([&] { return c.smtp.connect(c.smtpSettings); }, [&] { return c.smtp.sendMail(); });
        // The close goes through run, not waitForTask, because it can fail as well: with QUIT
        // refused, "failure: 500 what" must land in the timeline after "Disconnected". Where
        // connect has already failed, this call has to add nothing.
        c.run(c.smtp.disconnect());
        EXPECT_EQ(c.ui.timeline, k.timeline) << k.name;
        EXPECT_TRUE(server.consumed()) << k.name << ": " << server.mismatch();
    }
}

// With PIPELINING after EHLO (a URL form), RSET, MAIL, RCPT and DATA go in one write: the
// scripted server answers only once all four have come. A refused recipient fails the send
// with its reply; the mail is not sent.
TEST(Smtp, EnvelopeGoesInOneWriteWhenTheServerPipelines) {
    MailServers& servers = MailServers::instance();
    // Makes the client trust the test certificate that the scripted server presents below. The
    // variable belongs to the whole process, so it is removed again at the end of the test.
    qputenv("CORVANE_CA_FILE", QByteArray::fromStdString(servers.certificatePath()));
    // "TLS" starts the script with the handshake, as smtps expects. The four commands stand
    // together with no reply between them; the two closing "250 ok" answer RSET and MAIL FROM.
    // Each case goes on with the replies to RCPT TO and DATA.
    const std::vector<std::string> envelope = {"TLS",
                                               "S: 220 ready",
                                               "C: EHLO pc",
                                               "S: 250-hi",
                                               "S: 250 PIPELINING",
                                               "C: RSET",
                                               "C: MAIL FROM:<player@example.org>",
                                               "C: RCPT TO:<host@example.org>",
                                               "C: DATA",
                                               "S: 250 ok",
                                               "S: 250 ok"};
    // In the second case both RCPT TO and DATA are refused, since DATA was already on its way when
    // the recipient failed. The failure shown must be the 550, which gives the cause, and not the
    // 554 that merely follows from it. Both replies have to be read before QUIT, or the later ones
    // would be matched to the wrong command.
    const struct {
        std::vector<std::string> replies;
        std::vector<std::string> timeline;
    } cases[] = {
        {{"S: 250 ok", "S: 354 go on", "C: ...", "S: 250 queued", "C: QUIT", "S: 221 bye"},
         {"panel: Connected (TLS)", "panel: Transfer succeeded", "panel: Disconnected"}},
        {{"S: 550 5.1.1 unknown", "S: 554 no valid recipients", "C: QUIT", "S: 221 bye"},
         {"panel: Connected (TLS)", "failure: 550 5.1.1 unknown", "panel: Disconnected"}},
    };
    for (const auto& k : cases) {
        std::vector<std::string> script = envelope;
        script.insert(script.end(), k.replies.begin(), k.replies.end());
        ScriptedServer server(script);
        server.useCertificate(servers.certificatePath(), servers.keyPath());
        Clients c;
        // The form of the server setting chooses the dialogue: a URL leads to EHLO, whose reply
        // can announce PIPELINING, while a bare host uses HELO. The port is part of the URL here,
        // and with no user in it no AUTH is expected.
        c.smtpSettings.server = "smtps://127.0.0.1:" + std::to_string(server.port());
        c.smtpSettings.helloName = "pc";
        SmtpMessage& m = c.smtp.message;
        m.toAddresses = {"host@example.org"};
        m.fromAddress = "player@example.org";
        c.run([&] { return c.smtp.connect(c.smtpSettings); }, [&] { return c.smtp.sendMail(); });
        c.run(c.smtp.disconnect());
        EXPECT_EQ(c.ui.timeline, k.timeline);
        EXPECT_TRUE(server.consumed()) << server.mismatch();
    }
    // A later test expects this same certificate to be refused as untrusted, which holds only
    // while the variable is unset. The checks in the loop are EXPECTs, so a failed one does not
    // leave the test before this line.
    qunsetenv("CORVANE_CA_FILE");
}

// Messages the client refuses before it sends a command for them: a missing sender or
// recipient, or an address that would let other text follow it in the envelope.
TEST(Smtp, MessagesRefusedBeforeAnyCommand) {
    // The sender with "> SIZE=1" holds both a bracket and a blank, and its expected text names the
    // bracket: that check comes first. Sent unchecked, it would close the address early and add a
    // parameter to MAIL FROM.
    const struct {
        std::string from;
        std::vector<std::string> to;
        std::string failure;
    } cases[] = {
        {"", {"host@example.org"}, "Incomplete Header"},
        {"player@example.org", {}, "Incomplete Header"},
        {"player@example.org> SIZE=1",
         {"host@example.org"},
         "The address \"player@example.org> SIZE=1\" cannot be used: it holds \"<\" or \">\""},
        {"player@example.org",
         {"host@example.org NOTIFY=NEVER"},
         "The address \"host@example.org NOTIFY=NEVER\" cannot be used: it holds a blank"},
        {"player@example.org",
         {"host@example.org\tX"},
         "The address \"host@example.org\tX\" cannot be used: it holds a control character"},
    };
    for (const auto& k : cases) {
        // The connection and HELO succeed, and QUIT is the next command expected. The messages are
        // thus refused in sendMail, before RSET, and the session can still be closed in the normal
        // way.
        ScriptedServer server({"S: 220 ready", "C: HELO pc", "S: 250 hi", "C: QUIT", "S: 221 bye"});
        Clients c;
        c.smtpSettings.server = "127.0.0.1";
        c.smtp.port = server.port();
        c.smtpSettings.helloName = "pc";
        c.smtp.message.fromAddress = k.from;
        c.smtp.message.toAddresses = k.to;
        c.run([&] { return c.smtp.connect(c.smtpSettings); }, [&] { return c.smtp.sendMail(); });
        waitForTask(c.smtp.disconnect());
        EXPECT_EQ(c.ui.only("failure: "), std::vector<std::string>{k.failure}) << k.failure;
        EXPECT_TRUE(server.consumed()) << server.mismatch();
    }
}

// A refused login shows the server's whole reply; only a lasting refusal (5xx) blames the
// settings with the login box, a temporary one (454) does not.
TEST(Smtp, AuthRefusalsShowTheServersReply) {
    MailServers& servers = MailServers::instance();
    qputenv("CORVANE_CA_FILE", QByteArray::fromStdString(servers.certificatePath()));
    // AUTH PLAIN sends the base64 of an empty authorization identity, NUL, the user, NUL and the
    // password. The first NUL is made as a one-byte array because a literal that starts with NUL
    // would count as an empty string.
    const std::string authLine =
        "AUTH PLAIN " + QByteArray(QByteArray(1, '\0') + "player@example.org" + '\0' + "secret")
                            .toBase64()
                            .toStdString();
    const struct {
        std::vector<std::string> refusal;
        std::vector<std::string> timeline;
    } cases[] = {
        {{"S: 535-5.7.8 Error: authentication failed:", "S: 535 5.7.8 bad password"},
         {"box: SMTP Authentication failed. Please check your SMTP and USERID settings \nTRN file "
          "not sent\nThe server said: 535-5.7.8 Error: authentication failed:\n535 5.7.8 bad "
          "password",
          "failure: Authentication failed: 535-5.7.8 Error: authentication failed:\n535 5.7.8 bad "
          "password"}},
        {{"S: 454 4.7.0 Temporary authentication failure"},
         {"failure: Authentication failed: 454 4.7.0 Temporary authentication failure"}},
    };
    for (const auto& k : cases) {
        std::vector<std::string> script = {"TLS",       "S: 220 ready",      "C: EHLO pc",
                                           "S: 250-hi", "S: 250 AUTH PLAIN", "C: " + authLine};
        // The refusal may have several lines, and the client has to read them all before it sends
        // QUIT; a line left unread would be taken for the reply to QUIT.
        script.insert(script.end(), k.refusal.begin(), k.refusal.end());
        script.insert(script.end(), {"C: QUIT", "S: 221 bye"});
        ScriptedServer server(script);
        server.useCertificate(servers.certificatePath(), servers.keyPath());
        Clients c;
        // The user name holds an @ of its own, so the host begins after the last @ of the URL, not
        // the first.
        c.smtpSettings.server =
            "smtps://player@example.org@127.0.0.1:" + std::to_string(server.port());
        c.smtpSettings.password = "secret";
        // Login is part of connect, so no send or close follows. The client itself must say QUIT
        // after the refusal, and "Connected" must not appear in the timeline.
        c.run(c.smtp.connect(c.smtpSettings));
        EXPECT_EQ(c.ui.timeline, k.timeline);
        EXPECT_TRUE(server.consumed()) << server.mismatch();
    }
    qunsetenv("CORVANE_CA_FILE");
}

// A port that waits for the other form fails soon, naming the form to write instead: the
// sink's implicit-TLS port given as plain or STARTTLS, and its plain port given as smtps.
TEST(Smtp, WrongFormForThePortSuggestsTheOtherOne) {
    MailServers& servers = MailServers::instance();
    const std::string smtps = std::to_string(servers.smtpsPort());
    const std::string plain = std::to_string(servers.smtpPort());
    // The suggestion keeps the user and port as they were written and changes the scheme alone, so
    // it can be copied into the setting. For smtps on the plain port just the ending is given,
    // which leaves the wording of the TLS error before it open.
    const struct {
        std::string host;
        std::string failure;
    } cases[] = {
        {"smtp://player@example.org@127.0.0.1:" + smtps,
         "No greeting came from 127.0.0.1:" + smtps +
             "; if that port expects TLS from the first byte, write the SMTP server as "
             "smtps://player@example.org@127.0.0.1:" +
             smtps},
        {"127.0.0.1:" + smtps, "No greeting came from 127.0.0.1:" + smtps +
                                   "; if that port expects TLS from the first byte, write the "
                                   "SMTP server as smtps://127.0.0.1:" +
                                   smtps},
        {"smtps://127.0.0.1:" + plain, "; if that port speaks plain SMTP, write the SMTP server "
                                       "as smtp://127.0.0.1:" +
                                           plain},
    };
    for (const auto& k : cases) {
        Clients c;
        c.smtpSettings.server = k.host;
        c.smtpSettings.password = "secret";
        c.smtpSettings.timeout = 60000; // the short greeting wait decides, not this
        // A server that expects TLS stays silent and waits for the client's first bytes, while a
        // client that speaks plain SMTP waits for a greeting. This separate, shorter wait ends
        // that deadlock; the general time-out above would hold the test for far longer.
        c.smtp.greetingTimeout = 300;
        c.run(c.smtp.connect(c.smtpSettings));
        const auto failures = c.ui.only("failure: ");
        // An ASSERT, because the next line reads the first element.
        ASSERT_EQ(failures.size(), 1u) << k.host;
        EXPECT_THAT(failures[0], ::testing::EndsWith(k.failure)) << k.host;
        EXPECT_FALSE(c.smtp.isConnected());
    }
    // A certificate that fails suggests nothing: the port does speak TLS.
    Clients c;
    // CORVANE_CA_FILE is not set in this test, so the server's own certificate fails the check.
    // The port is the right one for smtps, and the exact comparison below shows that no other form
    // is suggested.
    c.smtpSettings.server = "smtps://127.0.0.1:" + smtps;
    c.run(c.smtp.connect(c.smtpSettings));
    EXPECT_THAT(c.ui.only("failure: "),
                ElementsAre("Cannot secure the connection to 127.0.0.1: The certificate is "
                            "self-signed, and untrusted"));
}

// Non-ASCII text goes as encoded words, a UTF-8 quoted-printable text part and an RFC 2231
// file name, so no byte of the mail has its high bit set; each decodes back to the text.
// An empty user ID greets with a name strict servers take: the machine's fully qualified
// name, else the address literal of the connection's own end (RFC 5321).
TEST(Smtp, MachineHelloNameIsQualifiedOrAnAddressLiteral) {
    // A host name with a dot is taken as it is; one without a dot needs the domain, and "vm" with
    // "example.org" gives "vm.example.org". With neither, the local address goes in brackets. An
    // IPv4 address mapped into IPv6 is written as plain IPv4, and a real IPv6 address gets the
    // "IPv6:" tag that the literal requires.
    const struct {
        const char* host;
        const char* domain;
        QHostAddress local;
        const char* name;
    } cases[] = {
        {"vm.example.org", "", QHostAddress("127.0.0.1"), "vm.example.org"},
        {"vm", "example.org", QHostAddress("127.0.0.1"), "vm.example.org"},
        {"vm", "", QHostAddress("127.0.0.1"), "[127.0.0.1]"},
        {"", "", QHostAddress("192.0.2.7"), "[192.0.2.7]"},
        {"vm", "", QHostAddress("::ffff:192.0.2.7"), "[192.0.2.7]"},
        {"vm", "", QHostAddress("2001:db8::1"), "[IPv6:2001:db8::1]"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(machineHelloName(k.host, k.domain, k.local), k.name) << k.host << k.domain;
}

TEST(Smtp, NonAsciiTextIsEncoded) {
    MailServers& servers = MailServers::instance();
    servers.clearReceived();
    TempDir dir;
    // The literal is split after \x9f because a hex escape takes in every hex digit that follows:
    // the "e" of "en" would become part of it.
    const std::string subject = "Zug 7 im Spiel \xe2\x80\x9e\xc3\x84rger am Gro\xc3\x9f"
                                "en See\xe2\x80\x9c "
                                "issue 12";
    // Made to meet three rules of quoted-printable at once. The 70 letters, a blank and "=C3" make
    // 74 characters, so "=A9" no longer fits within 76 with the soft break's "=", and the line
    // breaks between the two bytes of one letter. The equals sign must become =3D, and the blank
    // at the end =20, or it could be lost on the way.
    const std::string longLine = std::string(70, 'x') + " \xc3\xa9t\xc3\xa9 = 1 ";
    Clients c;
    fillTurnMail(c.smtp.message, dir.write("sp\xc3\xa4ler 3.trn", "turn"));
    c.smtp.message.subject = subject;
    c.smtp.message.body = {"TRN Update file for \xc3\x84rger", longLine};
    c.smtpSettings.server = "127.0.0.1";
    c.smtp.port = servers.smtpPort();
    waitForTask(c.smtp.connect(c.smtpSettings));
    waitForTask(c.smtp.sendMail());
    waitForTask(c.smtp.disconnect());

    const auto mails = servers.received();
    ASSERT_EQ(mails.size(), 1u);
    const std::string& raw = mails[0].raw;
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // the comparison.
    EXPECT_TRUE(
        std::all_of(raw.begin(), raw.end(), [](char ch) { return (unsigned char)ch < 0x80; }));
    // The Subject: its non-ASCII words as encoded words cut between characters, its ASCII
    // words plain (a plain-text filter finds them), on folded lines of at most 78
    // characters, which decode to the subject.
    std::smatch found;
    // The dot matches neither CR nor LF, so the value runs on across a line break only when a
    // blank follows it. It ends at the first CRLF that starts a new header.
    ASSERT_TRUE(std::regex_search(raw, found, std::regex("\r\nSubject: ((?:.|\r\n )*)\r\n")));
    const std::string folded = found[1];
    const std::regex word("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]+)\\?=");
    for (auto it = std::sregex_iterator(folded.begin(), folded.end(), word);
         it != std::sregex_iterator(); ++it) {
        // Each word is decoded by itself, as a mail reader may do. A character cut in two would
        // decode to replacement characters, and encoding those again would give other bytes than
        // the piece.
        const QByteArray piece = QByteArray::fromBase64(QByteArray::fromStdString((*it)[1]));
        EXPECT_TRUE(QString::fromUtf8(piece).toUtf8() == piece) << "cut inside a character";
    }
    // Unfolding takes out the line break and keeps the blank after it. Between two encoded words
    // that blank is not part of the text, and the decoder has to drop it for the subject to come
    // out unchanged.
    EXPECT_EQ(decodedHeaderText(std::regex_replace(folded, std::regex("\r\n "), " ")), subject);
    EXPECT_NE(folded.find("Zug 7 im Spiel =?UTF-8?B?"), std::string::npos) << folded;
    EXPECT_TRUE(folded.ends_with("?= issue 12")) << folded;
    EXPECT_NE(folded.find("\r\n "), std::string::npos);
    // The header's name counts towards the length of its first line, so it is put back before the
    // lines are measured.
    std::stringstream lines("Subject: " + folded);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79u) << line; // with its CR
    // The text part, and its lines as quoted-printable (a soft break in the long line).
    EXPECT_NE(raw.find("Content-Type: text/plain; charset=\"utf-8\"\r\n"
                       "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                       "TRN Update file for =C3=84rger\r\n" +
                       std::string(70, 'x') + " =C3=\r\n=A9t=C3=A9 =3D 1=20\r\n"),
              std::string::npos)
        << raw;
    // The file name by RFC 2231, which the check's decoder reads back.
    EXPECT_NE(raw.find("Content-Disposition: attachment; filename*=UTF-8''sp%C3%A4ler%203.trn\r\n"),
              std::string::npos);
    // A folder of its own, so the file read back below can only come from the decoded mail and not
    // from the attachment's source.
    TempDir saved;
    EXPECT_THAT(saveAttachments(raw, saved.path(), false, {}), ElementsAre("sp\xc3\xa4ler 3.trn"));
    EXPECT_EQ(readFileBytes(saved.file("sp\xc3\xa4ler 3.trn")), "turn");

    // Without attachments the one text part is declared in the mail's own header.
    SmtpMessage single;
    single.fromAddress = "player@example.org";
    single.toAddresses = {"host@example.org"};
    single.body = {"Gr\xc3\xbc\xc3\x9f"};
    std::string missing;
    // Builds the mail without a server. With a single part there is no boundary: the type and
    // encoding stand in the header, and the data is the encoded text alone.
    WireMessage wire = buildWireMessage(single, missing);
    EXPECT_NE(wire.header.find("Content-Type: text/plain; charset=\"utf-8\"\r\n"
                               "Content-Transfer-Encoding: quoted-printable\r\n"),
              std::string::npos);
    EXPECT_EQ(wire.data.text(), "Gr=C3=BC=C3=9F\r\n");
}

TEST(Smtp, StandardHeaderValues) {
    const QDate saturday(2025, 3, 1);
    EXPECT_EQ(rfc5322Date(QDateTime(saturday, QTime(14, 3, 7), QTimeZone(3600))),
              "Sat, 01 Mar 2025 14:03:07 +0100");
    // The offset of -12600 seconds is 3 hours 30 minutes west and must print as -0330. Taking
    // hours and minutes from the negative number separately could give the minutes a sign of their
    // own or round the hour to -04.
    EXPECT_EQ(rfc5322Date(QDateTime(QDate(2024, 12, 29), QTime(0, 0), QTimeZone(-3 * 3600 - 1800))),
              "Sun, 29 Dec 2024 00:00:00 -0330");
    EXPECT_EQ(rfc5322Date(QDateTime(QDate(2025, 7, 14), QTime(23, 59, 59), QTimeZone::utc())),
              "Mon, 14 Jul 2025 23:59:59 +0000");

    // The ID takes its right-hand side from the sender's domain. Where there is none that could
    // stand there, as with no @, nothing after it, an address in brackets, a blank or an empty
    // label between dots, "localhost" takes its place.
    const std::regex onLocalhost("<[0-9a-f]{32}@localhost>");
    EXPECT_TRUE(std::regex_match(newMessageId("player@mail.example.org"),
                                 std::regex("<[0-9a-f]{32}@mail\\.example\\.org>")));
    for (const char* sender : {"player", "player@", "player@[192.0.2.1]", "p@bad domain", "p@a..b"})
        EXPECT_TRUE(std::regex_match(newMessageId(sender), onLocalhost)) << sender;
    // The same sender twice: the 32 hex digits have to differ, or two mails of one player would
    // carry the same ID and could be taken for duplicates.
    EXPECT_NE(newMessageId("p@example.org"), newMessageId("p@example.org"));
}

// A real Postfix: strict about 8-bit data, enforcing SIZE, refusing unknown recipients, and
// AUTH through dovecot.
class Postfix : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, so the tests need no check of their own.
    // TearDown still runs, and unsetting a variable that was not set does no harm.
    void SetUp() override {
        std::string reason;
        if (!PostfixServer::available(reason))
            GTEST_SKIP() << reason;
        PostfixServer::instance().clearMail();
        // One Postfix serves all these tests and its log keeps growing. The length at the start
        // marks where this test's part begins, for both the searches and the waits.
        logStart = PostfixServer::instance().log().size();
        qputenv("CORVANE_CA_FILE",
                QByteArray::fromStdString(MailServers::instance().certificatePath()));
    }
    // In TearDown rather than at the end of each test, so that a failed ASSERT, which leaves the
    // test early, can't let the setting reach later tests.
    void TearDown() override { qunsetenv("CORVANE_CA_FILE"); }

    PostfixServer& postfix() { return PostfixServer::instance(); }
    // The two forms lead to different sessions on the same port: a bare host gives plain HELO,
    // while the smtp URL below gives EHLO and STARTTLS.
    std::string plain() { return "127.0.0.1:" + std::to_string(postfix().port()); }
    std::string startTls() { return "smtp://127.0.0.1:" + std::to_string(postfix().port()); }

    OutgoingMail turnTo(const std::string& recipient, const std::string& attachment) {
        return {recipient,
                "player@example.org",
                "Game 12 turn issue 7",
                {"TRN Update file for Game 12", "Delivered via the Corvane v1.31 by ZARNO"},
                attachment};
    }

    // What Postfix logged during this test.
    std::string testLog() { return postfix().log().substr(logStart); }

    TempDir dir;
    size_t logStart = 0;
};

TEST_F(Postfix, RefusedRecipientEndsTheSendWithItsReply) {
    Clients c;
    // sendOneMail connects, sends and closes in one task. It closes after a failed send too, as
    // the "Disconnected" on the panel and Postfix's quit=1 show.
    c.run(sendOneMail(c.smtp, plain(), "pc",
                      turnTo("nobody@example.org", dir.write("player3.trn", "turn"))));
    EXPECT_EQ(c.ui.only("failure: "),
              std::vector<std::string>{"550 5.1.1 <nobody@example.org>: Recipient address "
                                       "rejected: User unknown in virtual mailbox table"});
    EXPECT_THAT(c.ui.only("panel: "), ElementsAre("Connected", "Disconnected"));
    // The session ended without DATA: Postfix counts one refused RCPT and nothing more.
    EXPECT_TRUE(postfix().waitForLog("rcpt=0/1 rset=1 quit=1", logStart)) << testLog();
    // The summary line waited for above is logged at the end of the session, so by now a DATA
    // command would have left its count in the log. Without that wait, its absence would prove
    // nothing.
    EXPECT_EQ(testLog().find("data="), std::string::npos) << testLog();
}

TEST_F(Postfix, NonAsciiMailPassesStrictEightBitChecks) {
    const std::string name = "sp\xc3\xa4ler3.trn";
    OutgoingMail mail = turnTo("host@example.org", dir.write(name, "turn"));
    mail.subject = "\xc3\x84rger im Spiel issue 7";
    mail.body = {"TRN Update file for \xc3\x84rger"};
    Clients c;
    // The bare form greets with HELO, so no extension for 8-bit data is offered to the client. A
    // single raw byte of the umlauts in subject, body or file name would make Postfix refuse the
    // mail.
    c.run(sendOneMail(c.smtp, plain(), "pc", mail));
    EXPECT_EQ(c.ui.only("failure: "), std::vector<std::string>{});

    // Postfix accepts a mail into its queue and delivers it afterwards, so the finished send does
    // not yet mean that the mail is there.
    const auto delivered = postfix().waitForMail("host@example.org", 1);
    ASSERT_EQ(delivered.size(), 1u) << testLog();
    EXPECT_NE(delivered[0].find("Subject: =?UTF-8?B?w4RyZ2Vy?= im Spiel issue 7"),
              std::string::npos);
    TempDir saved;
    EXPECT_THAT(saveAttachments(delivered[0], saved.path(), false, {}), ElementsAre(name));
}

TEST_F(Postfix, MailOverTheSizeLimitIsRefusedBeforeItIsSent) {
    // The attachment alone has as many bytes as the limit allows, and base64 makes it a third
    // larger. The mail is thus well over the limit whatever its headers add.
    const std::string big = dir.write("player3.trn", std::string(PostfixServer::SizeLimit, 'x'));
    Clients c;
    // The limit is announced in the reply to EHLO, so this needs the URL form; after a plain HELO
    // the client would not know it before sending.
    c.run(sendOneMail(c.smtp, startTls(), "pc", turnTo("host@example.org", big)));
    const auto failures = c.ui.only("failure: ");
    ASSERT_EQ(failures.size(), 1u);
    // The mail's own size is left open because it depends on the headers and the encoding. The
    // limit is spelled out, as the user needs it to see by how much the turn is too large.
    EXPECT_THAT(failures[0], ::testing::MatchesRegex("The mail is [0-9]+ bytes long, and 127.0.0.1 "
                                                     "accepts at most 100000 bytes \\(SIZE\\), so "
                                                     "nothing was sent"));
    // Nothing of the mail reached Postfix: no MAIL FROM at all.
    EXPECT_TRUE(postfix().waitForLog("ehlo=2 starttls=1 quit=1", logStart)) << testLog();
    // The two EHLOs counted above are the one before STARTTLS and the one after it, since what the
    // server offered before encryption has to be asked for again. A MAIL FROM would have added
    // "mail=" to the same line.
    EXPECT_EQ(testLog().find("mail="), std::string::npos) << testLog();

    // A mail within the limit goes out over the same form.
    Clients small;
    small.run(sendOneMail(small.smtp, startTls(), "pc",
                          turnTo("host@example.org", dir.write("small.trn", "turn"))));
    EXPECT_EQ(small.ui.only("failure: "), std::vector<std::string>{});
    EXPECT_EQ(postfix().waitForMail("host@example.org", 1).size(), 1u);
}

TEST_F(Postfix, LoginThroughDovecotAndItsRefusalText) {
    // Postfix asks dovecot to check the login, so the account has to exist there before the first
    // attempt. The wrong password then is the one reason for the refusal.
    MailServers::instance().addUser(MailServers::smtpUser, MailServers::smtpPassword);
    const std::string host = "smtp://" + std::string(MailServers::smtpUser) +
                             "@127.0.0.1:" + std::to_string(postfix().port());
    const std::string turn = dir.write("player3.trn", "turn");
    Clients wrong;
    wrong.run(sendOneMail(wrong.smtp, host, "pc", turnTo("ally@example.org", turn), "bad"));
    // The timeline has no "Connected" and no "Disconnected": the refusal comes while connect is
    // still at work. Just the start of each text is compared, because the end of the server's
    // reply is its own wording.
    EXPECT_THAT(wrong.ui.timeline,
                ElementsAre(::testing::StartsWith("box: SMTP Authentication failed. Please check "
                                                  "your SMTP and USERID settings \nTRN file not "
                                                  "sent\nThe server said: 535 5.7.8"),
                            ::testing::StartsWith("failure: Authentication failed: 535 5.7.8 "
                                                  "Error: authentication failed:")));

    Clients right;
    right.run(sendOneMail(right.smtp, host, "pc", turnTo("ally@example.org", turn),
                          MailServers::smtpPassword));
    EXPECT_EQ(right.ui.only("failure: "), std::vector<std::string>{});
    const auto delivered = postfix().waitForMail("ally@example.org", 1);
    ASSERT_EQ(delivered.size(), 1u) << testLog();
    // Postfix writes this into the Received header of a mail that came in over a logged-in
    // session. It shows that the login was really used, and that the mail was not simply accepted
    // without one.
    EXPECT_NE(delivered[0].find("(Authenticated sender: player@example.org)"), std::string::npos);
}
