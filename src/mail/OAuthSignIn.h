#pragma once

#include "MailError.h"
#include "OAuthProviders.h"

#include <QByteArray>
#include <QDateTime>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>

class MailStop;

// The tokens a provider granted.
struct OAuthTokens {
    std::string accessToken;
    std::string refreshToken; // may be empty when a refresh keeps the old one
    QDateTime expiresAt;      // invalid when the provider gave no lifetime
};

// The provider refused a refresh token (revoked, expired, issued to another client): only
// a new sign-in in the browser can help.
class RefreshRefused : public MailError {
public:
    using MailError::MailError;
};

// The PKCE pair of one sign-in (RFC 7636, S256): the verifier stays here, the challenge
// goes with the browser's request.
struct Pkce {
    QByteArray verifier;
    QByteArray challenge;
    static Pkce make();
    static QByteArray challengeOf(const QByteArray& verifier);
};

// Opens a page in the desktop's web browser; false when nothing could open it.
using BrowserOpener = std::function<bool(const QUrl&)>;

// One provider's side of the sign-in, through QtNetworkAuth: the authorization-code flow
// for installed programs (RFC 8252) with PKCE, the code received on a loopback redirect
// (http://127.0.0.1:PORT/), and the refresh of an access token. Each call is a task that
// waits on the event loop; a requested MailStop ends the wait (MailStopped). Failures are
// MailErrors naming the provider and what it said; no token reaches a message.
class OAuthSignIn {
public:
    OAuthSignIn(OAuthProvider provider, std::shared_ptr<MailStop> stop);

    // The browser step: opens the provider's page and waits for the redirect, then
    // exchanges the code for tokens. loginHint (the account) preselects the account where
    // the provider supports it.
    QCoro::Task<OAuthTokens> authorize(BrowserOpener openBrowser, std::string loginHint,
                                       std::function<Pkce()> makePkce = Pkce::make);
    // A new access token for a refresh token; RefreshRefused when the provider refuses it.
    QCoro::Task<OAuthTokens> refresh(std::string refreshToken);

    // How long the browser step may stay open, and a token request may take.
    int browserTimeOutMs = 10 * 60 * 1000;
    int requestTimeOutMs = 60 * 1000;

private:
    OAuthProvider m_provider;
    std::shared_ptr<MailStop> m_stop;
};
