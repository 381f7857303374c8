// The IMAP client and the IDLE watcher against dovecot's imapd and scripted servers.
#include "CheckFixture.h"
#include "gamelist/GameList.h"
#include "mail/FiledMessages.h"
#include "mail/ImapClient.h"
#include "mail/MailError.h"
#include "mail/MailboxWatcher.h"
#include "mail/Pop3Client.h"
#include "support/MailServers.h"
#include "support/RecordingReport.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using ::testing::HasSubstr;

namespace {

// The test servers' certificate is trusted while this lives.
struct TrustTestCertificate {
    TrustTestCertificate() {
        qputenv("CORVANE_CA_FILE",
                QByteArray::fromStdString(MailServers::instance().certificatePath()));
    }
    ~TrustTestCertificate() { qunsetenv("CORVANE_CA_FILE"); }
};

std::string resultMail(const std::string& subject, const std::string& attachment) {
    return "From: Host <host@example.org>\r\n"
           "To: player@example.org\r\n"
           "Subject: " +
           subject +
           "\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
           "\r\n"
           "--b1\r\n"
           "Content-Type: text/plain\r\n"
           "\r\n"
           "Your result\r\n"
           "--b1\r\n"
           "Content-Type: application/octet-stream; name=\"" +
           attachment +
           "\"\r\n"
           "Content-Disposition: attachment; filename=\"" +
           attachment +
           "\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n"
           "UkVTVUxU\r\n"
           "--b1--\r\n";
}

std::string plainMail(const std::string& subject) {
    return "From: Friend <friend@example.org>\r\nSubject: " + subject + "\r\n\r\nHello\r\n";
}

// A mailbox of its own for each test, on the shared dovecot, reached over imaps://.
struct Mailbox {
    TrustTestCertificate trust;
    MailServers& servers = MailServers::instance();
    std::string user;
    explicit Mailbox(const std::string& name) : user(name) {
        servers.addUser(user, "secret");
        servers.clearMailbox(user);
    }
    MailboxLogin settings(const std::string& folder = "") const {
        return {"imaps://127.0.0.1:" + std::to_string(servers.imapsPort()) +
                    (folder.empty() ? "" : "/" + folder),
                user, "secret", 5000};
    }
    // The flags of every mail in the folder, in order, as another program sees them ("" for
    // none).
    std::vector<std::string> flags(const std::string& folder = "INBOX") const {
        const std::string said =
            otherClient("for n in c.search(None, 'ALL')[1][0].split():\n"
                        "    flags = imaplib.ParseFlags(c.fetch(n, '(FLAGS)')[1][0])\n"
                        "    print(' '.join(f.decode() for f in flags) or '-')\n",
                        folder);
        std::vector<std::string> flags;
        for (const QString& line : QString::fromStdString(said).split('\n', Qt::SkipEmptyParts))
            flags.push_back(line == "-" ? "" : line.toStdString());
        return flags;
    }
    // Another mail program on the same mailbox, run by Python's imaplib, with the folder
    // selected; what it printed.
    std::string otherClient(const std::string& commands,
                            const std::string& folder = "INBOX") const {
        const std::string script = "import imaplib, ssl\n"
                                   "c = imaplib.IMAP4('127.0.0.1', " +
                                   std::to_string(servers.imapPort()) +
                                   ")\n"
                                   "c.starttls(ssl._create_unverified_context())\n"
                                   "c.login('" +
                                   user +
                                   "', 'secret')\n"
                                   "c.select('" +
                                   folder + "')\n" + commands + "c.logout()\n";
        QProcess python;
        python.start("/usr/bin/python3", {"-c", QString::fromStdString(script)});
        EXPECT_TRUE(python.waitForFinished(10000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return python.readAllStandardOutput().toStdString();
    }
};

template <typename T> std::string failureOf(QCoro::Task<T> task) {
    try {
        waitForTask(std::move(task));
    } catch (const MailError& e) {
        return e.what();
    }
    return "";
}

} // namespace

// One UID FETCH gives every mail's header and whether it has attachments; only a mail with
// one is downloaded, its attachment saved; the ids carry UIDVALIDITY and UID.
TEST(Imap, ReadsSummariesAndFetchesMails) {
    Mailbox box("imapreader");
    box.servers.addMessage(box.user, resultMail("Game 12 result", "player3.rst"));
    box.servers.addMessage(box.user, plainMail("Hi there"));
    ImapClient imap;
    bool connected = false;
    imap.onConnect = [&] { connected = true; };
    waitForTask(imap.connect(box.settings()));
    EXPECT_TRUE(connected);
    EXPECT_TRUE(imap.isSecured());
    EXPECT_TRUE(imap.offers("IDLE"));
    waitForTask(imap.readSummaries());
    ASSERT_EQ(imap.messageCount(), 2);
    EXPECT_EQ(waitForTask(imap.fetchSummary(1)).subject, " Game 12 result");
    EXPECT_EQ(waitForTask(imap.fetchSummary(1)).from, " Host <host@example.org>");
    EXPECT_EQ(waitForTask(imap.fetchSummary(2)).subject, " Hi there");
    EXPECT_GT(waitForTask(imap.fetchSummary(1)).bytes, 300);
    const std::map<int, std::string> ids = *waitForTask(imap.uniqueIds());
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.at(1), std::to_string(imap.uidValidity()) + ".1");
    EXPECT_EQ(ids.at(2), std::to_string(imap.uidValidity()) + ".2");

