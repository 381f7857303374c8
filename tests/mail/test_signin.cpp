// The OAuth2 sign-in against a real OpenID provider on 127.0.0.1: the browser step (played
// by the stand-in browser), the stored refresh token, its refresh and its revocation.
#include "WiredClients.h"
#include "gamelist/RefreshTokens.h"
#include "mail/ImapClient.h"
#include "mail/MailNetwork.h"
#include "mail/OAuthSession.h"
#include "mail/OAuthSignIn.h"
#include "mail/SendCommand.h"
#include "support/MailServers.h"
#include "support/ScriptedServer.h"
#include "support/SignInServers.h"
#include "support/StandInOpener.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrlQuery>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

constexpr const char* player = "player@example.org";

std::string port(int number) {
    return std::to_string(number);
}

// A user's configuration folder of its own (the providers file, the key file, the sealed
// tokens) and a record of the stand-in browser's runs.
class SignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = SignInServers::unavailable(); !missing.empty())
            GTEST_SKIP() << missing;
        m_grantsBefore = servers().grants().size();
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_config.path()));
        useClient("corvane-test");
    }
    void TearDown() override {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("CORVANE_CA_FILE");
    }

    static SignInServers& servers() { return SignInServers::instance(); }
    void useClient(const std::string& clientId) {
        m_config.write("corvane/oauth2.json", servers().providerFile(clientId));
    }

    // A run of the program: its own session, its browser the stand-in.
    OAuthSession session() {
        return OAuthSession({[this](const QUrl& page) { return m_browser.open(page); },
                             [this](const std::string& text) { return record(m_waiting, text); },
                             {},
                             [this](const std::string& text) { return record(m_notKept, text); }});
    }
    static QCoro::Task<> record(std::vector<std::string>& texts, std::string text) {
        texts.push_back(std::move(text));
        co_return;
    }
    std::string token(OAuthSession& run, bool renew = false) {
        return waitForTask(run.accessToken("127.0.0.1", player, m_stop, renew));
    }
    // Both clients, their tokens from the run given, the test certificate trusted.
    void wire(WiredClients& clients, OAuthSession& run) {
        qputenv("CORVANE_CA_FILE",
                QByteArray::fromStdString(MailServers::instance().certificatePath()));
        clients.smtp.accessTokens = clients.pop3.accessTokens =
            [&run, this](const std::string& host, const std::string& user, bool renew) {
                return run.accessToken(host, user, m_stop, renew);
            };
    }
    void send(WiredClients& clients, const std::string& server) {
        const std::string turn = m_config.write("player3.trn", "turn");
        clients.run([&] {
            return sendOneMail(clients.smtp, server, "player-pc",
                               {"host@example.org", player, "Game 12 turn", {"turn"}, turn});
        });
    }
    void check(WiredClients& clients, const std::string& server) {
        clients.run(countMessages(clients, server));
    }
    static QCoro::Task<> countMessages(WiredClients& clients, std::string server) {
        const Pop3Settings settings{server, "", "", 5000};
        co_await clients.pop3.connect(settings);
        clients.ui.timeline.push_back("messages: " + std::to_string(clients.pop3.messageCount()));
        co_await clients.pop3.disconnect();
    }
    std::string browserRuns() {
        m_browser.finishRuns();
        return readFileBytes(m_record);
    }
    std::vector<std::string> grantsSinceStart() const {
        auto all = servers().grants();
        return {all.begin() + long(m_grantsBefore), all.end()};
    }
    static std::string storedToken() {
        return waitForTask(RefreshTokens::read(RefreshTokens::accountOf(player, "Test provider")))
            .value_or("");
    }

    TempDir m_config;
    const std::string m_record = m_config.file("browser-runs");
    std::shared_ptr<MailStop> m_stop = std::make_shared<MailStop>();
    SignInBrowser m_browser{player, m_record, m_stop};
    std::vector<std::string> m_waiting;
    std::vector<std::string> m_notKept;
    size_t m_grantsBefore = 0;
};

} // namespace

