#pragma once

#include "TempDir.h"

#include <QProcessEnvironment>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

class MailStop;
class QProcess;

// The sign-in's servers on 127.0.0.1, started once per test binary on first use: a real
// OpenID provider (node with the oidc-provider package, tests/support/oidc) and the mail
// servers (MailServers) with their token logins switched on: dovecot's oauth2 password
// database and the SMTP sink's XOAUTH2/OAUTHBEARER, both checking tokens by introspection
// at that provider. Call it before anything else uses MailServers.
//
// The provider's clients: "corvane-test" (hour-long access tokens) and "corvane-brief"
// (ten seconds). Its login form takes any user name and password.
class SignInServers {
public:
    static SignInServers& instance();
    // Why the provider cannot run here (the build could not install its npm packages), or
    // empty. A sign-in test skips with this text.
    static std::string unavailable();
    ~SignInServers();

    QUrl issuer() const;
    // What the program's user file (oauth2.json) says to use this provider for the hosts
    // 127.0.0.1 and localhost under the given client id.
    std::string providerFile(const std::string& clientId) const;

    // Every access token issued so far stops being valid / every refresh token is revoked.
    void expireAccessTokens() const;
    void revokeRefreshTokens() const;
    // The grant types the token endpoint granted so far ("authorization_code",
    // "refresh_token"), in order.
    std::vector<std::string> grants() const;
    // Every access and refresh token issued so far, as the program received them.
    std::vector<std::string> issuedTokens() const;

private:
    SignInServers();
    std::string request(const char* verb, const std::string& path) const;
    std::vector<std::string> listed(const char* path, const char* key) const;

    std::unique_ptr<QProcess> m_provider;
    int m_port = 0;
};

// The stand-in for the desktop's web browser: a PATH whose xdg-open signs in as `user`
// through the provider's forms and follows the redirect back to the program. Each run
// appends a line to `record` ("signed in", or "error ..." with the provider's page).
QProcessEnvironment pathWithSignInBrowser(const TempDir& folder, const std::string& user,
                                          const std::string& record);
// The same browser started straight from a test that runs the sign-in in its own process.
// A run that ends on the provider's error page stops the waiting sign-in through `stop`, as
// the user would cancel it.
class SignInBrowser {
public:
    SignInBrowser(std::string user, std::string record, std::shared_ptr<MailStop> stop);
    ~SignInBrowser();
    bool open(const QUrl& page);
    // Waits until every run has ended: the program answers the browser only once the
    // sign-in has ended, so its record comes after.
    void finishRuns();

private:
    std::string m_user;
    std::string m_record;
    std::shared_ptr<MailStop> m_stop;
    std::vector<std::unique_ptr<QProcess>> m_runs;
};