    TempDir folder;
    const MailMessage result = waitForTask(imap.fetchMessage(1, folder.path()));
    ASSERT_EQ(result.attachments, std::vector<std::string>{"player3.rst"});
    EXPECT_EQ(readFileBytes(folder.file("player3.rst")), "RESULT");
    const MailMessage plain = waitForTask(imap.fetchMessage(2, folder.path()));
    EXPECT_TRUE(plain.attachments.empty());
    EXPECT_EQ(plain.subject, " Hi there");
    waitForTask(imap.disconnect());
    EXPECT_FALSE(imap.isConnected());
    // Nothing was marked read by the fetches (BODY.PEEK[]), and the plain mail was never
    // downloaded at all.
    const std::string log = box.servers.dovecotLogOnceItHolds("imap(imapreader)");
    const size_t session = log.find("imap(imapreader)");
    EXPECT_THAT(log.substr(session, log.find('\n', session) - session), HasSubstr("body_count=1 "));
}

// A temporary folder that is full (a tmpfs of 1 MB over it) while a mail of 3 MB comes:
// the fetch fails as the check's failure, naming the file it could not write.
TEST(Imap, AFullTemporaryFolderFailsTheFetchNamingTheFile) {
    Mailbox box("imapfull"); // the servers start before the folder fills
    TempDir tmp;
    if (::mount("tmpfs", tmp.path().c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);
    const auto unmount = qScopeGuard([&] { ::umount2(tmp.path().c_str(), MNT_DETACH); });
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(tmp.path()));
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", oldTmp); });
    std::string mail = resultMail("Game 12 result", "player3.rst");
    mail.insert(mail.find("UkVTVUxU"), std::string(3 << 20, 'A').append("\r\n"));
    box.servers.addMessage(box.user, mail);
    ImapClient imap;
    waitForTask(imap.connect(box.settings()));
    waitForTask(imap.readSummaries());
    TempDir folder;
    try {
        waitForTask(imap.fetchMessage(1, folder.path()));
        ADD_FAILURE() << "the fetch passed";
    } catch (const MessageFault& e) {
        ADD_FAILURE() << "a full disk passed for the mail's own fault: " << e.what();
    } catch (const MailError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Cannot write the temporary file " + tmp.path() +
                                        "corvane-message-"));
        EXPECT_THAT(e.what(), HasSubstr(": No space left on device"));
    }
    waitForTask(imap.disconnect());
}

// Delete on success removes exactly the filed mail: another mail that another client
// marked \Deleted stays; a kept mail is marked \Seen.
TEST(Imap, DeletesOnlyTheFiledMail) {
    Mailbox box("imapdelete");
    box.servers.addMessage(box.user, resultMail("Game 12 result", "player3.rst"));
    box.servers.addMessage(box.user, plainMail("Marked elsewhere"));
    box.servers.addMessage(box.user, resultMail("Game 12 result again", "player3.rst"));
    box.otherClient("c.store('2', '+FLAGS', '\\\\Deleted')\n");
    ImapClient imap;
    waitForTask(imap.connect(box.settings()));
    waitForTask(imap.readSummaries());
    ASSERT_EQ(imap.messageCount(), 3);
    waitForTask(imap.deleteMessage(1));
    waitForTask(imap.keepFiled(3));
    waitForTask(imap.disconnect());
    EXPECT_EQ(box.servers.mailboxSize(box.user), 2);

    ImapClient again;
    waitForTask(again.connect(box.settings()));
    waitForTask(again.readSummaries());
    ASSERT_EQ(again.messageCount(), 2);
    EXPECT_EQ(waitForTask(again.fetchSummary(1)).subject, " Marked elsewhere");
    EXPECT_EQ(waitForTask(again.uniqueIds())->at(2), std::to_string(again.uidValidity()) + ".3");
    waitForTask(again.disconnect());
}

