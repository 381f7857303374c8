// The mail clients on secured connections: the aiosmtpd sink with STARTTLS and AUTH
// required and with TLS from the first byte, dovecot on its pop3s port and with STLS on
// its plain port, and scripted servers for what the real ones won't do.
#include "CheckFixture.h"
#include "StandardHeaders.h"
#include "WiredClients.h"
#include "gamelist/GameList.h"
#include "mail/CheckCommand.h"
#include "mail/MailError.h"
#include "mail/MailReporting.h"
#include "mail/Pop3Client.h"
#include "mail/ResultExtraction.h"
#include "mail/SendCommand.h"
#include "mail/SmtpClient.h"
#include "support/MailServers.h"
#include "support/RecordingReport.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

// The forwarding test spells this login percent-encoded as player%40example.org in its URL, and
// expects it decoded to this value, so the two must change together.
const std::string user = MailServers::smtpUser;
const std::string password = MailServers::smtpPassword;

std::string base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// The credentials are NUL, user, NUL, secret; the empty part before the first NUL means that no
// separate identity is asked for. The NULs are added as a counted string and as a char, because a
// "\0" literal would append nothing. Scripted servers compare whole lines, so they take this form
// without a line ending.
std::string authPlainLine(const std::string& secret) {
    return "AUTH PLAIN " + base64(std::string(1, '\0') + user + '\0' + secret);
}

// The form for comparing with a server's transcript, which holds the raw bytes with their CRLF.
std::string authPlain(const std::string& secret) {
    return authPlainLine(secret) + "\r\n";
}

// The test servers' certificate is trusted while this lives.
class TrustTestCertificate {
public:
    // The variable belongs to the whole process, so this must be alive when a client connects. The
    // destructor unsets it instead of putting an earlier value back, so two of these must not
    // overlap.
    TrustTestCertificate() {
        qputenv("CORVANE_CA_FILE",
                QByteArray::fromStdString(MailServers::instance().certificatePath()));
    }
    ~TrustTestCertificate() { qunsetenv("CORVANE_CA_FILE"); }
};

using Clients = WiredClients;

// The text is fixed because the failure table expects an exact SIZE=802 for this mail with a
// four-byte attachment named player3.trn. A change to the wording, the addresses or that name
// changes the number.
OutgoingMail turnMail(const std::string& attachment) {
    return {"host@example.org",
            "player@example.org",
            "Game 12 turn issue 7",
            {"TRN Update file for Game 12", "Delivered via the Corvane v1.31 by ZARNO"},
            attachment};
}

std::string sinkPort(int port) {
    return std::to_string(port);
}

} // namespace

