#include "OAuthSession.h"

#include "gamelist/RefreshTokens.h"

OAuthSession::OAuthSession(Hooks hooks) : m_hooks(std::move(hooks)) {
    if (!m_hooks.providers)
        m_hooks.providers = &OAuthProviders::installed;
}

std::string OAuthSession::accessToken(const std::string& host, const std::string& user,
                                      const std::shared_ptr<MailStop>& stop, bool renew) {
    const OAuthProviders providers = m_hooks.providers();
    const OAuthProvider& provider = providers.forHost(host);
    const std::string account = RefreshTokens::accountOf(user, provider.name);
    const auto held = m_held.find(account);
    if (held != m_held.end()) {
        const bool fresh =
            !held->second.expiresAt.isValid() ||
            QDateTime::currentDateTimeUtc().secsTo(held->second.expiresAt) > renewBeforeSeconds;
        if (!renew && fresh)
            return held->second.accessToken;
        m_held.erase(held);
    }
    const OAuthTokens tokens = fetch(provider, user, account, stop);
    if (!tokens.refreshToken.empty())
        RefreshTokens::write(account, tokens.refreshToken);
    m_held[account] = {tokens.accessToken, tokens.expiresAt};
    return tokens.accessToken;
}

OAuthTokens OAuthSession::fetch(const OAuthProvider& provider, const std::string& user,
                                const std::string& account, const std::shared_ptr<MailStop>& stop) {
    OAuthSignIn signIn(provider, stop);
    if (const auto stored = RefreshTokens::read(account)) {
        try {
            return signIn.refresh(*stored);
        } catch (const RefreshRefused&) {
            RefreshTokens::remove(account);
        }
    }
    if (m_hooks.waiting)
        m_hooks.waiting("Sign in at " + provider.name + " in the web browser (Escape cancels)");
    struct EndWaiting {
        const Hooks& hooks;
        ~EndWaiting() {
            if (hooks.waiting)
                hooks.waiting({});
        }
    } endWaiting{m_hooks};
    return signIn.authorize(m_hooks.openBrowser, user);
}