// imap:// secures the connection with STARTTLS before the login; a refused login, a
// missing folder and a folder with a non-ASCII name.
TEST(Imap, StartTlsLoginRefusalAndFolders) {
    Mailbox box("imapforms");
    box.otherClient("c.create('&AMQ-rger')\nc.create('Spiele.Ergebnisse')\n");
    ImapClient imap;
    MailboxLogin settings = box.settings();
    settings.server =
        "imap://127.0.0.1:" + std::to_string(box.servers.imapPort()) + "/Spiele.Ergebnisse";
    waitForTask(imap.connect(settings));
    EXPECT_TRUE(imap.isSecured());
    waitForTask(imap.disconnect());
    waitForTask(imap.connect(box.settings("%C3%84rger")));
    waitForTask(imap.disconnect());

    EXPECT_THAT(failureOf(imap.connect(box.settings("Missing"))), HasSubstr("NO "));
    settings = box.settings();
    settings.password = "wrong";
    bool asked = false;
    imap.onAuthenticationFailed = [&]() -> QCoro::Task<bool> {
        asked = true;
        co_return false;
    };
    const std::string refused = failureOf(imap.connect(settings));
    EXPECT_TRUE(asked);
    EXPECT_THAT(refused, HasSubstr("NO [AUTHENTICATIONFAILED]"));
    EXPECT_FALSE(imap.isConnected());
}

// IDLE ends when a mail arrives, and at its renewal time when none does.
TEST(Imap, IdleTellsOfNewMailAndRenews) {
    Mailbox box("imapidle");
    box.servers.addMessage(box.user, plainMail("Already here"));
    ImapClient imap;
    waitForTask(imap.connect(box.settings()));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(waitForTask(imap.idle(300)));
    EXPECT_GE(clock.elapsed(), 300);

    QTimer::singleShot(100, [&] {
        box.servers.addMessage(box.user, resultMail("Game 12 result", "player3.rst"));
    });
    clock.restart();
    EXPECT_TRUE(waitForTask(imap.idle(20000)));
    EXPECT_LT(clock.elapsed(), 5000);
    // The session goes on after IDLE.
    waitForTask(imap.readSummaries());
    EXPECT_EQ(imap.messageCount(), 2);
    waitForTask(imap.disconnect());
}

