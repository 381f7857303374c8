// The POP3 client against dovecot and scripted servers, reported through the main
// window's handlers.
#include "WiredClients.h"
#include "mail/MailConnection.h"
#include "mail/MailError.h"
#include "mail/MailReporting.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"
#include "support/MailServers.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

// Where the fetches of mails without attachments would save them.
const std::string noAttachments = "./";

// The settings common to these tests. The scripted dialogues expect this very user and password in
// their USER and PASS lines, so a change here has to be made there too. No port is set: each test
// takes it from the server it starts.
struct Clients : WiredClients {
    Clients() {
        pop3Settings.server = "127.0.0.1";
        pop3Settings.user = "player";
        pop3Settings.password = "secret";
    }
};

// A mailbox of its own for each test, on the shared dovecot.
struct Mailbox {
    // The server is shared by the tests, so they are kept apart by the user name alone. Two tests
    // with the same name would clear each other's mail.
    MailServers& servers = MailServers::instance();
    std::string user;
    explicit Mailbox(const std::string& name) : user(name) {
        // The password has to be the one Clients sets, as connect() changes only the user.
        servers.addUser(user, "secret");
        servers.clearMailbox(user);
    }
    // Points the client at this mailbox and logs in, waiting until that is done. The mails have to
    // be added before, as the tests count on the session seeing them.
    void connect(Clients& c) {
        c.pop3.port = servers.pop3Port();
        c.pop3Settings.user = user;
        try {
            waitForTask(c.pop3.connect(c.pop3Settings));
        } catch (const MailError& e) {
            // Adds the server's log, so that a failed login shows both sides of the story. What is
            // thrown is a plain MailError, whatever more special type came in.
            throw MailError(std::string(e.what()) + "\n" + servers.dovecotLog());
        }
    }
};

// The Subject is folded over two lines on purpose: message 3 has to come back with " Result number
// 3". Lines end in CRLF, so the length of this string is also the size the server reports for the
// mail.
std::string plainMail(int n) {
    return "From: Host " + std::to_string(n) +
           " <host@example.org>\r\n"
           "To: player@example.org\r\n"
           "Subject: Result\r\n"
           " number " +
           std::to_string(n) +
           "\r\n"
           "\r\n"
           "body of " +
           std::to_string(n) + "\r\n";
}

// The name goes into the quoted string unchanged, so a caller wanting a backslash in it has to
// write the header's escape, two of them. The data is one base64 line, and the progress count in
// the attachment test depends on that.
std::string mailWithAttachment(const std::string& name, const std::string& bytes) {
    return "From: <host@example.org>\r\n"
           "Subject: RST\r\n"
           "Mime-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"XX\"\r\n"
           "\r\n"
           "--XX\r\n"
           "Content-Type: text/plain\r\n"
           "\r\n"
           "Your result\r\n"
           "--XX\r\n"
           "Content-Type: application/octet-stream; name=\"" +
           name +
           "\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n" +
           QByteArray::fromStdString(bytes).toBase64().toStdString() +
           "\r\n"
           "--XX--\r\n";
}

// Plain test code (which waits for each task it starts) as a step of WiredClients::run.
QCoro::Task<> atOnce(std::function<void()> code) {
    // An exception thrown here is kept in the task and comes out where the task is awaited, so a
    // failing step is reported like that of any other operation.
    code();
    // Makes this function a coroutine, which is what gives it a Task to return although it awaits
    // nothing.
    co_return;
}

} // namespace

TEST(Pop3, SummariesInOrderAcrossTheReadAhead) {
    Mailbox box("summaries");
    Clients c;
    c.pop3.readAhead = 16; // a mailbox a little past the window stays quick to fill
    // 24 messages for a window of 16: the first run of commands cannot cover the mailbox, so the
    // window has to move on while summaries are being taken.
    const int count = c.pop3.readAhead + 8;
    std::vector<long> sizes;
    for (int n = 1; n <= count; ++n) {
        box.servers.addMessage(box.user, plainMail(n));
        sizes.push_back(long(plainMail(n).size()));
    }
    box.connect(c);
    ASSERT_EQ(c.pop3.messageCount(), count);
    for (int n = 1; n <= count; ++n) {
        const MessageSummary summary = waitForTask(c.pop3.fetchSummary(n));
        const std::string tag = std::to_string(n);
        // Values begin with the blank after the header's colon.
        EXPECT_EQ(summary.from, " Host " + tag + " <host@example.org>");
        EXPECT_EQ(summary.subject, " Result number " + tag);
        // The header comes back unfolded, so the four header lines of the mail are three entries
        // here.
        EXPECT_THAT(summary.header,
                    ElementsAre("From: Host " + tag + " <host@example.org>",
                                "To: player@example.org", "Subject: Result number " + tag));
        // The size is that of the whole mail, although only its header was fetched. Message
        // numbers start at 1, the list at 0.
        EXPECT_EQ(summary.bytes, sizes[size_t(n - 1)]);
        // A full fetch and a deletion in the middle of a pipelined run.
        if (n == 5) {
            // Replies to summaries asked for ahead may still be due here. The client has to read
            // past them to reach its own reply without losing them, or the summaries from 6 on
            // would be wrong.
            const MailMessage message = waitForTask(c.pop3.fetchMessage(5, noAttachments));
            EXPECT_EQ(message.subject, " Result number 5");
            // A deletion does not renumber the messages of a running session, so the loop can go
            // on with 6.
            waitForTask(c.pop3.deleteMessage(5));
        }
    }
    waitForTask(c.pop3.disconnect());
    // POP3 carries out deletions at QUIT, so the mailbox is counted only after the disconnect.
    EXPECT_EQ(box.servers.mailboxSize(box.user), count - 1);

    // Two events for each summary, whether its reply was read ahead or not. Message 5 adds two for
    // its full fetch and one for its deletion, which makes 1 + 48 + 3 + 1 = 53 in all.
    std::vector<std::string> expected = {"Connected"};
    for (int n = 1; n <= count; ++n) {
        expected.insert(expected.end(), {"Retrieval started", "Retrieval complete"});
        if (n == 5)
            expected.insert(expected.end(),
                            {"Retrieval started", "Retrieval complete", "Transfer succeeded"});
    }
    expected.push_back("Disconnected");
    EXPECT_EQ(c.ui.only("panel: "), expected);
}

