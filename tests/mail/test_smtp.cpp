// The SMTP client against the aiosmtpd sink and scripted servers, reported through the
// main window's handlers.
#include "StandardHeaders.h"
#include "WiredClients.h"
#include "mail/MailError.h"
#include "mail/MailReporting.h"
#include "mail/TNMPOP3.h"
#include "mail/TNMSMTP.h"
#include "mail/TurnMail.h"
#include "support/MailServers.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"

#include <QTimeZone>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

using ::testing::ElementsAre;

namespace {

struct Clients : WiredClients {
    Clients() { smtp.UserID = "pc"; }
};

void fillTurnMail(TPostMessage& m, const std::string& attachment) {
    m.ToAddress = {"host@example.org"};
    m.FromAddress = "player@example.org";
    m.ReplyTo = "player@example.org";
    m.Subject = "Game 12 turn issue 7";
    m.LocalProgram = "ZARNO Corvane";
    m.Body = {"TRN Update file for Game 12", "Delivered via the Corvane v1.31 by ZARNO"};
    m.Attachments = {attachment};
}

// Adds short body lines until the data part is exactly size bytes (a line of k dashes
// costs k + 2; the data part must be at least 74 bytes short of size).
void padBodyTo(TPostMessage& m, size_t size) {
    std::string missing;
    size_t short_ = size - buildWireMessage(m, missing).data.size();
    while (short_ > 144) {
        m.Body.push_back(std::string(70, '-'));
        short_ -= 72;
    }
    if (short_ > 72) { // two lines, so neither is empty
        m.Body.push_back(std::string(36, '-'));
        short_ -= 38;
    }
    m.Body.push_back(std::string(short_ - 2, '-'));
}

} // namespace

TEST(Smtp, TurnMailArrivesByteForByte) {
    MailServers& servers = MailServers::instance();
    servers.clearReceived();
    TempDir dir;
    std::string turn(5000, '\0');
    for (size_t i = 0; i < turn.size(); ++i)
        turn[i] = char(i * 7 + 3);
    const std::string path = dir.write("player3.trn", turn);

    Clients c;
    c.smtp.Host = "127.0.0.1";
    c.smtp.Port = servers.smtpPort();
    c.smtp.UserID = "player-pc";
    c.smtp.Connect();
    fillTurnMail(c.smtp.PostMessage, path);
    c.smtp.PostMessage.Body.push_back(".a line that begins with a dot");
    c.smtp.SendMail();
    c.smtp.Disconnect();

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
    EXPECT_TRUE(transcript.ends_with("\r\n.\r\nQUIT\r\n"));

    std::smatch found;
    ASSERT_TRUE(std::regex_search(mail.raw, found, std::regex("boundary=\"([^\"]+)\"")));
    const std::string b = found[1];
    // Date and Message-ID follow the designed header lines, on every mail.
    const StandardHeaders standard = standardHeaders(mail.raw, "example.org");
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
    EXPECT_TRUE(c.smtp.PostMessage.ToAddress.empty());
    EXPECT_TRUE(c.smtp.PostMessage.Attachments.empty());
    EXPECT_EQ(c.smtp.PostMessage.Subject, "Game 12 turn issue 7");
    EXPECT_EQ(c.smtp.PostMessage.Body.size(), 3u);
}

TEST(Smtp, LineBreaksInValuesNeverReachTheWire) {
    MailServers& servers = MailServers::instance();
    servers.clearReceived();
    Clients c;
    c.smtp.Host = "127.0.0.1";
    c.smtp.Port = servers.smtpPort();
    c.smtp.UserID = "pc\r\nMAIL FROM:<evil@example.org>";
    c.smtp.Connect();
    TPostMessage& m = c.smtp.PostMessage;
    m.ToAddress = {"host@example.org"};
    m.FromAddress = "player@example.org";
    m.Subject = "turn\r\nBcc: victim@example.org";
    m.Body = {"one\ntwo\rthree"};
    c.smtp.SendMail();
    c.smtp.Disconnect();

    const auto mails = servers.received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].helo, "pc  MAIL FROM:<evil@example.org>");
    EXPECT_EQ(mails[0].mailFrom, "player@example.org");
    const std::string& raw = mails[0].raw;
    EXPECT_NE(raw.find("Subject: turn  Bcc: victim@example.org\r\n"), std::string::npos);
    EXPECT_NE(raw.find("\r\n\r\none\r\ntwo\r\nthree\r\n"), std::string::npos);
    // A single-part message: text/plain, and every line ends in CRLF.
    EXPECT_NE(raw.find("Content-Type: text/plain; charset=\"us-ascii\"\r\n"), std::string::npos);
    EXPECT_EQ(std::regex_search(raw, std::regex("[^\r]\n|\r[^\n]")), false);
}