TEST_F(SignInTest, FirstSignInThenTheHeldTokenThenTheStoredRefreshTokenAfterARestart) {
    OAuthSession first = session();
    const std::string access = token(first);
    EXPECT_FALSE(access.empty());
    EXPECT_EQ(browserRuns(), "signed in\n");
    EXPECT_EQ(m_waiting.size(), 2u);
    EXPECT_EQ(m_waiting.front(), "Sign in at Test provider in the web browser (Escape cancels)");
    EXPECT_EQ(m_waiting.back(), "");
    // Sealed with the key file: the token itself is nowhere in the file.
    const std::string stored = storedToken();
    ASSERT_FALSE(stored.empty());
    const std::string sealed = readFileBytes(RefreshTokens::sealedFile());
    EXPECT_EQ(sealed.find(stored), std::string::npos);
    EXPECT_NE(sealed.find("OAuth2 player@example.org at Test provider"), std::string::npos);
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther;
    EXPECT_FALSE(QFile::permissions(QString::fromStdString(RefreshTokens::sealedFile())) & others);

    // The provider's list of what it issued holds both tokens as the program got them.
    EXPECT_THAT(servers().issuedTokens(), ::testing::IsSupersetOf({access, stored}));

    // An hour-long token is held for the next logins.
    EXPECT_EQ(token(first), access);
    EXPECT_EQ(token(first), access);
    EXPECT_EQ(grantsSinceStart(), std::vector<std::string>{"authorization_code"});

    // A new run refreshes with the stored token, without the browser; the provider rotates
    // refresh tokens, and the new one is stored.
    OAuthSession restarted = session();
    EXPECT_NE(token(restarted), access);
    EXPECT_EQ(browserRuns(), "signed in\n");
    EXPECT_EQ(grantsSinceStart(),
              (std::vector<std::string>{"authorization_code", "refresh_token"}));
    EXPECT_NE(storedToken(), stored);
}

TEST_F(SignInTest, ATokenAboutToExpireIsRefreshedBeforeUse) {
    useClient("corvane-brief"); // ten-second access tokens
    OAuthSession run = session();
    const std::string first = token(run);
    const std::string second = token(run);
    EXPECT_NE(second, first);
    EXPECT_EQ(browserRuns(), "signed in\n");
    EXPECT_EQ(grantsSinceStart(),
              (std::vector<std::string>{"authorization_code", "refresh_token"}));
}

TEST_F(SignInTest, ARenewedTokenIsFetchedAfterTheServerRefusedTheHeldOne) {
    OAuthSession run = session();
    const std::string first = token(run);
    servers().expireAccessTokens();
    EXPECT_NE(token(run, true), first);
    EXPECT_EQ(browserRuns(), "signed in\n");
}

TEST_F(SignInTest, ARevokedRefreshTokenStartsANewSignIn) {
    {
        OAuthSession first = session();
        token(first);
    }
    servers().revokeRefreshTokens();
    const std::string revoked = storedToken();
    OAuthSession restarted = session();
    EXPECT_FALSE(token(restarted).empty());
    EXPECT_EQ(browserRuns(), "signed in\nsigned in\n");
    EXPECT_NE(storedToken(), revoked);
}

// A store that cannot keep the refresh token (here a folder stands where the sealed file
// goes) does not lose the sign-in: the run goes on with the token in memory, refreshing
// without the browser, and says once that the next run will sign in again.
TEST_F(SignInTest, ARefreshTokenTheStoreRefusesServesTheRun) {
    useClient("corvane-brief"); // ten-second access tokens: each use after the first refreshes
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(RefreshTokens::sealedFile())));
    OAuthSession run = session();
    const std::string first = token(run);
    EXPECT_FALSE(first.empty());
    EXPECT_NE(token(run), first);
    EXPECT_NE(token(run, true), first);
    EXPECT_EQ(browserRuns(), "signed in\n");
    EXPECT_EQ(grantsSinceStart(),
              (std::vector<std::string>{"authorization_code", "refresh_token", "refresh_token"}));
    ASSERT_EQ(m_notKept.size(), 1u);
    EXPECT_NE(m_notKept[0].find("The sign-in of player@example.org at Test provider cannot be "
                                "kept for the next run, which will ask for it again in the web "
                                "browser: Cannot write "),
              std::string::npos)
        << m_notKept[0];
    for (const std::string& issued : servers().issuedTokens())
        EXPECT_EQ(m_notKept[0].find(issued), std::string::npos);

    OAuthSession restarted = session();
    EXPECT_FALSE(token(restarted).empty());
    EXPECT_EQ(browserRuns(), "signed in\nsigned in\n");
}