// The whole send command: the POP3 login over pop3s, then the mail over STARTTLS with
// AUTH PLAIN, both with the entry's stored password.
TEST(Tls, SendOverStartTlsWithAuthArrivesByteForByte) {
    // The servers are one shared instance, so mail left by an earlier test has to be cleared
    // before the count of received mails means anything.
    MailServers& servers = MailServers::instance();
    servers.clearReceived();
    servers.addUser("tlssender", password);
    const TrustTestCertificate trust;
    TempDir dir;
    // The explicit length keeps the NUL in the middle, where a plain literal would end after
    // "turn". It counts the 13 characters written plus the literal's own closing NUL, so the
    // attachment has NUL, control and high bytes to carry through base64.
    const std::string turn("turn\0\x01\xff bytes", 14);
    const std::string path = dir.write("player3.trn", turn);

    GameList list;
    const int s = list.appendEntry(path);
    list.keepNewEntry();
    // The reference points into the list's own storage, so nothing may be appended while it is in
    // use. Assigning a default entry first drops whatever appendEntry filled in, and the test then
    // depends just on the fields set below.
    GameEntry& e = list.entries[size_t(s)];
    e = GameEntry{};
    e.turnFile = path;
    e.game = "Game 12";
    e.smtpServer = "smtp://" + user + "@127.0.0.1:" + sinkPort(servers.smtpStartTlsPort());
    // This becomes the EHLO name, not the login: the user for AUTH is the one inside the
    // smtpServer URL. The checks on authUser and helo tell the two apart.
    e.smtpUser = "player-pc";
    e.hostAddress = "host@example.org";
    e.replyTo = "player@example.org";
    e.subject = "Game 12 turn";
    // The issue number is appended to the subject, giving "Game 12 turn issue 7", and a successful
    // send raises it to 8.
    e.issue = 7;
    e.pop3Server = "pop3s://127.0.0.1:" + std::to_string(servers.pop3sPort());
    e.pop3User = "tlssender";
    e.password = password;
    Clients c;
    waitForTask(SendCommand(list, c.ui, c.smtp, c.pop3).run());

    const auto mails = servers.received();
    // A fatal check, since the next line indexes the first mail.
    ASSERT_EQ(mails.size(), 1u);
    const auto& mail = mails[0];
    EXPECT_TRUE(mail.tls);
    EXPECT_EQ(mail.authUser, user);
    EXPECT_EQ(mail.helo, "player-pc");
    std::smatch found;
    // The boundary, the date and the message ID differ from run to run. They are read out of the
    // mail and put back into the expected text, so that everything else can be compared exactly.
    ASSERT_TRUE(std::regex_search(mail.raw, found, std::regex("boundary=\"([^\"]+)\"")));
    const std::string b = found[1];
    const StandardHeaders standard = standardHeaders(mail.raw, "example.org");
    EXPECT_EQ(mail.raw, "From: <player@example.org>\r\n"
                        "To: host@example.org\r\n"
                        "Subject: Game 12 turn issue 7\r\n"
                        "X-Mailer: ZARNO Corvane\r\n"
                        "Reply-To: player@example.org\r\n"
                        "Mime-Version: 1.0\r\n"
                        "Content-Type: multipart/mixed; boundary=\"" +
                            b + "\"\r\nDate: " + standard.date +
                            "\r\nMessage-ID: " + standard.messageId + "\r\n\r\n--" + b +
                            "\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n"
                            "Content-Transfer-Encoding: 7bit\r\n\r\n"
                            "TRN Update file for Game 12\r\n"
                            "Delivered via the Corvane v1.31 by ZARNO\r\n\r\n--" +
                            b +
                            "\r\nContent-Type: application/octet-stream; name=\"player3.trn\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n"
                            "Content-Disposition: attachment; filename=\"player3.trn\"\r\n\r\n" +
                            base64Lines(turn) + "\r\n--" + b + "--\r\n");

    // The first Connected and Disconnected pair is the POP3 login, the second the SMTP session.
    // The wildcard stands for exactly one panel text between connecting and the success message,
    // whose wording is left open here.
    EXPECT_THAT(c.ui.only("panel: "),
                ElementsAre("Connected (TLS)", "Disconnected", "Connected (TLS)", testing::_,
                            "Transfer succeeded", "Disconnected"));
    // The stored password serves both logins, so the user is never asked.
    EXPECT_TRUE(c.ui.only("prompt: ").empty());
    EXPECT_EQ(list.entries[size_t(s)].issue, 8);
    // What the server offered before TLS is asked for again over the secured connection,
    // and the password goes only there.
    const std::string expected =
        "EHLO player-pc\r\nSTARTTLS\r\nEHLO player-pc\r\n" + authPlain(password) + "RSET\r\n";
    // Just the start is compared, because the transcript goes on with the mail itself. The second
    // EHLO must come after STARTTLS and before AUTH.
    EXPECT_EQ(servers.smtpTranscript().substr(0, expected.size()), expected);
}

