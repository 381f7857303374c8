// With a desktop keyring, the OAuth2 refresh token is kept there, as a password would be,
// and no sealed file is written; a new run refreshes from it without the browser, and a
// refused one is taken out of the keyring.
#include "gamelist/Keyring.h"
#include "gamelist/RefreshTokens.h"
#include "mail/MailNetwork.h"
#include "mail/OAuthSession.h"
#include "support/PrivateKeyring.h"
#include "support/SignInServers.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

constexpr const char* player = "keyed@example.org";

} // namespace

TEST(SignInKeyring, TheRefreshTokenIsKeptInTheKeyring) {
    if (const std::string missing = SignInServers::unavailable(); !missing.empty())
        GTEST_SKIP() << missing;
    SignInServers& servers = SignInServers::instance();
    const TempDir tools;
    // The keyring's environment gave this process its configuration folder.
    const std::string config = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
    QFile file(QString::fromStdString(config + "/corvane/oauth2.json"));
    ASSERT_TRUE(waitForTask(Keyring::available()));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config + "/corvane")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(servers.providerFile("corvane-test")));
    file.close();

    const auto stop = std::make_shared<MailStop>();
    const std::string record = tools.file("browser-runs");
    SignInBrowser browser(player, record, stop);
    const auto run = [&] {
        return OAuthSession({[&](const QUrl& page) { return browser.open(page); }, {}, {}, {}});
    };
    const auto token = [&](OAuthSession& session) {
        return waitForTask(session.accessToken("127.0.0.1", player, stop, false));
    };
    const std::string account = RefreshTokens::accountOf(player, "Test provider");

    OAuthSession first = run();
    EXPECT_FALSE(token(first).empty());
    const std::string kept = PrivateKeyring::passwordOf(account);
    ASSERT_FALSE(kept.empty());
    EXPECT_THAT(servers.issuedTokens(), ::testing::Contains(kept)); // the token itself
    EXPECT_FALSE(QFile::exists(QString::fromStdString(RefreshTokens::sealedFile())));

    OAuthSession restarted = run();
    EXPECT_FALSE(token(restarted).empty());
    EXPECT_EQ(readFileBytes(record), "signed in\n");
    EXPECT_NE(PrivateKeyring::passwordOf(account), kept); // rotated, and the new one kept

    servers.revokeRefreshTokens();
    OAuthSession afterRevocation = run();
    EXPECT_FALSE(token(afterRevocation).empty());
    EXPECT_EQ(readFileBytes(record), "signed in\nsigned in\n");
    EXPECT_FALSE(PrivateKeyring::passwordOf(account).empty());
}

int registered = (::testing::AddGlobalTestEnvironment(new PrivateKeyring), 0);
