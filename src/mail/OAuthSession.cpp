/*
 * Supplies access tokens from memory, from a refresh token or from a browser sign-in, in that
 * order. accessToken() settles the account key and drops a held token that is stale or was
 * refused, fetch() obtains a new set, and keep() stores a new refresh token. A refresh token the
 * keyring would not take stays in m_held and passes from one entry to the next, so that later
 * refreshes can still use it.
 */
#include "OAuthSession.h"

#include "gamelist/Keyring.h"
#include "gamelist/RefreshTokens.h"

OAuthSession::OAuthSession(Hooks hooks) : m_hooks(std::move(hooks)) {
    if (!m_hooks.providers)
        m_hooks.providers = &OAuthProviders::installed;
}

std::string OAuthSession::accessToken(const std::string& host, const std::string& user,
                                      const std::shared_ptr<MailStop>& stop, bool renew) {
    // The table is fetched on each call. This local copy must stay alive because provider refers
    // into it.
    const OAuthProviders providers = m_hooks.providers();
    const OAuthProvider& provider = providers.forHost(host);
    const std::string account = RefreshTokens::accountOf(user, provider.name);
    std::string unkept;
    const auto held = m_held.find(account);
    if (held != m_held.end()) {
        // A token without an expiry time counts as fresh and is used until renew is set. Otherwise
        // 61 seconds left is fresh and 60 is not.
        const bool fresh =
            !held->second.expiresAt.isValid() ||
            QDateTime::currentDateTimeUtc().secsTo(held->second.expiresAt) > renewBeforeSeconds;
        if (!renew && fresh)
            return held->second.accessToken;
        // Copied out first, as erase() destroys the entry that holds it.
        unkept = held->second.unkeptRefreshToken;
        m_held.erase(held);
    }
    const OAuthTokens tokens = fetch(provider, user, account, unkept, stop);
    Held& now = m_held[account] = {tokens.accessToken, tokens.expiresAt, unkept};
    // An empty refresh token means there is nothing new to store, and the unkept one carried over
    // above stays in place.
    if (!tokens.refreshToken.empty())
        keep(provider, user, account, tokens.refreshToken, now);
    return tokens.accessToken;
}

// The access token is held before the refresh token is stored, so a store that refuses
// costs no second sign-in in this run; the user is told once.
void OAuthSession::keep(const OAuthProvider& provider, const std::string& user,
                        const std::string& account, const std::string& refreshToken, Held& held) {
    // Read before the write changes it: a token carried over from an earlier refusal means the
    // user has already had the notice.
    const bool toldBefore = !held.unkeptRefreshToken.empty();
    try {
        RefreshTokens::write(account, refreshToken);
        held.unkeptRefreshToken.clear();
    } catch (const KeyringError& e) {
        held.unkeptRefreshToken = refreshToken;
        if (m_hooks.notKept && !toldBefore)
            m_hooks.notKept("The sign-in of " + user + " at " + provider.name +
                            " cannot be kept for the next run, which will ask for it again in "
                            "the web browser: " +
                            e.what());
    }
}

OAuthTokens OAuthSession::fetch(const OAuthProvider& provider, const std::string& user,
                                const std::string& account, const std::string& unkeptRefreshToken,
                                const std::shared_ptr<MailStop>& stop) {
    OAuthSignIn signIn(provider, stop);
    // The unkept token goes first because the store never took it and can hold only an older one.
    const std::optional<std::string> stored =
        unkeptRefreshToken.empty() ? RefreshTokens::read(account) : unkeptRefreshToken;
    if (stored) {
        try {
            return signIn.refresh(*stored);
        } catch (const RefreshRefused&) {
            // Only a token that came from the store is removed there. Other errors, such as a
            // timeout or a stop, pass through and leave the stored token alone.
            if (unkeptRefreshToken.empty())
                RefreshTokens::remove(account);
        }
    }
    if (m_hooks.waiting)
        m_hooks.waiting("Sign in at " + provider.name + " in the web browser (Escape cancels)");
    // Declared after the waiting hook has returned, so a hook that throws gets no closing call.
    // From here on the empty text is sent whether authorize() returns or throws.
    struct EndWaiting {
        const Hooks& hooks;
        ~EndWaiting() {
            if (hooks.waiting)
                hooks.waiting({});
        }
    } endWaiting{m_hooks};
    return signIn.authorize(m_hooks.openBrowser, user);
}