TEST(Pop3, FullFetchSavesAttachmentsUnderFreeNames) {
    Mailbox box("attachments");
    box.servers.addMessage(box.user, mailWithAttachment("player3.rst", "result one"));
    // The header's doubled backslashes stand for single ones, and the path is cut to
    // "player3.rst". That name was taken by the first mail, so this file becomes "player3_1.rst".
    box.servers.addMessage(box.user,
                           mailWithAttachment("C:\\\\games\\\\player3.rst", "result two"));
    box.servers.addMessage(box.user, plainMail(3));
    TempDir folder;
    Clients c;
    box.connect(c);
    // The folder is passed without its trailing slash, to show that the client puts one in.
    // Otherwise the files would land beside the folder, with its name in front of theirs.
    const std::string withoutSlash = folder.path().substr(0, folder.path().size() - 1);
    std::vector<std::vector<std::string>> lists;
    for (int n = 1; n <= 3; ++n)
        lists.push_back(waitForTask(c.pop3.fetchMessage(n, withoutSlash)).attachments);
    waitForTask(c.pop3.disconnect());
    EXPECT_THAT(lists, ElementsAre(ElementsAre("player3.rst"), ElementsAre("player3_1.rst"),
                                   ElementsAre()));
    EXPECT_EQ(readFileBytes(folder.file("player3.rst")), "result one");
    EXPECT_EQ(readFileBytes(folder.file("player3_1.rst")), "result two");
    EXPECT_EQ(box.servers.mailboxSize(box.user), 3); // a fetch deletes nothing
    // Progress of the first fetch: the lines of its two one-line parts, told at its end.
    const auto panels = c.ui.only("panel: ");
    // The check below takes the first four entries by iterator, which would run past the end of a
    // shorter list.
    ASSERT_GE(panels.size(), 4u);
    EXPECT_THAT(
        std::vector<std::string>(panels.begin(), panels.begin() + 4),
        ElementsAre("Connected", "Retrieval started", "Retrieving 2 of 0", "Retrieval complete"));
}

TEST(Pop3, LoginFailures) {
    Mailbox box("login");
    // A refused password: the box once, then the failure.
    Clients wrong;
    wrong.pop3Settings.password = "wrong";
    wrong.pop3.port = box.servers.pop3Port();
    wrong.pop3Settings.user = box.user;
    // run() hands a failure to the wired handlers instead of throwing it, so the outcome is read
    // from the timeline below.
    wrong.run(wrong.pop3.connect(wrong.pop3Settings));
    EXPECT_THAT(wrong.ui.timeline,
                ElementsAre("box: POP3 Authentication failed. Please check your POP3, USERID and "
                            "PASSWORD settings \nFailed to check account\nThe server said: -ERR "
                            "[AUTH] Authentication failed.",
                            "failure: Authentication failed"));
    EXPECT_FALSE(wrong.pop3.isConnected());

    // An empty user or password fails before any network activity and without a box.
    for (const bool emptyUser : {true, false}) {
        // A server that listens but has an empty script. With a port that is really open, the
        // failure cannot come from a refused connection, and anything the client sent would be
        // found by the check on received().
        ScriptedServer untouched({});
        Clients empty;
        empty.pop3.port = untouched.port();
        (emptyUser ? empty.pop3Settings.user : empty.pop3Settings.password).clear();
        empty.run(empty.pop3.connect(empty.pop3Settings));
        EXPECT_THAT(empty.ui.timeline, ElementsAre("failure: Authentication failed"));
        EXPECT_TRUE(untouched.received().empty());
    }
}

TEST(Pop3, OperationsWithoutConnection) {
    Clients c;
    waitForTask(c.pop3.disconnect()); // does nothing and fires nothing
    c.run([&] { return c.pop3.fetchSummary(1); });
    c.run([&] { return c.pop3.fetchMessage(1, noAttachments); });
    // No "Retrieval started" comes before either failure: the missing connection is noticed before
    // the fetch is announced.
    EXPECT_THAT(c.ui.timeline, ElementsAre("failure: Not Connected", "failure: Not Connected"));
}