// Forwarding follows the same rules: TLS from the first byte, the host name checked
// against the certificate, AUTH LOGIN (all the server offers) with a typed password, and
// EHLO with the machine's name when smtpUser is empty.
TEST(Tls, ForwardOverImplicitTlsAsksForThePassword) {
    MailServers& servers = MailServers::instance();
    servers.clearReceived();
    const TrustTestCertificate trust;
    TempDir dir;
    const std::string file = dir.write("player3.rst", "result");
    GameList list;
    GameEntry entry;
    entry.game = "Game 12";
    // The @ inside the login is written %40, so it can't be taken for the one before the host. The
    // server is named localhost here, not by its address, so the certificate has to match a name.
    entry.smtpServer = "smtps://player%40example.org@localhost:" + sinkPort(servers.smtpsPort());
    entry.replyTo = "player@example.org";
    Clients c;
    // The entry has no stored password, which is what brings up the prompt; this is the answer it
    // gets.
    c.ui.typedPassword = password;
    waitForTask(
        ResultExtraction(c.ui, list, c.smtp).forwardToAlly(entry, "ally@example.org", file));

    // The prompt names the host and the decoded login, so %40 must already have become @ by then.
    EXPECT_THAT(c.ui.timeline, Contains("prompt: localhost " + user));
    EXPECT_THAT(c.ui.only("panel: "), Contains("Connected (TLS)"));
    const auto mails = servers.received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].tls);
    EXPECT_EQ(mails[0].authUser, user);
    EXPECT_THAT(mails[0].rcptTo, ElementsAre("ally@example.org"));
    // The expected name is worked out on the machine running the test, with the same function, so
    // the check holds whatever that machine is called.
    EXPECT_EQ(mails[0].helo, machineHelloName(QHostInfo::localHostName().toStdString(),
                                              QHostInfo::localDomainName().toStdString(),
                                              QHostAddress(QHostAddress::LocalHost)));
    standardHeaders(mails[0].raw, "example.org");
    // AUTH LOGIN sends the login and the password as two base64 lines of their own, where AUTH
    // PLAIN packs both into one.
    EXPECT_NE(servers.smtpTranscript().find("AUTH LOGIN\r\n" + base64(user) + "\r\n" +
                                            base64(password) + "\r\n"),
              std::string::npos);
}