TEST_F(SignInTest, AWrongClientIdIsRefusedByTheProvider) {
    // At the token endpoint: a stored refresh token under a client id the provider does not
    // know.
    {
        OAuthSession first = session();
        token(first);
    }
    useClient("no-such-client");
    OAuthSession restarted = session();
    try {
        token(restarted);
        ADD_FAILURE() << "a refresh under an unknown client id passed";
    } catch (const MailError& e) {
        EXPECT_NE(std::string(e.what()).find("The sign-in at Test provider was refused: "
                                             "invalid_client"),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("check the client id set for Test provider"),
                  std::string::npos)
            << e.what();
    }
    // In the browser the provider shows its error page and never comes back; the user
    // cancels the wait (here the stand-in browser does, once it has the error page).
    waitForTask(RefreshTokens::remove(RefreshTokens::accountOf(player, "Test provider")));
    OAuthSession cancelled = session();
    EXPECT_THROW(token(cancelled), MailStopped);
    EXPECT_NE(browserRuns().find("signed in\nerror 400 "), std::string::npos) << browserRuns();
    EXPECT_NE(browserRuns().find("invalid_client"), std::string::npos) << browserRuns();
}

TEST_F(SignInTest, APkceVerifierThatDoesNotMatchIsRefused) {
    const std::string account = RefreshTokens::accountOf(player, "Test provider");
    const OAuthProvider provider = OAuthProviders::installed().forHost("127.0.0.1");
    OAuthSignIn signIn(provider, m_stop);
    const auto mismatched = [] {
        return Pkce{Pkce::make().verifier, Pkce::challengeOf(Pkce::make().verifier)};
    };
    try {
        waitForTask(signIn.authorize([this](const QUrl& page) { return m_browser.open(page); },
                                     player, mismatched));
        ADD_FAILURE() << "a code was exchanged with the wrong verifier";
    } catch (const MailError& e) {
        // The same exchange passes with the matching verifier in the other tests.
        EXPECT_NE(std::string(e.what()).find("The sign-in at Test provider was refused: "
                                             "invalid_grant"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(browserRuns(), "signed in\n");
    EXPECT_FALSE(waitForTask(RefreshTokens::read(account)));
}

namespace {

// The loopback redirect and state that a browser's page of the sign-in carries.
struct RedirectOf {
    std::string redirect;
    std::string state;
    explicit RedirectOf(const QUrl& page) {
        const QUrlQuery query(page);
        redirect = query.queryItemValue("redirect_uri", QUrl::FullyDecoded).toStdString();
        state = query.queryItemValue("state", QUrl::FullyDecoded).toStdString();
    }
};

// A second local user of the machine, made for the test (as root); empty when it cannot be.
std::string otherLocalUser() {
    const QString name = QStringLiteral("corvane-other");
    if (QProcess::execute("id", {"-u", name}) != 0 &&
        QProcess::execute("useradd", {"--system", "--no-create-home", name}) != 0)
        return {};
    return name.toStdString();
}

// curl runs the requests in turn (as `user`, when given), writing each answer's status and
// page into the output.
std::unique_ptr<QProcess> requests(const std::vector<std::string>& urls,
                                   const std::string& user = {}) {
    QStringList arguments;
    if (!user.empty())
        arguments << "--reuid=" + QString::fromStdString(user)
                  << "--regid=" + QString::fromStdString(user) << "--clear-groups";
    arguments << "/bin/sh"
              << "-c"
              << "for u in \"$@\"; do curl -s -w ' %{http_code}\n' \"$u\"; done"
              << "sh";
    for (const std::string& url : urls)
        arguments << QString::fromStdString(url);
    auto run = std::make_unique<QProcess>();
    run->start(user.empty() ? "/usr/bin/env" : "/usr/bin/setpriv", arguments);
    return run;
}

std::string outputOf(QProcess& run) {
    QTest::qWaitFor([&] { return run.state() == QProcess::NotRunning; }, 10000);
    return run.readAllStandardOutput().toStdString();
}

} // namespace

// Another user of the machine sees the redirect's port and answers it first: with an error
// and no state, a forged code under a wrong state, another path, the right state alone.
// Each gets 400 and changes nothing; the player's own sign-in then goes through.
TEST_F(SignInTest, OtherAnswersToTheRedirectGet400AndChangeNothing) {
    const std::string other = otherLocalUser();
    if (other.empty())
        GTEST_SKIP() << "no second local user can be made (the test runs as root for it)";
    std::unique_ptr<QProcess> injected;
    const auto opener = [&](const QUrl& page) {
        const RedirectOf answer(page);
        injected =
            requests({answer.redirect + "?error=access_denied&error_description=Your%20"
                                        "account%20is%20locked.%20Call%20us",
                      answer.redirect + "?code=forged&state=wrong", answer.redirect + "favicon.ico",
                      answer.redirect + "?state=" + answer.state},
                     other);
        QObject::connect(injected.get(), &QProcess::finished,
                         [this, page] { m_browser.open(page); });
        return true;
    };
    OAuthSignIn signIn(OAuthProviders::installed().forHost("127.0.0.1"), m_stop);
    const OAuthTokens tokens = waitForTask(signIn.authorize(opener, player));
    EXPECT_FALSE(tokens.accessToken.empty());
    const std::string answers = outputOf(*injected);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), '\n'), 4) << answers;
    EXPECT_EQ(answers.find(" 200"), std::string::npos) << answers;
    EXPECT_NE(answers.find("This is no answer Corvane waits for."), std::string::npos) << answers;
    EXPECT_EQ(browserRuns(), "signed in\n");
}