// Dialogues real servers won't hold on demand.
TEST(Pop3, ScriptedDialogues) {
    // In a script "S:" is a line the server sends and "C:" one it waits for; entries without
    // either are instructions to the server. CAPA is refused here, so the client knows of no
    // pipelining and sends one command at a time. STAT tells of 2 messages, which bounds what the
    // dialogues below may ask for ahead.
    const std::vector<std::string> login = {"S: +OK ready",   "C: CAPA", "S: -ERR unknown",
                                            "C: USER player", "S: +OK",  "C: PASS secret",
                                            "S: +OK",         "C: STAT", "S: +OK 2 300"};
    // A pipelining server that, like Courier, swallows what the client sent before the
    // reply to PASS: each login command waits for the reply before it.
    const std::vector<std::string> pipelinedLogin = {
        "S: +OK ready", "C: CAPA",        "S: +OK",      "S: PIPELINING",  "S: TOP",
        "S: .",         "C: USER player", "S: +OK",      "C: PASS secret", "S: +OK",
        "DROP",         "C: STAT",        "S: +OK 2 300"};
    // The first script is taken by value, so the shared login scripts stay as they are for the
    // next case.
    const auto after = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const auto with = [&](const std::vector<std::string>& tail) { return after(login, tail); };
    // A server that tells its capabilities: TOP, and UTF8 (RFC 6856), which is then sent.
    const std::vector<std::string> topLogin = {
        "S: +OK ready",   "C: CAPA", "S: +OK",  "S: TOP",         "S: UTF8",
        "S: .",           "C: UTF8", "S: +OK",  "C: USER player", "S: +OK",
        "C: PASS secret", "S: +OK",  "C: STAT", "S: +OK 2 300"};
    const auto pipelined = [&](const std::vector<std::string>& tail) {
        return after(pipelinedLogin, tail);
    };
    // A pipelining server that does not say whether it has TOP.
    std::vector<std::string> topUnknownLogin = pipelinedLogin;
    // The entry has to be found: erasing at the end iterator is undefined behaviour. Whoever
    // changes the text "S: TOP" above has to change it here as well.
    topUnknownLogin.erase(std::find(topUnknownLogin.begin(), topUnknownLogin.end(), "S: TOP"));
    const auto topUnknown = [&](const std::vector<std::string>& tail) {
        return after(topUnknownLogin, tail);
    };
    // A pipelining server that gives UIDL: the first summaries are asked for behind it,
    // before its reply.
    std::vector<std::string> idsLogin = pipelinedLogin;
    // Position 4 is right behind "S: PIPELINING", inside the capability list. Behind the "S: ."
    // that closes the list, the line would be taken for the reply to the next command.
    idsLogin.insert(idsLogin.begin() + 4, "S: UIDL");
    // The read-ahead for a mailbox of two: for each message TOP with no body lines for the header,
    // then LIST for the size.
    const std::vector<std::string> bothAsked = {"C: TOP 1 0", "C: LIST 1", "C: TOP 2 0",
                                                "C: LIST 2"};
    // Five commands with no reply between them. The tail therefore starts with the reply to UIDL,
    // followed by those to TOP 1, LIST 1, TOP 2 and LIST 2, as POP3 answers in the order asked.
    const auto idsAsked = [&](const std::vector<std::string>& tail) {
        return after(after(idsLogin, after({"C: UIDL"}, bothAsked)), tail);
    };
    // Two replies in a row: the header, ended by a dot, for TOP, and a single line for LIST.
    const std::vector<std::string> summaryOne = {"S: +OK", "S: Subject: one", "S: ", "S: .",
                                                 "S: +OK 1 100"};
    const std::vector<std::string> summaryTwo = {"S: +OK", "S: Subject: two", "S: ", "S: .",
                                                 "S: +OK 2 200"};
    // The field name comes on top of maxLineBytes, so the line is 8 bytes over the limit.
    const std::string longLine = "X-Long: " + std::string(MailConnection::maxLineBytes, 'x');
    const std::string refusedBox = "box: POP3 login refused for now: ";
    // One dialogue and what the user gets to see of it. A case without an operation only connects
    // and disconnects.
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::function<void(Pop3Client&)> operation;
        // The whole timeline in order, boxes and failures included, so an event too many fails the
        // case as much as a missing one. What an operation catches itself does not appear as a
        // failure.
        std::vector<std::string> timeline;
    } cases[] = {
        {"negative greeting", {"S: -ERR go away"}, nullptr, {"failure: -ERR go away"}},
        {"summary refused by a server that announced TOP: no end event",
         after(topLogin, {"C: TOP 1 0", "S: -ERR no such message", "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) { waitForTask(p.fetchSummary(1)); },
         {"panel: Connected", "panel: Retrieval started",
          "failure: TOP 1 0 failed: -ERR no such message", "panel: Disconnected"}},
        // Without TOP (optional) the header comes from RETR; the message then needs no
        // second download, and later summaries go to RETR at once.
        {"no TOP: summaries and messages from one RETR each",
         with({"C: TOP 1 0", "S: -ERR unknown command.", "C: RETR 1", "S: +OK", "S: From: a",
               "S: Subject: =?utf-8?q?f=C3=BCr?=", "S: ", "S: body", "S: .", "C: RETR 2", "S: +OK",
               "S: Subject: two", "S: ", "S: .", "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) {
             const MessageSummary first = waitForTask(p.fetchSummary(1));
             EXPECT_EQ(first.from, " a");
             EXPECT_EQ(first.subject, " f\xC3\xBCr");
             // Line breaks count: 9 for From, 31 for Subject, 2 for the blank line and 6 for the
             // body make 48. The encoded word counts as sent, not as decoded.
             EXPECT_EQ(first.bytes, 48); // the text RETR brought
             // The script has no second RETR 1, so this has to be served from the text already at
             // hand. It still fires its own start and end events.
             const MailMessage message = waitForTask(p.fetchMessage(1, noAttachments));
             EXPECT_EQ(message.from, " a");
             // The script goes straight to RETR 2: after one refused TOP the client does not try
             // it again in this session.
             EXPECT_EQ(waitForTask(p.fetchSummary(2)).subject, " two");
         },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval complete",
          "panel: Retrieval started", "panel: Retrieval complete", "panel: Retrieval started",
          "panel: Retrieval complete", "panel: Disconnected"}},
        // A pipelining server that did not announce TOP: the first summary is asked for
        // alone, as a refused TOP in a run could also be a mail gone meanwhile.
        {"pipelining, TOP not announced and refused: summaries from RETR",
         topUnknown({"C: TOP 1 0", "S: -ERR unknown command.", "C: RETR 1", "S: +OK",
                     "S: Subject: one", "S: ", "S: .", "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) { EXPECT_EQ(waitForTask(p.fetchSummary(1)).subject, " one"); },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval complete",
          "panel: Disconnected"}},
        {"pipelining, TOP not announced but answered: later summaries asked for ahead",
         topUnknown(
             after({"C: TOP 1 0", "S: +OK", "S: Subject: one", "S: ", "S: .", "C: LIST 1",
                    "S: +OK 1 100"},
                   after({"C: TOP 2 0", "C: LIST 2"}, after(summaryTwo, {"C: QUIT", "S: +OK"})))),
         [](Pop3Client& p) {
             // LIST 1 is sent only once TOP 1 has been answered. From then on TOP counts as
             // available, and the commands for message 2 go out as a pair.
             EXPECT_EQ(waitForTask(p.fetchSummary(1)).bytes, 100);
             EXPECT_EQ(waitForTask(p.fetchSummary(2)).subject, " two");
         },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval complete",
          "panel: Retrieval started", "panel: Retrieval complete", "panel: Disconnected"}},
        // Without CAPA, UIDL is tried: given, or refused and the check goes on without.
        {"no CAPA: UIDL tried and given",
         with({"C: UIDL", "S: +OK", "S: 1 id-one", "S: 2 id-two", "S: .", "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) {
             const auto ids = waitForTask(p.uniqueIds());
             ASSERT_TRUE(ids.has_value());
             // The ids are keyed by message number, not by position in the list.
             EXPECT_EQ(ids->at(2), "id-two");
         },
         {"panel: Connected", "panel: Disconnected"}},
        {"no CAPA: UIDL tried and refused",
         with({"C: UIDL", "S: -ERR unknown command", "C: TOP 1 0", "S: +OK", "S: Subject: one",
               "S: ", "S: .", "C: LIST 1", "S: +OK 1 80", "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) {
             // A refusal gives an empty optional, not an exception, and leaves no failure in the
             // timeline. The session stays usable for the summary that follows.
             EXPECT_FALSE(waitForTask(p.uniqueIds()).has_value());
             EXPECT_EQ(waitForTask(p.fetchSummary(1)).subject, " one");
         },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval complete",
          "panel: Disconnected"}},
        {"full fetch refused: the end event still fires",
         with({"C: RETR 2", "S: -ERR locked", "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) { waitForTask(p.fetchMessage(2, noAttachments)); },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval complete",
          "failure: RETR 2 failed: -ERR locked", "panel: Disconnected"}},
        {"deletion refused",
         with({"C: DELE 1", "S: -ERR cannot", "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) { waitForTask(p.deleteMessage(1)); },
         {"panel: Connected", "panel: Submission failed", "failure: DELE 1 failed: -ERR cannot",
          "panel: Disconnected"}},
        {"QUIT refused: the close fails after closing",
         with({"C: QUIT", "S: -ERR not now"}),
         nullptr,
         {"panel: Connected", "panel: Disconnected", "failure: QUIT failed: -ERR not now"}},
        {"summary without pipelining: LIST only after TOP",
         with({"C: TOP 2 0", "S: +OK", "S: From: a", "S: Subject: b", "S: ", "S: .", "C: LIST 2",
               "S: +OK 2 120", "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) {
             // Without pipelining LIST 2 has to wait for the end of TOP's reply; the script sends
             // that reply before it expects LIST.
             const MessageSummary summary = waitForTask(p.fetchSummary(2));
             EXPECT_EQ(summary.bytes, 120);
             EXPECT_EQ(summary.from, " a");
         },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval complete",
          "panel: Disconnected"}},
        {"pipelined: a failed summary in the read-ahead fails only its own fetch",
         pipelined({"C: TOP 1 0", "C: LIST 1", "C: TOP 2 0", "C: LIST 2", "S: -ERR gone",
                    "S: -ERR gone", "S: +OK", "S: Subject: two", "S: ", "S: .", "S: +OK 2 99",
                    "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) {
             // Both commands for message 1 are refused. The client has to read the second refusal
             // too, or it would be taken for the reply to TOP 2. The exception is caught here, so
             // the timeline shows a start without an end and no failure.
             EXPECT_THROW(waitForTask(p.fetchSummary(1)), MailError);
             const MessageSummary summary = waitForTask(p.fetchSummary(2));
             EXPECT_EQ(summary.subject, " two");
             EXPECT_EQ(summary.bytes, 99);
         },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval started",
          "panel: Retrieval complete", "panel: Disconnected"}},
        // Both RETRs go out before the first of their replies is read: the server answers
        // nothing until both came.
        {"pipelined: the messages the caller will fetch go out ahead of its asking",
         pipelined({"C: TOP 1 0",
                    "C: LIST 1",
                    "C: TOP 2 0",
                    "C: LIST 2",
                    "S: +OK",
                    "S: Subject: one",
                    "S: ",
                    "S: .",
                    "S: +OK 1 100",
                    "S: +OK",
                    "S: Subject: two",
                    "S: ",
                    "S: .",
                    "S: +OK 2 200",
                    "C: RETR 1",
                    "C: RETR 2",
                    "S: +OK",
                    "S: Subject: one",
                    "S: ..dotted: one",
                    "S: ",
                    "S: body one",
                    "S: .",
                    "S: -ERR locked",
                    "C: QUIT",
                    "S: +OK"}),
         [](Pop3Client& p) {
             // Set after the login and before the first summary. Saying yes to each message lets
             // the client send RETR for it as soon as its summary is known.
             p.willRetrieve = [](int, const MessageSummary&) { return true; };
             waitForTask(p.fetchSummary(1));
             // Served from the reply to the RETR 1 sent ahead; the script has no other one.
             const MailMessage message = waitForTask(p.fetchMessage(1, noAttachments));
             EXPECT_EQ(message.subject, " one");
             // A line of the mail that starts with a dot is sent with a second one, which is taken
             // off again. The head ends at the blank line, so "body one" is not in it.
             EXPECT_THAT(message.head, ElementsAre("Subject: one", ".dotted: one"));
             const MessageSummary summary = waitForTask(p.fetchSummary(2));
             EXPECT_EQ(summary.subject, " two");
             EXPECT_EQ(summary.bytes, 200);
             // The refusal arrived long before, but is told only now, to the fetch it belongs to.
             // Summary 2 succeeds in between.
             waitForTask(p.fetchMessage(2, noAttachments));
         },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval complete",
          "panel: Retrieval started", "panel: Retrieval complete", "panel: Retrieval started",
          "panel: Retrieval complete", "panel: Retrieval started", "panel: Retrieval complete",
          "failure: RETR 2 failed: -ERR locked", "panel: Disconnected"}},
        {"a greeting past what a status reply may bring",
         {"S: +OK " + std::string(MailConnection::statusReplyBytes, 'x')},
         nullptr,
         {"failure: The server sent a reply of more than 65536 bytes"}},
        {"a refusal for now names the response code, not the password",
         {"S: +OK ready", "C: CAPA", "S: -ERR", "C: USER player", "S: +OK", "C: PASS secret",
          "S: -ERR [LOGIN-DELAY] Logins must be at least 1 minute apart", "C: QUIT", "S: +OK"},
         nullptr,
         {refusedBox + "the server wants more time between logins. Please try again later "
                       "\nFailed to check account\nThe server said: -ERR [LOGIN-DELAY] Logins "
                       "must be at least 1 minute apart",
          "failure: -ERR [LOGIN-DELAY] Logins must be at least 1 minute apart"}},
        {"a mailbox in use",
         {"S: +OK ready", "C: CAPA", "S: -ERR", "C: USER player", "S: -ERR [in-use] Locked",
          "C: QUIT", "S: +OK"},
         nullptr,
         {refusedBox + "the mailbox is in use by another session. Please try again later "
                       "\nFailed to check account\nThe server said: -ERR [in-use] Locked",
          "failure: -ERR [in-use] Locked"}},
        // A line over the limit spoils its message only: the rest of its reply is dropped
        // and the next command's reply is read in step.
        {"a header line over the limit",
         with({"C: TOP 1 0", "S: +OK", "S: Subject: one", "S: " + longLine, "S: ..more", "S: .",
               "C: TOP 2 0", "S: +OK", "S: Subject: two", "S: .", "C: LIST 2", "S: +OK 2 20",
               "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) {
             // The reply ends at the lone dot. "..more" behind the long line is still part of it,
             // so the rest has to be read line by line, not merely up to the next line that starts
             // with a dot.
             EXPECT_THROW(waitForTask(p.fetchSummary(1)), MessageFault);
             EXPECT_EQ(waitForTask(p.fetchSummary(2)).subject, " two");
         },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval started",
          "panel: Retrieval complete", "panel: Disconnected"}},
        {"a text line over the limit",
         with({"C: RETR 1", "S: +OK", "S: Subject: one", "S: ", "S: " + longLine, "S: .",
               "C: DELE 2", "S: +OK", "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) {
             EXPECT_THROW(waitForTask(p.fetchMessage(1, noAttachments)), MessageFault);
             // The deletion is here to show that the connection is still in step: had any of the
             // message text been left unread, it would be taken for the reply to DELE.
             waitForTask(p.deleteMessage(2));
         },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval complete",
          "panel: Transfer succeeded", "panel: Disconnected"}},
        {"an attachment that cannot be saved",
         with({"C: RETR 1", "S: +OK", "S: Content-Type: multipart/mixed; boundary=\"XX\"",
               "S: ", "S: --XX", "S: ", "S: text", "S: --XX",
               "S: Content-Type: application/octet-stream; name=\"player3.rst\"",
               "S: Content-Transfer-Encoding: base64", "S: ", "S: cmVzdWx0", "S: --XX--", "S: .",
               "C: DELE 2", "S: +OK", "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) {
             // The folder does not exist, so decoding works and saving fails. The message was read
             // to its end by then: the progress and end events still come, and the connection can
             // go on.
             EXPECT_THROW(waitForTask(p.fetchMessage(1, "/nonexistent/folder/")), MessageFault);
             waitForTask(p.deleteMessage(2));
         },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieving 2 of 0",
          "panel: Retrieval complete", "panel: Transfer succeeded", "panel: Disconnected"}},
        {"pipelined: a header line over the limit in the read-ahead",
         pipelined({"C: TOP 1 0", "C: LIST 1", "C: TOP 2 0", "C: LIST 2", "S: +OK",
                    "S: " + longLine, "S: .", "S: +OK 1 10", "S: +OK", "S: Subject: two", "S: .",
                    "S: +OK 2 20", "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) {
             // Behind the dropped header the reply to LIST 1 is still due, and has to be read as
             // well before the replies for message 2.
             EXPECT_THROW(waitForTask(p.fetchSummary(1)), MessageFault);
             EXPECT_EQ(waitForTask(p.fetchSummary(2)).subject, " two");
         },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval started",
          "panel: Retrieval complete", "panel: Disconnected"}},
        // The replies read ahead are kept by the bytes they bring, not the sizes announced:
        // the third pushes what is held past the bound and is asked for again when wanted,
        // and no fetch goes out ahead after it.
        {"pipelined: sizes that lie",
         pipelined({"C: TOP 1 0",
                    "C: LIST 1",
                    "C: TOP 2 0",
                    "C: LIST 2",
                    "S: +OK",
                    "S: .",
                    "S: +OK 1 1",
                    "S: +OK",
                    "S: .",
                    "S: +OK 2 1",
                    "C: RETR 1",
                    "C: RETR 2",
                    "S: +OK",
                    "S: ",
                    "FLOOD 600 0123456789\r\n",
                    "S: .",
                    "S: +OK",
                    "S: ",
                    "FLOOD 600 0123456789\r\n",
                    "S: .",
                    "C: DELE 1",
                    "S: +OK",
                    "C: RETR 2",
                    "S: +OK",
                    "S: Subject: two",
                    "S: ",
                    "S: .",
                    "C: QUIT",
                    "S: +OK"}),
         [](Pop3Client& p) {
             // LIST announces 1 byte for each message, so both fit well under 500 and both RETRs
             // go out. The replies then bring far more than announced.
             p.retrieveAheadBytes = 500;
             p.willRetrieve = [](int, const MessageSummary&) { return true; };
             waitForTask(p.fetchSummary(1));
             waitForTask(p.fetchMessage(1, noAttachments));
             waitForTask(p.deleteMessage(1));
             waitForTask(p.fetchSummary(2));
             // The first reply to RETR 2 had no header at all, so this subject can only come from
             // the second one: what was read too much is dropped, not handed out.
             EXPECT_EQ(waitForTask(p.fetchMessage(2, noAttachments)).subject, " two");
         },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval complete",
          "panel: Retrieval started", "panel: Retrieval complete", "panel: Transfer succeeded",
          "panel: Retrieval started", "panel: Retrieval complete", "panel: Retrieval started",
          "panel: Retrieval complete", "panel: Disconnected"}},
        {"pipelined: UIDL refused while the first summaries are in flight",
         idsAsked(after({"S: -ERR no ids"},
                        after(summaryOne, after(summaryTwo, {"C: QUIT", "S: +OK"})))),
         [](Pop3Client& p) {
             // The refusal concerns UIDL alone. The four replies behind it are kept, and the
             // summaries below are answered from them with no further command in the script.
             EXPECT_FALSE(waitForTask(p.uniqueIds()).has_value());
             EXPECT_EQ(waitForTask(p.fetchSummary(1)).subject, " one");
             EXPECT_EQ(waitForTask(p.fetchSummary(2)).bytes, 200);
         },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval complete",
          "panel: Retrieval started", "panel: Retrieval complete", "panel: Disconnected"}},
        // The caller needs the ids to tell a mail it will not fetch: no RETR goes out ahead
        // for a summary completed while they are awaited.
        {"pipelined: nothing is fetched ahead while the ids are awaited",
         after(after(idsLogin, after(bothAsked, summaryOne)),
               after(after({"C: RETR 1"}, summaryTwo),
                     {"S: +OK", "S: Subject: one", "S: ", "S: body", "S: .", "C: UIDL",
                      "C: TOP 1 0", "C: LIST 1", "S: +OK", "S: 1 a", "S: 2 b", "S: .", "S: +OK",
                      "S: Subject: one", "S: ", "S: .", "S: +OK 1 100", "C: QUIT", "S: +OK"})),
         [](Pop3Client& p) {
             // The answer is yes for both messages, yet the script has a RETR for the first one
             // only. What holds back the second is the wait for the ids, not the caller.
             p.willRetrieve = [](int, const MessageSummary&) { return true; };
             // Once TOP 1 and LIST 1 are answered, RETR 1 goes out ahead. The replies for message
             // 2 are still due then and are read only on the way to the ids.
             waitForTask(p.fetchSummary(1));
             const auto ids = waitForTask(p.uniqueIds());
             // Comparing the optional with a map also fails if it is empty, so no separate check
             // is needed.
             EXPECT_EQ(ids, (std::map<int, std::string>{{1, "a"}, {2, "b"}}));
         },
         {"panel: Connected", "panel: Retrieval started", "panel: Retrieval complete",
          "panel: Disconnected"}},
        // Every DELE goes out before the first reply; a refusal is told once all are read.
        {"pipelined: deletions in one write",
         pipelined({"C: DELE 1", "C: DELE 2", "C: DELE 3", "S: +OK", "S: -ERR gone", "S: +OK",
                    "C: QUIT", "S: +OK"}),
         [](Pop3Client& p) {
             // The refusal of 2 does not stop the event for 3. The exception comes after the third
             // reply, which leaves nothing unread in front of the reply to QUIT.
             waitForTask(p.deleteMessages({1, 2, 3}));
         },
         {"panel: Connected", "panel: Transfer succeeded", "panel: Submission failed",
          "panel: Transfer succeeded", "failure: DELE 2 failed: -ERR gone", "panel: Disconnected"}},
        {"pipelined: the server hangs up behind UIDL",
         idsAsked({"CLOSE"}),
         [](Pop3Client& p) { waitForTask(p.uniqueIds()); },
         {"panel: Connected", "failure: Connection closed by the server"}},
        {"a reply that never ends",
         with({"C: TOP 1 0", "S: +OK", "S: Subject: 0123456789", "S: X-Pad: 0123456789"}),
         [](Pop3Client& p) {
             // Set only here, after the login. The first header line, 21 bytes with its line
             // break, still fits; the second brings 19 more and goes past 30. No QUIT follows, as
             // the end of this reply cannot be found.
             p.maxReplyBytes = 30;
             waitForTask(p.fetchSummary(1));
         },
         {"panel: Connected", "panel: Retrieval started",
          "failure: The server sent a reply of more than 30 bytes"}},
        {"the server hangs up in the middle",
         with({"C: TOP 1 0", "CLOSE"}),
         [](Pop3Client& p) { waitForTask(p.fetchSummary(1)); },
         {"panel: Connected", "panel: Retrieval started",
          "failure: Connection closed by the server"}},
    };
    // A new server and new clients for each case, so a bound or a willRetrieve set by one
    // operation does not reach the next.
    for (const Case& k : cases) {
        ScriptedServer server(k.script);
        Clients c;
        c.pop3.port = server.port();
        // The operation runs as a step behind the login, so what it throws goes through the same
        // handlers as a failed login and lands in the timeline.
        c.run([&] { return c.pop3.connect(c.pop3Settings); },
              [&] {
                  return atOnce([&] {
                      if (k.operation)
                          k.operation(c.pop3);
                  });
              });
        // Also done after a failure. If the connection is already gone this fires nothing; if it
        // is still open, QUIT goes out here, and a refused QUIT is reported from here.
        c.run(c.pop3.disconnect());
        EXPECT_EQ(c.ui.timeline, k.timeline) << k.name;
        // The timeline alone would not show a command the client failed to send. The script has to
        // be played to its end as well.
        EXPECT_TRUE(server.consumed()) << k.name << ": " << server.mismatch();
    }
}

TEST(Pop3, StalledServerTimesOut) {
    ScriptedServer server({"S: +OK ready", "C: CAPA", "STALL"});
    Clients c;
    c.pop3.port = server.port();
    // In milliseconds. The server takes CAPA and then says nothing, so the login itself fails and
    // "Connected" is never told.
    c.pop3Settings.timeout = 200;
    c.run(c.pop3.connect(c.pop3Settings));
    EXPECT_THAT(c.ui.timeline, ElementsAre("failure: Timed out waiting for the server"));
    EXPECT_FALSE(c.pop3.isConnected());
}

TEST(Pop3, EveryReplyHasADeadline) {
    // One line every 50 ms: each line comes well within the time-out, the reply never ends.
    ScriptedServer server({"S: +OK ready", "C: CAPA", "S: -ERR", "C: USER player", "S: +OK",
                           "C: PASS secret", "S: +OK", "C: STAT", "S: +OK 1 300", "C: TOP 1 0",
                           "S: +OK", "DRIP 50"});
    Clients c;
    c.pop3.port = server.port();
    // Ten lines fit into this time at one every 50 ms. A clock started anew with each line would
    // never run out, so the limit has to hold for the reply as a whole.
    c.pop3Settings.timeout = 500;
    c.run([&] { return c.pop3.connect(c.pop3Settings); }, [&] { return c.pop3.fetchSummary(1); });
    // Only the last entry is compared, as the login and the start of the fetch are told before it.
    EXPECT_EQ(c.ui.timeline.back(), "failure: Timed out waiting for the server");
    EXPECT_FALSE(c.pop3.isConnected());
}

// A stop ends the wait at once; the session still ends with QUIT, so the deletions asked
// for so far take effect and every other message stays.
TEST(Pop3, StopEndsTheSessionWithQuit) {
    // One stop for the three sessions below. It stays set once requested, so it is cleared before
    // the next session starts.
    const auto stop = std::make_shared<MailStop>();
    {
        Mailbox box("stopped");
        for (int n = 1; n <= 3; ++n)
            box.servers.addMessage(box.user, plainMail(n));
        Clients c;
        // The client has to be given the stop before it connects, as the connection is opened with
        // these network settings.
        c.pop3.network.stop = stop;
        box.connect(c);
        waitForTask(c.pop3.fetchSummary(1));
        waitForTask(c.pop3.deleteMessage(1));
        stop->request();
        // The stop is already set when the fetch is asked for, so this is the case with no reply
        // due.
        EXPECT_THROW(waitForTask(c.pop3.fetchMessage(2, noAttachments)), MailStopped);
        // The session is closed by the time the exception arrives, so the mailbox can be counted
        // without a disconnect of its own.
        EXPECT_FALSE(c.pop3.isConnected());
        // Of three messages only the first is gone: its deletion took effect through QUIT, and the
        // fetch that was stopped removed nothing.
        EXPECT_EQ(box.servers.mailboxSize(box.user), 2);
        stop->clear();
    }
    // In the middle of a wait, with the reply still due.
    ScriptedServer server({"S: +OK ready", "C: CAPA", "S: -ERR", "C: USER player", "S: +OK",
                           "C: PASS secret", "S: +OK", "C: STAT", "S: +OK 2 300", "C: DELE 1",
                           "S: +OK", "C: TOP 2 0", "EVENT", "C: QUIT", "S: +OK", "CLOSE"});
    // Called when the script reaches EVENT, that is after TOP 2 0 has come in and before anything
    // was sent in reply. This puts the stop into the wait without relying on timing.
    server.onEvent = [&] { stop->request(); };
    Clients c;
    c.pop3.network.stop = stop;
    c.pop3.port = server.port();
    c.run([&] { return c.pop3.connect(c.pop3Settings); }, [&] { return c.pop3.deleteMessage(1); },
          [&] { return c.pop3.fetchSummary(2); });
    // The session is ended before the failure is told. The summary has a start and no end, as its
    // reply never came.
    EXPECT_THAT(c.ui.timeline, ElementsAre("panel: Connected", "panel: Transfer succeeded",
                                           "panel: Retrieval started", "panel: Disconnected",
                                           "failure: Stopped by the user"));
    EXPECT_TRUE(server.consumed()) << server.mismatch();
    stop->clear();

    // With UIDL and the first summaries in flight on a pipelining server.
    ScriptedServer pipelining({"S: +OK ready", "C: CAPA",        "S: +OK",     "S: PIPELINING",
                               "S: TOP",       "S: UIDL",        "S: .",       "C: USER player",
                               "S: +OK",       "C: PASS secret", "S: +OK",     "C: STAT",
                               "S: +OK 2 300", "C: UIDL",        "C: TOP 1 0", "C: LIST 1",
                               "C: TOP 2 0",   "C: LIST 2",      "EVENT",      "C: QUIT",
                               "S: +OK",       "CLOSE"});
    // Here the stop comes with five commands unanswered: UIDL and a TOP and LIST for each of two
    // messages. QUIT has to go out behind them without waiting for their replies.
    pipelining.onEvent = [&] { stop->request(); };
    Clients p;
    p.pop3.network.stop = stop;
    p.pop3.port = pipelining.port();
    p.run([&] { return p.pop3.connect(p.pop3Settings); }, [&] { return p.pop3.uniqueIds(); });
    // No "Retrieval started": the summaries were asked for ahead, and nobody has fetched one yet.
    EXPECT_THAT(p.ui.timeline, ElementsAre("panel: Connected", "panel: Disconnected",
                                           "failure: Stopped by the user"));
    EXPECT_TRUE(pipelining.consumed()) << pipelining.mismatch();
}

// A server that hung up in the middle of a line, noticed before the next read: the read
// fails at once instead of waiting out its time-out for more that cannot come.
TEST(MailConnection, ClosedInTheMiddleOfALineFailsAtOnce) {
    ScriptedServer server({"PART +OK cut sh", "CLOSE"});
    // Long enough that a read waiting for its time-out cannot be mistaken for a slow machine: the
    // check below allows half of it, 30 seconds.
    const int timeoutMs = 60000;
    const auto connection = waitForTask(
        openMailConnection(MailNetwork{}, "127.0.0.1", server.port(), timeoutMs, {{}, {}, {}}));
    // Set up before the event loop runs again, since the spy records only signals sent after it
    // was made.
    QSignalSpy closed(&connection->socket(), &QTcpSocket::disconnected);
    // Makes sure the hang-up is over before the read starts. From then on no further signal from
    // the socket can wake a waiting read, so it has to look at the connection's state itself.
    ASSERT_TRUE(closed.wait());
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(waitForTask(connection->readLine()), MailError);
    EXPECT_LT(clock.elapsed(), timeoutMs / 2); // a hang would last the whole time-out
}
