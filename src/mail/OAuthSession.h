#pragma once

#include "OAuthProviders.h"
#include "OAuthSignIn.h"

#include "platform/Notice.h"

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class MailStop;

// The access tokens of one run of the program. A send or check asks for the token of a
// user at a server: the one held while it has more than a minute left, else one refreshed
// with the stored refresh token, else one from a sign-in in the browser (a refresh token
// the provider refuses is forgotten and leads to a sign-in). New refresh tokens are stored
// at once (RefreshTokens); access tokens are held in memory only. A refresh token the store
// cannot keep serves the rest of the run from memory. Sends and checks at once that ask for
// one account's token share its fetch.
class OAuthSession {
public:
    struct Hooks {
        BrowserOpener openBrowser;
        // A sign-in in the browser is about to wait for the user (the text to show; what it
        // throws, such as MailStopped, ends the sign-in before the browser opens), and has
        // ended (an empty text). A task: it may wait until the user can answer.
        std::function<QCoro::Task<>(const std::string& text)> waiting;
        // The providers' table; the installed one and the user's file when unset.
        std::function<OAuthProviders()> providers;
        // A new refresh token could not be stored (the text says why): the sign-in serves
        // this run, and the next run signs in again. A task: it may show a box.
        std::function<QCoro::Task<>(const std::string& text)> notKept;
    };
    explicit OAuthSession(Hooks hooks);

    // renew: the server refused the token last given for this user and server, so the
    // held one is dropped and a fresh one fetched. The stop ends any wait of it (the
    // browser's, the token endpoint's, the keyring's) with MailStopped.
    QCoro::Task<std::string> accessToken(std::string host, std::string user,
                                         std::shared_ptr<MailStop> stop, bool renew);

    // Tokens with less than this left are refreshed before they are used.
    static constexpr int renewBeforeSeconds = 60;

private:
    struct Held {
        std::string accessToken;
        QDateTime expiresAt;
        std::string unkeptRefreshToken; // one the store refused, for this run only
    };
    QCoro::Task<OAuthTokens> fetch(const OAuthProvider& provider, const std::string& user,
                                   const std::string& account,
                                   const std::string& unkeptRefreshToken,
                                   const std::shared_ptr<MailStop>& stop);
    QCoro::Task<> keep(const OAuthProvider& provider, const std::string& user,
                       const std::string& account, const std::string& refreshToken, MailStop* stop);

    Hooks m_hooks;
    std::map<std::string, Held> m_held; // by account
    // The accounts whose tokens are being fetched: one fetch at a time for each, since a
    // provider may take a refresh token only once; the others wait for it (fetched).
    std::set<std::string> m_fetching;
    Notice m_fetched;
};