// The provider sends the browser back with the refusal of the consent: the browser gets a
// page that says so, the sign-in ends with the provider's words, and the redirect takes no
// second answer.
TEST_F(SignInTest, ARefusedConsentGetsAPageAndEndsTheSignIn) {
    std::unique_ptr<QProcess> browser;
    const auto opener = [&](const QUrl& page) {
        const RedirectOf answer(page);
        browser = requests({answer.redirect +
                            "?error=access_denied&error_description=The%20"
                            "user%20said%20no&state=" +
                            answer.state});
        return true;
    };
    OAuthSignIn signIn(OAuthProviders::installed().forHost("127.0.0.1"), m_stop);
    try {
        waitForTask(signIn.authorize(opener, player));
        ADD_FAILURE() << "a refused sign-in passed";
    } catch (const MailError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The sign-in at Test provider was refused: access_denied (The user said no)");
    }
    const std::string page = outputOf(*browser);
    EXPECT_NE(page.find("The sign-in at Test provider was refused."), std::string::npos) << page;
    EXPECT_TRUE(page.ends_with(" 200\n")) << page;
}

// The token endpoint behind TLS with a certificate of the user's own authority, named in
// CORVANE_CA_FILE: trusted as the mail servers are; without it the refresh fails.
TEST_F(SignInTest, TheTokenEndpointTrustsTheCaFile) {
    MailServers& mail = MailServers::instance();
    const auto refreshAt = [&](bool trusted) {
        ScriptedServer endpoint(
            {"TLS", "DROP", "S: HTTP/1.1 200 OK", "S: Content-Type: application/json",
             "S: Content-Length: 52", "S: Connection: close", "S: ",
             "PART {\"access_token\":\"fresh\",\"token_type\":\"Bearer\",\"x\":1}", "STALL"});
        endpoint.useCertificate(mail.certificatePath(), mail.keyPath());
        OAuthProvider provider = OAuthProviders::installed().forHost("127.0.0.1");
        provider.tokenEndpoint =
            QUrl(QStringLiteral("https://localhost:%1/token").arg(endpoint.port()));
        OAuthSignIn signIn(provider, m_stop);
        signIn.requestTimeOutMs = 5000;
        if (trusted)
            qputenv("CORVANE_CA_FILE", QByteArray::fromStdString(mail.certificatePath()));
        return waitForTask(signIn.refresh("refresh-1")).accessToken;
    };
    EXPECT_THROW(refreshAt(false), MailError) << "the system's store alone knows no such CA";
    EXPECT_EQ(refreshAt(true), "fresh");
}