TEST(Smtp, DataPartGoesInPiecesWithGrowingProgress) {
    MailServers& servers = MailServers::instance();
    servers.clearReceived();
    TempDir dir;
    // An attachment that makes the data part exactly 150,000 bytes.
    Clients c;
    fillTurnMail(c.smtp.PostMessage, dir.write("big.trn", std::string(108000, 'x')));
    std::string missing;
    padBodyTo(c.smtp.PostMessage, 150000);
    ASSERT_EQ(buildWireMessage(c.smtp.PostMessage, missing).data.size(), 150000u);

    c.smtp.Host = "127.0.0.1";
    c.smtp.Port = servers.smtpPort();
    c.smtp.Connect();
    c.smtp.SendMail();
    c.smtp.Disconnect();
    EXPECT_THAT(c.ui.only("panel: "),
                ElementsAre("Connected", "Sending 65536 of 150000", "Sending 131072 of 150000",
                            "Sending 150000 of 150000", "Transfer succeeded", "Disconnected"));
    EXPECT_EQ(servers.received().size(), 1u);
}

TEST(Smtp, ConnectReportsHostAndConnectionFailures) {
    const int port = MailServers::instance().smtpPort();
    const int closed = closedPort();
    struct Case {
        std::string host;
        int port;
        std::vector<std::string> timeline;
    } cases[] = {
        // A dotted address is used as it stands: no lookup, no "Host resolved".
        {"127.0.0.1", port, {"panel: Connected", "panel: Disconnected"}},
        {"mail.test", port, {"panel: Host resolved", "panel: Connected", "panel: Disconnected"}},
        {"nowhere.test", port, {"panel: Invalid host", "failure: Null Remote Address"}},
        {"127.0.0.1", closed, {"box: Failed to connect to server ", "failure: Connection Failed"}},
    };
    for (const Case& k : cases) {
        Clients c;
        c.smtp.Host = k.host;
        c.smtp.Port = k.port;
        c.run([&] {
            c.smtp.Connect();
            c.smtp.Disconnect();
        });
        c.smtp.Disconnect(); // closing after a failed connect adds nothing
        EXPECT_EQ(c.ui.timeline, k.timeline) << k.host << ":" << k.port;
    }
}

TEST(Smtp, AttachmentThatCannotBeOpenedSendsNothing) {
    Clients c;
    ScriptedServer server({"S: 220 ready", "C: HELO pc", "S: 250 hi", "C: QUIT", "S: 221 bye"});
    c.smtp.Host = "127.0.0.1";
    c.smtp.Port = server.port();
    c.smtp.UserID = "pc";
    fillTurnMail(c.smtp.PostMessage, "/nonexistent/player3.trn");
    c.run([&] {
        c.smtp.Connect();
        c.smtp.SendMail();
    });
    c.smtp.Disconnect();
    EXPECT_THAT(
        c.ui.timeline,
        ElementsAre(
            "panel: Connected",
            "box: Error - could not find /nonexistent/player3.trn\nHOST received empty email ",
            "failure: Cannot open the attachment /nonexistent/player3.trn", "panel: Disconnected"));
    EXPECT_TRUE(server.consumed()) << server.mismatch();
}