namespace {

std::vector<std::string> scriptedStart(const std::string& capabilities) {
    return {"S: * OK [CAPABILITY IMAP4rev1 STARTTLS] ready",
            "C: A0001 STARTTLS",
            "S: A0001 OK go",
            "TLS",
            "C: A0002 CAPABILITY",
            "S: * CAPABILITY IMAP4rev1 " + capabilities,
            "S: A0002 OK done",
            "C: A0003 LOGIN \"player\" \"secret\"",
            "S: A0003 OK [CAPABILITY IMAP4rev1 " + capabilities + "] in",
            "C: A0004 SELECT \"INBOX\"",
            "S: * 1 EXISTS",
            "S: * OK [UIDVALIDITY 7] ok",
            "S: A0004 OK [READ-WRITE] selected",
            "C: A0005 UID FETCH 1:* (UID RFC822.SIZE FLAGS BODYSTRUCTURE BODY.PEEK[HEADER])",
            "S: * 1 FETCH (UID 42 RFC822.SIZE 10 FLAGS () BODYSTRUCTURE ((\"text\" \"plain\" "
            "NIL NIL NIL \"7bit\" 1 1)(\"application\" \"octet-stream\" NIL NIL NIL \"base64\" "
            "4) \"mixed\") BODY[HEADER] {14}",
            "S: Subject: x",
            "S: ",
            "S: )",
            // A number the folder does not hold is no mail of it.
            "S: * 3000000000 FETCH (UID 9 FLAGS ())",
            "S: A0005 OK fetched"};
}

struct Scripted {
    TrustTestCertificate trust;
    ScriptedServer server;
    ImapClient imap;
    explicit Scripted(std::vector<std::string> script) : server(std::move(script)) {
        const MailServers& servers = MailServers::instance();
        server.useCertificate(servers.certificatePath(), servers.keyPath());
    }
    MailboxLogin settings(int timeout = 5000) const {
        return {"imap://127.0.0.1:" + std::to_string(server.port()), "player", "secret", timeout};
    }
    void open() {
        waitForTask(imap.connect(settings()));
        waitForTask(imap.readSummaries());
    }
};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// Without UIDPLUS a delete marks the mail \Seen and leaves it: no bare EXPUNGE ever.
TEST(Imap, WithoutUidPlusADeleteMarksSeen) {
    Scripted s(plus(scriptedStart("IDLE"),
                    {"C: A0006 UID STORE 42 +FLAGS.SILENT (\\Seen)", "S: A0006 OK stored",
                     "C: A0007 LOGOUT", "S: * BYE", "S: A0007 OK bye"}));
    s.open();
    EXPECT_EQ(s.imap.messageCount(), 1);
    EXPECT_EQ(waitForTask(s.imap.fetchSummary(1)).subject, " x");
    waitForTask(s.imap.deleteMessage(1));
    waitForTask(s.imap.disconnect());
    EXPECT_TRUE(s.server.consumed()) << s.server.mismatch();
}

// A mail's text larger than its declared size is that mail's fault, read to its end so the
// session goes on; a server without IDLE is told.
TEST(Imap, ALiteralLargerThanDeclaredSpoilsItsMailOnly) {
    Scripted s(plus(scriptedStart("UIDPLUS"),
                    {"C: A0006 UID FETCH 42 (UID BODY.PEEK[])", "S: * 1 FETCH (UID 42 BODY[] {20}",
                     "S: 0123456789abcdefgh", "S: )", "S: A0006 OK fetched", "C: A0007 LOGOUT",
                     "S: A0007 OK bye"}));
    s.open();
    TempDir folder;
    EXPECT_THAT(failureOf(s.imap.fetchMessage(1, folder.path())),
                HasSubstr("a mail of 20 bytes, larger than the 10 it declared"));
    EXPECT_TRUE(s.imap.isConnected());
    EXPECT_THAT(failureOf(s.imap.idle(100)), HasSubstr("does not offer IDLE"));
    waitForTask(s.imap.disconnect());
    EXPECT_TRUE(s.server.consumed()) << s.server.mismatch();
}

// A server that stalls in the middle of a literal times out; the connection is closed.
TEST(Imap, AStallMidLiteralTimesOut) {
    Scripted s(
        plus(scriptedStart("UIDPLUS"), {"C: A0006 UID FETCH 42 (UID BODY.PEEK[])",
                                        "S: * 1 FETCH (UID 42 BODY[] {10}", "PART 0123", "STALL"}));
    waitForTask(s.imap.connect(s.settings(300)));
    waitForTask(s.imap.readSummaries());
    TempDir folder;
    EXPECT_EQ(failureOf(s.imap.fetchMessage(1, folder.path())), "Timed out waiting for the server");
    EXPECT_FALSE(s.imap.isConnected());
}

// A server that does not offer STARTTLS gets no login.
TEST(Imap, NoStartTlsNoLogin) {
    Scripted s({"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A0001 LOGOUT", "S: A0001 OK bye"});
    EXPECT_THAT(failureOf(s.imap.connect(s.settings())),
                HasSubstr("does not offer STARTTLS, so nothing was sent"));
    EXPECT_TRUE(s.server.consumed()) << s.server.mismatch();
}

namespace {

// Runs the event loop until done holds, at most 5 s; whether it holds.
bool eventually(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// A watcher on one dovecot mailbox, with short pauses and renewals.
struct Watching {
    Mailbox box;
    MailboxWatcher watcher;
    QSignalSpy arrived{&watcher, &MailboxWatcher::mailArrived};
    QSignalSpy refused{&watcher, &MailboxWatcher::loginRefused};
    QSignalSpy changed{&watcher, &MailboxWatcher::idlingChanged};
    explicit Watching(const std::string& user) : box(user) {
        watcher.firstPauseMs = 100;
        watcher.longestPauseMs = 400;
    }
    void watch(const MailboxLogin& settings) { watcher.watch({{box.user, settings}}); }
    bool idles() const { return watcher.idling() == std::vector<std::string>{box.user}; }
    // Waits until the watcher idles (or not), at most 5 s.
    bool becomes(bool idling) {
        QElapsedTimer clock;
        clock.start();
        while (idles() != idling && clock.elapsed() < 5000)
            changed.wait(std::max(1, int(5000 - clock.elapsed())));
        return idles() == idling;
    }
};

} // namespace

// Each connection is told once (for what came before it); a mail delivered while the
// watcher idles is told within seconds; after the server was restarted under it, the
// watcher idles again, tells so, and tells of the next mail as well.
TEST(MailboxWatcher, TellsOfNewMailAndSurvivesARestart) {
    Watching w("watched");
    w.box.servers.addMessage(w.box.user, plainMail("Already here"));
    w.watch(w.box.settings());
    ASSERT_TRUE(w.becomes(true));
    EXPECT_EQ(w.arrived.size(), 1);
    w.arrived.clear();
    QElapsedTimer clock;
    clock.start();
    w.box.servers.addMessage(w.box.user, resultMail("Game 12 result", "player3.rst"));
    ASSERT_TRUE(w.arrived.wait(5000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(w.arrived.takeFirst().at(0).toString(), QString("watched"));

    w.box.servers.restartDovecot();
    ASSERT_TRUE(w.becomes(false));
    ASSERT_TRUE(w.becomes(true));
    EXPECT_EQ(w.arrived.size(), 1);
    w.arrived.clear();
    w.box.servers.addMessage(w.box.user, resultMail("Game 12 next result", "player3.rst"));
    ASSERT_TRUE(w.arrived.wait(5000));
    EXPECT_TRUE(w.refused.isEmpty());

    // No longer named: the connection is closed.
    w.watcher.watch({});
    EXPECT_TRUE(w.becomes(false));
}

// A refused login is told once and not tried again; a suspend or network change opens
// every other connection anew at once.
TEST(MailboxWatcher, ALoginRefusalIsToldOnceAndReconnectIsImmediate) {
    Watching w("watchrefused");
    MailboxLogin wrong = w.box.settings();
    wrong.password = "wrong";
    w.watch(wrong);
    ASSERT_TRUE(w.refused.wait(5000));
    EXPECT_THAT(w.refused.first().at(1).toString().toStdString(), HasSubstr("NO "));
    w.watcher.reconnectAll();
    w.watch(wrong); // the same settings: still refused, not tried again
    EXPECT_FALSE(w.refused.wait(500));
    EXPECT_EQ(w.refused.size(), 1);

    w.watch(w.box.settings()); // the password mended
    ASSERT_TRUE(w.becomes(true));
    w.watcher.reconnectAll();
    ASSERT_TRUE(w.becomes(false));
    ASSERT_TRUE(w.becomes(true));
}

// IDLE is renewed (DONE, IDLE again) on time; a server without IDLE is left to the
// interval with a LOGOUT.
TEST(MailboxWatcher, RenewsIdleAndLeavesAServerWithoutIt) {
    std::vector<std::string> script = scriptedStart("IDLE");
    script.resize(13); // up to the SELECT's reply
    script.insert(script.end(), {"C: A0005 IDLE", "S: + idling", "C: DONE", "S: A0005 OK renewed",
                                 "C: A0006 IDLE", "S: + idling", "S: * 2 EXISTS", "C: DONE",
                                 "S: A0006 OK done", "C: A0007 IDLE", "S: + idling", "STALL"});
    Scripted s(script);
    MailboxWatcher watcher;
    watcher.renewMs = 200;
    QSignalSpy arrived(&watcher, &MailboxWatcher::mailArrived);
    watcher.watch({{"scripted", s.settings()}});
    EXPECT_TRUE(eventually([&] { return s.server.consumed(); })) << s.server.mismatch();
    ASSERT_EQ(arrived.size(), 2); // the connection, the EXISTS
    EXPECT_EQ(arrived.last().at(0).toString(), QString("scripted"));
    watcher.watch({});

    std::vector<std::string> noIdle = scriptedStart("UIDPLUS");
    noIdle.resize(13);
    noIdle.insert(noIdle.end(), {"C: A0005 LOGOUT", "S: A0005 OK bye", "CLOSE"});
    Scripted without(noIdle);
    MailboxWatcher left;
    QSignalSpy changed(&left, &MailboxWatcher::idlingChanged);
    left.watch({{"without", without.settings()}});
    EXPECT_TRUE(eventually([&] { return without.server.consumed(); })) << without.server.mismatch();
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(left.idling().empty());
}

namespace {

// A check of one game reading an IMAP mailbox, with the filed memory kept in a file.
struct ImapCheck {
    Mailbox& box;
    GameList list;
    Pop3Client pop3;
    ImapClient imap;
    RecordingReport ui;
    RecordingResults results;
    TempDir folder;
    FiledMessages filed{folder.path()};

    ImapCheck(Mailbox& mailbox, const std::string& imapFolder) : box(mailbox) {
        const std::int32_t slot = list.appendEntry("/games/12/player3.trn");
        list.keepNewEntry();
        GameEntry& entry = list.entries[size_t(slot)];
        entry = GameEntry{};
        entry.turnFile = "/games/12/player3.trn";
        entry.game = "Game 12";
        entry.resultFolder = folder.path();
        entry.pop3Server = box.settings(imapFolder).server;
        entry.pop3User = box.user;
        entry.password = "secret";
        entry.subjectFilter = "game 12";
        // Each result is counted and its mail deleted as the entry asks.
        results.onExtract = [this](CheckRun& run) {
            ++run.resultCount;
            return deleteOnSuccess;
        };
    }
    void run() {
        ui = RecordingReport();
        results.calls.clear();
        waitForTask(CheckCommand(ui, list, pop3, results, &filed, &imap).run());
    }
    bool logged(const std::string& text) const {
        const std::vector<std::string> texts = ui.texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    bool deleteOnSuccess = false;
};

} // namespace

// The check of an IMAP mailbox: the same log lines as for POP3; a filed mail that stays is
// marked read and passed over at the next check, until the folder's UIDVALIDITY changes;
// Delete on success removes exactly the filed mail, not one another client marked \Deleted.
TEST(ImapCheck, FilesOnceMarksReadAndDeletesOnlyTheFiledMail) {
    Mailbox box("imapcheck");
    box.otherClient("c.create('Games')\n");
    box.servers.addMessage(box.user, resultMail("Game 12 result", "player3.rst"), "Games");
    box.servers.addMessage(box.user, plainMail("Game 12 chat"), "Games");
    ImapCheck check(box, "Games");
    check.run();
    EXPECT_TRUE(check.logged(" Checking mail account " + box.settings("Games").server))
        << ::testing::PrintToString(check.ui.texts());
    EXPECT_TRUE(check.logged("  Found 2 messages"));
    EXPECT_TRUE(check.logged("  #1 From  Host <host@example.org> subject  Game 12 result"));
    EXPECT_TRUE(check.logged("    1 attachments found"));
    EXPECT_TRUE(check.logged("    0 attachments found")); // known without a download
    EXPECT_TRUE(check.logged("scan completed for Game 12"));
    ASSERT_EQ(check.results.calls.size(), 1u);
    EXPECT_EQ(check.results.calls[0].files.at("player3.rst"), "RESULT");
    EXPECT_EQ(box.flags("Games"), (std::vector<std::string>{"\\Seen", ""}));

    check.run();
    EXPECT_TRUE(check.logged("  #1 was filed by an earlier check, not downloaded again"));
    EXPECT_TRUE(check.results.calls.empty());

    // A folder made anew (its mails back in it) has a new UIDVALIDITY: nothing is
    // remembered of it, and the result is filed again; Delete on success takes exactly
    // that mail, not the one another program marked \Deleted.
    box.otherClient("c.delete('Games')\nc.create('Games')\n");
    box.servers.addMessage(box.user, resultMail("Game 12 result", "player3.rst"), "Games");
    box.servers.addMessage(box.user, plainMail("Marked elsewhere"), "Games");
    box.otherClient("c.store('2', '+FLAGS', '\\\\Deleted')\n", "Games");
    check.deleteOnSuccess = true;
    check.run();
    ASSERT_EQ(check.results.calls.size(), 1u);
    EXPECT_EQ(box.flags("Games"), (std::vector<std::string>{"\\Deleted"}));
}

// The mails the plan will download go out together with the first one asked for, each by a
// command of its own, sent before any answer: one round trip for all. The server may answer
// them in any order; each text goes to the mail its UID names.
TEST(Imap, PlannedDownloadsGoOutTogether) {
    const std::string structure = "BODYSTRUCTURE ((\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1)"
                                  "(\"application\" \"octet-stream\" NIL NIL NIL \"base64\" 4) "
                                  "\"mixed\")";
    std::vector<std::string> script = scriptedStart("UIDPLUS");
    script.resize(13);
    script[10] = "S: * 2 EXISTS";
    const auto text = [](const std::string& name) { return resultMail("Game 12 result", name); };
    const std::string size = std::to_string(text("a.rst").size());
    script.insert(script.end(),
                  {"C: A0005 UID FETCH 1:* (UID RFC822.SIZE FLAGS BODYSTRUCTURE "
                   "BODY.PEEK[HEADER])",
                   "S: * 1 FETCH (UID 42 RFC822.SIZE " + size + " FLAGS () " + structure +
                       " BODY[HEADER] {2}",
                   "S: ", "S: )",
                   "S: * 2 FETCH (UID 43 RFC822.SIZE " + size + " FLAGS () " + structure +
                       " BODY[HEADER] {2}",
                   "S: ", "S: )", "S: A0005 OK fetched", "C: A0006 UID FETCH 42 (UID BODY.PEEK[])",
                   "C: A0007 UID FETCH 43 (UID BODY.PEEK[])"});
    // The later mail's text first, as a server running both fetches at once may send it.
    for (const auto& [uid, name] : {std::pair{"43", "b.rst"}, std::pair{"42", "a.rst"}}) {
        script.push_back(std::string("S: * 1 FETCH (UID ") + uid + " BODY[] {" + size + "}");
        const std::string mail = text(name);
        for (size_t at = 0; at < mail.size(); at = mail.find("\r\n", at) + 2)
            script.push_back("S: " + mail.substr(at, mail.find("\r\n", at) - at));
        script.push_back("S: )");
    }
    script.insert(script.end(),
                  {"S: A0006 OK", "S: A0007 OK", "C: A0008 LOGOUT", "S: A0008 OK bye"});
    Scripted s(script);
    s.open();
    s.imap.plan({[](int, const MessageSummary&) { return true; }, {}});
    TempDir folder;
    EXPECT_EQ(waitForTask(s.imap.fetchMessage(1, folder.path())).attachments,
              std::vector<std::string>{"a.rst"});
    EXPECT_EQ(waitForTask(s.imap.fetchMessage(2, folder.path())).attachments, // already here
              std::vector<std::string>{"b.rst"});
    waitForTask(s.imap.disconnect());
    EXPECT_TRUE(s.server.consumed()) << s.server.mismatch();
}

// A server without UIDPLUS cannot remove one mail alone: a filed mail it keeps is passed over
// at the next check as kept, not said to be deleted, and nothing more is asked of it.
TEST(ImapCheck, WithoutUidPlusAFiledMailIsPassedOverAsKept) {
    std::vector<std::string> script = scriptedStart("IDLE");
    script.insert(script.end(), {"C: A0006 LOGOUT", "S: A0006 OK bye"});
    Scripted s(script);
    GameList list;
    list.appendEntry("/games/12/player3.trn");
    list.keepNewEntry();
    TempDir folder;
    GameEntry& entry = list.entries[0];
    entry = GameEntry{};
    entry.turnFile = "/games/12/player3.trn";
    entry.game = "Game 12";
    entry.resultFolder = folder.path();
    entry.pop3Server = s.settings().server;
    entry.pop3User = "player";
    entry.password = "secret";
    entry.deleteOnSuccess = true;
    FiledMessages filed(folder.path());
    filed.remember("player@127.0.0.1:" + std::to_string(s.server.port()) + "/INBOX", folder.path(),
                   "7.42", {FiledMessages::identityOf({"Subject: x"}), true});
    Pop3Client pop3;
    ImapClient imap;
    RecordingReport ui;
    RecordingResults results;
    waitForTask(CheckCommand(ui, list, pop3, results, &filed, &imap).run());
    const std::vector<std::string> texts = ui.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "  #1 was filed by an earlier check, not downloaded again"),
              texts.end())
        << ::testing::PrintToString(texts);
    EXPECT_TRUE(results.calls.empty());
    EXPECT_TRUE(s.server.consumed()) << s.server.mismatch();
}