// Each failure ends the send before any mail leaves, with a clear text, and the password
// reaches no server that did not prove who it is over TLS.
TEST(Tls, FailuresSendNothing) {
    MailServers& servers = MailServers::instance();
    const std::string starttls = sinkPort(servers.smtpStartTlsPort());
    const std::string smtps = sinkPort(servers.smtpsPort());
    const std::string ehlo = "EHLO player-pc\r\n";
    // Each row is one send. Timeline and transcript are compared in full, so an extra message to
    // the user or an extra command to the server fails the row as surely as a lacking one.
    struct Case {
        const char* name;
        // The whole server URL, with the scheme choosing STARTTLS or TLS from the first byte.
        // Leaving the user out, as the last row does, means no AUTH is tried, and the server then
        // refuses at MAIL FROM.
        std::string host;
        // Whether the test certificate is trusted during this row. The host name row needs it set,
        // as otherwise the distrust would hide the name mismatch it is after.
        bool trusted;
        // Handed to the send as it stands. With a user in the URL and an empty password, the send
        // fails before connecting, so that row has no panel text and no transcript.
        std::string password;
        std::vector<std::string> timeline;
        // What the server read, in order. It is empty when TLS from the first byte fails, since
        // the handshake comes before the first command. After a failed STARTTLS it ends at that
        // command, so neither a second EHLO nor an AUTH line was sent. In the wrong password row,
        // AUTH follows the second EHLO and QUIT ends the session.
        std::string transcript;
    } cases[] = {
        {"untrusted certificate after STARTTLS",
         "smtp://" + user + "@127.0.0.1:" + starttls,
         false,
         password,
         {"failure: Cannot secure the connection to 127.0.0.1: The certificate is self-signed, "
          "and untrusted"},
         ehlo + "STARTTLS\r\n"},
        {"untrusted certificate from the first byte",
         "smtps://" + user + "@127.0.0.1:" + smtps,
         false,
         password,
         {"failure: Cannot secure the connection to 127.0.0.1: The certificate is self-signed, "
          "and untrusted"},
         ""},
        {"host name not on the certificate",
         "smtps://" + user + "@mail.test:" + smtps,
         true,
         password,
         {"panel: Host resolved", "failure: Cannot secure the connection to mail.test: The host "
                                  "name did not match any of the valid hosts for this certificate"},
         ""},
        {"server without STARTTLS",
         "smtp://" + user + "@127.0.0.1:" + sinkPort(servers.smtpPort()),
         true,
         password,
         {"failure: 127.0.0.1 does not offer STARTTLS, so nothing was sent"},
         ehlo + "QUIT\r\n"},
        {"wrong password",
         "smtp://" + user + "@127.0.0.1:" + starttls,
         true,
         "wrong",
         {"box: SMTP Authentication failed. Please check your SMTP and USERID settings \nTRN file "
          "not sent\nThe server said: 535 5.7.8 Authentication credentials invalid",
          "failure: Authentication failed: 535 5.7.8 Authentication credentials invalid"},
         ehlo + "STARTTLS\r\n" + ehlo + authPlain("wrong") + "QUIT\r\n"},
        {"a user without a password never connects",
         "smtp://" + user + "@127.0.0.1:" + starttls,
         true,
         "",
         {"failure: Authentication failed"},
         ""},
        {"AUTH required but no user given",
         "smtp://127.0.0.1:" + starttls,
         true,
         "",
         {"panel: Connected (TLS)", "panel: Disconnected",
          "failure: 530 5.7.0 Authentication required"},
         ehlo + "STARTTLS\r\n" + ehlo +
             "RSET\r\nMAIL FROM:<player@example.org> SIZE=802\r\nQUIT\r\n"},
    };
    TempDir dir;
    const std::string turn = dir.write("player3.trn", "turn");
    for (const Case& k : cases) {
        // Done per row, because the transcript is compared from its first byte and must not hold
        // the commands of the row before.
        servers.clearReceived();
        // Made inside the loop so that the trust ends with its row, and before the clients so that
        // it outlives them. An untrusted row leaves it empty and the variable unset.
        std::optional<TrustTestCertificate> trust;
        if (k.trusted)
            trust.emplace();
        Clients c;
        c.run(sendOneMail(c.smtp, k.host, "player-pc", turnMail(turn), k.password));
        EXPECT_EQ(c.ui.timeline, k.timeline) << k.name;
        EXPECT_TRUE(servers.received().empty()) << k.name;
        EXPECT_EQ(servers.smtpTranscript(), k.transcript) << k.name;
    }
}