// Dialogues real servers won't hold on demand, each a script and the timeline it gives.
TEST(Smtp, ScriptedDialogues) {
    const std::vector<std::string> upToData = {"S: 220 ready", "C: HELO pc",
                                               "S: 250 hi",    "C: RSET",
                                               "S: 250 ok",    "C: MAIL FROM:<player@example.org>",
                                               "S: 250 ok",    "C: RCPT TO:<host@example.org>",
                                               "S: 250 ok",    "C: DATA",
                                               "S: 354 go on", "C: ..."};
    const auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> s = upToData;
        s.insert(s.end(), tail.begin(), tail.end());
        return s;
    };
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<std::string> timeline;
        int timeOut = 5000;
    } cases[] = {
        {"HELO refused: one box, QUIT, closed, then the failure",
         {"S: 220 ready", "C: HELO pc", "S: 501 who are you", "C: QUIT", "S: 221 bye"},
         {"box: SMTP Authentication failed. Please check your SMTP and USERID settings \nTRN file "
          "not sent",
          "failure: Authentication failed"}},
        {"multi-line greeting and HELO reply",
         with({"S: 250 queued", "C: QUIT", "S: 221 bye"}),
         {"panel: Connected", "panel: Transfer succeeded", "panel: Disconnected"}},
        {"refused at the end of the data",
         with({"S: 554 5.7.1 rejected as spam", "C: QUIT", "S: 221 bye"}),
         {"panel: Connected", "panel: Submission failed", "failure: 554 5.7.1 rejected as spam",
          "panel: Disconnected"}},
        {"sender refused",
         {"S: 220 ready", "C: HELO pc", "S: 250 hi", "C: RSET", "S: 250 ok",
          "C: MAIL FROM:<player@example.org>", "S: 553 no such sender", "C: QUIT", "S: 221 bye"},
         {"panel: Connected", "failure: 553 no such sender", "panel: Disconnected"}},
        {"a refused recipient is passed over",
         {"S: 220 ready", "C: HELO pc", "S: 250 hi", "C: RSET", "S: 250 ok",
          "C: MAIL FROM:<player@example.org>", "S: 250 ok", "C: RCPT TO:<host@example.org>",
          "S: 550 unknown", "C: DATA", "S: 503 no valid recipients", "C: QUIT", "S: 221 bye"},
         {"panel: Connected", "failure: 503 no valid recipients", "panel: Disconnected"}},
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
    // Multi-line replies: the greeting and HELO reply of the second case.
    cases[1].script[0] = "S: 220-first line";
    cases[1].script.insert(cases[1].script.begin() + 1, "S: 220 ready");
    cases[1].script[3] = "S: 250-hi";
    cases[1].script.insert(cases[1].script.begin() + 4, "S: 250 PIPELINING");

    for (Case& k : cases) {
        ScriptedServer server(k.script);
        Clients c;
        c.smtp.Host = "127.0.0.1";
        c.smtp.Port = server.port();
        c.smtp.UserID = "pc";
        c.smtp.TimeOut = k.timeOut;
        TPostMessage& m = c.smtp.PostMessage;
        m.ToAddress = {"host@example.org"};
        m.FromAddress = "player@example.org";
        m.Body = {};
        c.run([&] {
            c.smtp.Connect();
            c.smtp.SendMail();
        });
        c.run([&] { c.smtp.Disconnect(); });
        EXPECT_EQ(c.ui.timeline, k.timeline) << k.name;
        if (std::string(k.name) != "the server stalls past the time-out") {
            EXPECT_TRUE(server.consumed()) << k.name << ": " << server.mismatch();
        }
    }
}

TEST(Smtp, MessageWithoutSenderOrRecipientIsIncomplete) {
    for (const bool noSender : {true, false}) {
        ScriptedServer server({"S: 220 ready", "C: HELO pc", "S: 250 hi", "C: QUIT", "S: 221 bye"});
        Clients c;
        c.smtp.Host = "127.0.0.1";
        c.smtp.Port = server.port();
        c.smtp.UserID = "pc";
        c.smtp.PostMessage.FromAddress = noSender ? "" : "player@example.org";
        c.smtp.PostMessage.ToAddress =
            noSender ? std::vector<std::string>{"host@example.org"} : std::vector<std::string>{};
        c.run([&] {
            c.smtp.Connect();
            c.smtp.SendMail();
        });
        c.smtp.Disconnect();
        EXPECT_EQ(c.ui.only("failure: "), std::vector<std::string>{"Incomplete Header"});
        EXPECT_TRUE(server.consumed()) << server.mismatch();
    }
}

TEST(Smtp, StandardHeaderValues) {
    const QDate saturday(2025, 3, 1);
    EXPECT_EQ(rfc5322Date(QDateTime(saturday, QTime(14, 3, 7), QTimeZone(3600))),
              "Sat, 01 Mar 2025 14:03:07 +0100");
    EXPECT_EQ(rfc5322Date(QDateTime(QDate(2024, 12, 29), QTime(0, 0), QTimeZone(-3 * 3600 - 1800))),
              "Sun, 29 Dec 2024 00:00:00 -0330");
    EXPECT_EQ(rfc5322Date(QDateTime(QDate(2025, 7, 14), QTime(23, 59, 59), QTimeZone::utc())),
              "Mon, 14 Jul 2025 23:59:59 +0000");

    const std::regex onLocalhost("<[0-9a-f]{32}@localhost>");
    EXPECT_TRUE(std::regex_match(newMessageId("player@mail.example.org"),
                                 std::regex("<[0-9a-f]{32}@mail\\.example\\.org>")));
    for (const char* sender : {"player", "player@", "player@[192.0.2.1]", "p@bad domain", "p@a..b"})
        EXPECT_TRUE(std::regex_match(newMessageId(sender), onLocalhost)) << sender;
    EXPECT_NE(newMessageId("p@example.org"), newMessageId("p@example.org"));
}