// A send and a check through both mechanisms, on STARTTLS/STLS and on TLS from the first
// byte: one sign-in in the browser serves them all.
TEST_F(SignInTest, SendAndCheckSignInWithEitherMechanism) {
    MailServers& mail = MailServers::instance();
    mail.addUser(player, "unused password");
    mail.clearMailbox(player);
    mail.addMessage(player, "From: host@example.org\nSubject: result\n\nbody\n");
    OAuthSession run = session();
    WiredClients clients;
    wire(clients, run);
    const std::string as = "player%40example.org;auth=";
    const struct {
        std::string server;
        const char* auth;
    } sends[] = {
        {"smtp://" + as + "xoauth2@127.0.0.1:" + port(mail.smtpStartTlsPort()), "AUTH XOAUTH2 "},
        {"smtps://" + as + "oauthbearer@127.0.0.1:" + port(mail.smtpsPort()), "AUTH OAUTHBEARER "},
    };
    for (const auto& k : sends) {
        mail.clearReceived();
        send(clients, k.server);
        ASSERT_EQ(mail.received().size(), 1u) << k.server;
        EXPECT_EQ(mail.received()[0].authUser, player) << k.server;
        EXPECT_TRUE(mail.received()[0].tls) << k.server;
        EXPECT_NE(mail.smtpTranscript().find(k.auth), std::string::npos) << k.server;
    }
    for (const std::string& server :
         {"pop3s://" + as + "oauthbearer@127.0.0.1:" + port(mail.pop3sPort()),
          "pop3://" + as + "xoauth2@localhost:" + port(mail.pop3Port())})
        check(clients, server);
    EXPECT_EQ(std::count(clients.ui.timeline.begin(), clients.ui.timeline.end(), "messages: 1"), 2)
        << ::testing::PrintToString(clients.ui.timeline);
    EXPECT_EQ(browserRuns(), "signed in\n");
}

// An IMAP mailbox signs in with AUTHENTICATE and the initial response in the command
// (SASL-IR), by either mechanism, through dovecot's oauth2 password database.
TEST_F(SignInTest, ImapSignsInWithEitherMechanism) {
    MailServers& mail = MailServers::instance();
    mail.addUser(player, "unused password");
    mail.clearMailbox(player);
    mail.addMessage(player, "From: host@example.org\nSubject: result\n\nbody\n");
    OAuthSession run = session();
    WiredClients clients;
    wire(clients, run);
    ImapClient imap;
    imap.accessTokens = clients.pop3.accessTokens;
    const std::string as = "player%40example.org;auth=";
    for (const std::string& server :
         {"imaps://" + as + "xoauth2@127.0.0.1:" + port(mail.imapsPort()),
          "imap://" + as + "oauthbearer@localhost:" + port(mail.imapPort())}) {
        waitForTask(imap.connect({server, "", "", 5000}));
        EXPECT_TRUE(imap.offers("SASL-IR")) << server;
        waitForTask(imap.readSummaries());
        EXPECT_EQ(imap.messageCount(), 1) << server;
        waitForTask(imap.disconnect());
    }
    EXPECT_EQ(browserRuns(), "signed in\n");
}