// A server that reads the client's first handshake message, answers the start of a record
// and ends the connection, as a server does whose TLS set-up is broken, closing it or
// resetting it: the failure says what happened, never stopping at a colon.
TEST(Tls, HandshakeTheServerEndsSaysWhatHappened) {
    // False closes the connection in the ordinary way, true resets it. The client sees different
    // socket errors, but the same wording is expected for both.
    for (const bool reset : {false, true}) {
        QTcpServer server;
        // No port is given, so the system picks a free one, read back through serverPort below.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        // The server has no thread of its own: these handlers run from the event loop while the
        // client's task is being waited for. The variables captured by reference live until the
        // end of this pass.
        QObject::connect(&server, &QTcpServer::newConnection, [&server, reset] {
            QTcpSocket* client = server.nextPendingConnection();
            QObject::connect(client, &QTcpSocket::readyRead, client, [client, reset] {
                client->readAll();
                // The length is given because the bytes hold NULs; without it the array would end
                // after the third byte.
                client->write(QByteArray("\x16\x03\x03\x00\x50\x02\x00", 7));
                // The bytes must leave Qt's buffer before the close, because a reset throws away
                // what is still unsent.
                client->flush();
                if (reset) { // no lingering: the close sends RST
                    // Lingering switched on with a time of zero makes the close drop the
                    // connection at once instead of ending it in the normal order.
                    const ::linger none{1, 0};
                    ::setsockopt(int(client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &none,
                                 sizeof none);
                }
                client->close();
            });
        });
        Clients c;
        const std::string address = "pop3s://127.0.0.1:" + std::to_string(server.serverPort());
        c.run(c.pop3.connect({address, "player", "secret", 5000}));
        // Exactly one failure is allowed, and the check is fatal because the next line takes the
        // first.
        ASSERT_EQ(c.ui.only("failure: ").size(), 1u) << reset;
        const std::string failure = c.ui.only("failure: ")[0];
        EXPECT_TRUE(failure.starts_with("Cannot secure the connection to 127.0.0.1: ")) << failure;
        // The reason is appended after a colon, so an empty reason from the TLS layer would leave
        // the text ending there. Trimming also catches a colon followed by spaces.
        EXPECT_FALSE(QString::fromStdString(failure).trimmed().endsWith(':')) << failure;
        EXPECT_NE(failure.find("closed the connection"), std::string::npos) << failure;
    }
}

// Two mailboxes are checked in one run, tlsbox1 with TLS from the first byte and tlsbox2 through
// STLS on the plain port. A second run without the trusted certificate must then fail.
TEST(Tls, CheckOverPop3sAndStls) {
    MailServers& servers = MailServers::instance();
    for (const char* box : {"tlsbox1", "tlsbox2"}) {
        servers.addUser(box, "secret");
        // Emptied before the message is added, since the servers keep their mailboxes between
        // tests and the report below expects the message as number 1.
        servers.clearMailbox(box);
        servers.addMessage(box, std::string("From: host@example.org\nSubject: result of ") + box +
                                    "\n\nbody\n");
    }
    TempDir rst;
    GameList list;
    // Appends an entry, then resets it to defaults and fills in what a check needs. The reference
    // is fetched anew on each call, as appending may move the earlier entries.
    const auto add = [&](const std::string& pop3, const std::string& box) {
        const int s = list.appendEntry("/games/" + box + "/player3.trn");
        list.keepNewEntry();
        GameEntry& e = list.entries[size_t(s)];
        e = GameEntry{};
        e.turnFile = "/games/" + box + "/player3.trn";
        e.game = box;
        e.resultFolder = rst.path();
        e.pop3Server = pop3;
        e.pop3User = box;
        e.password = "secret";
    };
    add("pop3s://127.0.0.1:" + std::to_string(servers.pop3sPort()), "tlsbox1");
    add("pop3://localhost:" + std::to_string(servers.pop3Port()), "tlsbox2");

    RecordingReport ui;
    Pop3Client pop3;
    MailReporting reporting(ui);
    // The wiring takes both clients, but a check doesn't send mail.
    SmtpClient unused;
    reporting.wire(unused, pop3);
    // A fixed answer for localhost keeps the test off the machine's own name lookup and on the
    // IPv4 loopback address.
    pop3.network.resolver = std::make_shared<StaticResolver>(
        std::map<std::string, QHostAddress>{{"localhost", QHostAddress::LocalHost}});
    RecordingResults results;
    CheckCommand check(ui, list, pop3, results);
    {
        // The block limits the trust to the first run; the second run below relies on its being
        // gone.
        const TrustTestCertificate trust;
        waitForTask(check.run());
    }
    // One secured connection for each mailbox.
    EXPECT_EQ(std::count(ui.connectionStates.begin(), ui.connectionStates.end(), "Connected (TLS)"),
              2);
    EXPECT_THAT(ui.texts(), Contains("  #1 From  host@example.org subject  result of tlsbox1"));
    EXPECT_THAT(ui.texts(), Contains("  #1 From  host@example.org subject  result of tlsbox2"));
    // A plain "Connected" would mean that the STLS mailbox was reported as connected before its
    // line was secured.
    EXPECT_THAT(ui.connectionStates, Not(Contains("Connected")));

    // Without the test certificate trusted, the first mailbox ends the check.
    try {
        waitForTask(check.run());
        // Reached just when the second run doesn't throw, and without it such a run would pass
        // unnoticed.
        ADD_FAILURE() << "the check went on";
    } catch (const MailError& e) {
        EXPECT_STREQ(e.what(), "Cannot secure the connection to 127.0.0.1: The certificate is "
                               "self-signed, and untrusted");
    }
}

// Scripted servers that put a forged reply behind their go-ahead, before the handshake,
// and one that does not offer STLS.
TEST(Tls, BytesSentBeforeTheHandshakeAreDiscarded) {
    MailServers& servers = MailServers::instance();
    const TrustTestCertificate trust;
    struct Case {
        const char* name;
        bool smtp;
        // The conversation in order: "S: " is what the server sends, "C: " what it expects to
        // read, and "TLS" the point of the handshake. The forged reply sits in the same entry as
        // the go-ahead, so it goes out ahead of the handshake. If the client kept it, it would be
        // taken as the answer to the EHLO or CAPA sent after the handshake, and the login would
        // fail.
        std::vector<std::string> script;
        std::vector<std::string> timeline;
    } cases[] = {
        {"SMTP",
         true,
         {"S: 220 ready", "C: EHLO pc", "S: 250-scripted", "S: 250 STARTTLS", "C: STARTTLS",
          "S: 220 go ahead\r\n554 forged before the handshake", "TLS", "C: EHLO pc",
          "S: 250-scripted", "S: 250 AUTH PLAIN", "C: " + authPlainLine("secret"), "S: 235 ok",
          "C: QUIT", "S: 221 bye"},
         {"panel: Connected (TLS)", "panel: Disconnected"}},
        {"POP3",
         false,
         {"S: +OK ready",
          "C: CAPA",
          "S: +OK",
          "S: STLS",
          "S: .",
          "C: STLS",
          "S: +OK begin\r\n-ERR forged before the handshake",
          "TLS",
          "C: CAPA",
          "S: +OK",
          "S: USER",
          "S: .",
          "C: USER player",
          "S: +OK",
          "C: PASS secret",
          "S: +OK",
          "C: STAT",
          "S: +OK 0 0",
          "C: QUIT",
          "S: +OK bye"},
         {"panel: Connected (TLS)", "panel: Disconnected"}},
        {"POP3 without STLS",
         false,
         {"S: +OK ready", "C: CAPA", "S: +OK", "S: USER", "S: .", "C: QUIT", "S: +OK bye"},
         {"failure: 127.0.0.1 does not offer STLS, so nothing was sent"}},
    };
    for (const Case& k : cases) {
        ScriptedServer server(k.script);
        // Set before the client connects, so that the certificate is there when the script reaches
        // "TLS".
        server.useCertificate(servers.certificatePath(), servers.keyPath());
        Clients c;
        if (k.smtp) {
            c.smtpSettings.server =
                "smtp://" + user + "@127.0.0.1:" + std::to_string(server.port());
            c.smtpSettings.helloName = "pc";
            c.smtpSettings.password = "secret";
            // The steps are passed as functions, so disconnecting isn't started until the runner
            // calls for it. That gives the script its closing QUIT.
            c.run([&] { return c.smtp.connect(c.smtpSettings); },
                  [&] { return c.smtp.disconnect(); });
        } else {
            c.pop3Settings.server = "pop3://127.0.0.1:" + std::to_string(server.port());
            c.pop3Settings.user = "player";
            c.pop3Settings.password = "secret";
            c.run([&] { return c.pop3.connect(c.pop3Settings); },
                  [&] { return c.pop3.disconnect(); });
        }
        EXPECT_EQ(c.ui.timeline, k.timeline) << k.name;
        // The timeline alone can't show that the client said everything expected of it; this
        // checks that the script was used up to its last line, and prints where it went off
        // otherwise.
        EXPECT_TRUE(server.consumed()) << k.name << ": " << server.mismatch();
    }
}