// A server that refuses the held token gets one renewed token; one that refuses that too
// fails the login with its decoded error, and nothing is sent.
TEST_F(SignInTest, ARefusedTokenIsRenewedOnceThenTheRefusalIsDecoded) {
    MailServers& mail = MailServers::instance();
    mail.addUser(player, "unused password");
    mail.clearMailbox(player);
    mail.addMessage(player, "From: host@example.org\nSubject: result\n\nbody\n");
    OAuthSession run = session();
    WiredClients clients;
    wire(clients, run);
    const std::string smtp =
        "smtps://player%40example.org;auth=xoauth2@127.0.0.1:" + port(mail.smtpsPort());
    const std::string pop3 =
        "pop3s://player%40example.org;auth=xoauth2@127.0.0.1:" + port(mail.pop3sPort());
    send(clients, smtp); // signed in, the token held
    servers().expireAccessTokens();
    mail.clearReceived();
    send(clients, smtp);
    check(clients, pop3);
    EXPECT_EQ(mail.received().size(), 1u) << ::testing::PrintToString(clients.ui.timeline);
    EXPECT_THAT(clients.ui.timeline, ::testing::Contains("messages: 1"));
    EXPECT_EQ(browserRuns(), "signed in\n");
    EXPECT_EQ(grantsSinceStart(),
              (std::vector<std::string>{"authorization_code", "refresh_token"}));

    // The stand-in browser signs in as the player, so the servers refuse every token for
    // another user the field names.
    mail.clearReceived();
    clients.ui.timeline.clear();
    const std::string other = "other%40example.org;auth=oauthbearer@127.0.0.1:";
    send(clients, "smtps://" + other + port(mail.smtpsPort()));
    check(clients, "pop3s://" + other + port(mail.pop3sPort()));
    EXPECT_TRUE(mail.received().empty());
    ASSERT_EQ(clients.ui.timeline.size(), 2u);
    EXPECT_NE(clients.ui.timeline[0].find(
                  "failure: Authentication failed: the server refused the access token "
                  "(invalid_token, it asks for the scope \"smtp\"): 535 5.7.8"),
              std::string::npos)
        << clients.ui.timeline[0];
    EXPECT_NE(clients.ui.timeline[1].find("failure: Authentication failed: the server refused "
                                          "the access token ("),
              std::string::npos)
        << clients.ui.timeline[1];
    // The first token and one renewed token, no more.
    const std::string transcript = mail.smtpTranscript();
    size_t tries = 0;
    for (size_t at = transcript.find("AUTH OAUTHBEARER"); at != std::string::npos;
         at = transcript.find("AUTH OAUTHBEARER", at + 1))
        ++tries;
    EXPECT_EQ(tries, 2u) << transcript;
}

// A field whose server offers no TLS never gets the token: the STARTTLS refusal comes
// before any AUTH.
TEST_F(SignInTest, APlainConnectionIsRefusedBeforeAnyTokenIsSent) {
    MailServers& mail = MailServers::instance();
    OAuthSession run = session();
    WiredClients clients;
    wire(clients, run);
    mail.clearReceived();
    send(clients, "smtp://player%40example.org;auth=xoauth2@127.0.0.1:" + port(mail.smtpPort()));
    EXPECT_EQ(clients.ui.timeline.back(),
              "failure: 127.0.0.1 does not offer STARTTLS, so nothing was sent");
    EXPECT_EQ(mail.smtpTranscript().find("AUTH"), std::string::npos) << mail.smtpTranscript();

    // A POP3 server that offers the mechanism but no STLS (dovecot here always offers it).
    ScriptedServer pop3({"S: +OK ready", "C: CAPA", "S: +OK", "S: SASL XOAUTH2", "S: USER", "S: .",
                         "C: QUIT", "S: +OK bye"});
    check(clients, "pop3://player%40example.org;auth=xoauth2@127.0.0.1:" + port(pop3.port()));
    EXPECT_EQ(clients.ui.timeline.back(),
              "failure: 127.0.0.1 does not offer STLS, so nothing was sent");
    EXPECT_TRUE(pop3.consumed()) << pop3.mismatch();
}
