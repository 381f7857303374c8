/*
 * Hands out the access token of an account, reaching for the provider only when the one in memory
 * will not do. A request waits until no other fetch of that account runs, then tries the held
 * token, the refresh token and the browser in turn. A new refresh token goes to the keyring, or
 * stays in memory when the keyring refuses it. Requests share the held tokens and the set of
 * running fetches without a lock, so the object belongs to one event loop.
 */
#include "OAuthSession.h"

#include "gamelist/Keyring.h"
#include "gamelist/RefreshTokens.h"
#include "platform/MailStop.h"
#include "platform/Wakeup.h"

#include <QScopeGuard>

#include <exception>

namespace {

// A keyring wait the user stopped ends the sign-in as any stopped mail wait does.
[[noreturn]] void rethrowKeyringFailure(MailStop* stop) {
    // The bare throw below passes on the exception in hand, so this must be called from within a
    // catch block; elsewhere it would end the program.
    if (stop && stop->requested())
        throw MailStopped();
    throw;
}

} // namespace

OAuthSession::OAuthSession(Hooks hooks) : m_hooks(std::move(hooks)) {
    if (!m_hooks.providers)
        m_hooks.providers = &OAuthProviders::installed;
}

QCoro::Task<std::string> OAuthSession::accessToken(std::string host, std::string user,
                                                   std::shared_ptr<MailStop> stop, bool renew) {
    const OAuthProviders providers = m_hooks.providers();
    // provider points into the local table, which this coroutine's frame keeps alive across the
    // waits below. An unknown host throws here, before the account is marked as being fetched.
    const OAuthProvider& provider = providers.forHost(host);
    const std::string account = RefreshTokens::accountOf(user, provider.name);
    {
        Wakeup wakeup;
        const StopWatch watch(stop.get(), wakeup);
        wakeup.on(&m_fetched, &Notice::given);
        // A loop, since one notice can wake several waiters and the first to run may begin a fetch
        // of its own. No wait lies between leaving it and the insert below, so two requests cannot
        // both pass.
        while (m_fetching.count(account)) {
            if (watch.stopped())
                throw MailStopped();
            co_await wakeup;
        }
    }
    std::string unkept;
    const auto held = m_held.find(account);
    if (held != m_held.end()) {
        // With 61 seconds left the token is used, with 60 it is renewed. One without a known
        // expiry is used until a caller asks to renew.
        const bool fresh =
            !held->second.expiresAt.isValid() ||
            QDateTime::currentDateTimeUtc().secsTo(held->second.expiresAt) > renewBeforeSeconds;
        // A copy: QCoro moves from a plain lvalue given to co_return.
        if (!renew && fresh)
            co_return std::string(held->second.accessToken);
        unkept = held->second.unkeptRefreshToken;
        m_held.erase(held);
    }
    m_fetching.insert(account);
    const auto fetched = qScopeGuard([this, account] {
        m_fetching.erase(account);
        m_fetched.give();
    });
    const OAuthTokens tokens = co_await fetch(provider, user, account, unkept, stop);
    // The unkept refresh token is carried over: when the provider sends no new one, it still
    // serves the next refresh.
    m_held[account] = {tokens.accessToken, tokens.expiresAt, unkept};
    if (!tokens.refreshToken.empty())
        co_await keep(provider, user, account, tokens.refreshToken, stop.get());
    co_return tokens.accessToken;
}

// The access token is held before the refresh token is stored, so a store that refuses
// costs no second sign-in in this run; the user is told once. The held entry is looked up
// again after the store's wait.
QCoro::Task<> OAuthSession::keep(const OAuthProvider& provider, const std::string& user,
                                 const std::string& account, const std::string& refreshToken,
                                 MailStop* stop) {
    const bool toldBefore = !m_held[account].unkeptRefreshToken.empty();
    std::optional<std::string> refusal;
    const KeyringWait wait{stop, {}, {}};
    try {
        co_await RefreshTokens::write(account, refreshToken, wait);
    } catch (const KeyringError& e) {
        // Only the text is kept here, since C++ allows no co_await in a catch block and the hook
        // that reports it is a task.
        refusal = e.what();
    }
    Held& held = m_held[account];
    if (!refusal) {
        held.unkeptRefreshToken.clear();
        co_return;
    }
    held.unkeptRefreshToken = refreshToken;
    if (stop && stop->requested())
        throw MailStopped();
    if (m_hooks.notKept && !toldBefore)
        co_await m_hooks.notKept("The sign-in of " + user + " at " + provider.name +
                                 " cannot be kept for the next run, which will ask for it again "
                                 "in the web browser: " +
                                 *refusal);
}

QCoro::Task<OAuthTokens> OAuthSession::fetch(const OAuthProvider& provider, const std::string& user,
                                             const std::string& account,
                                             const std::string& unkeptRefreshToken,
                                             const std::shared_ptr<MailStop>& stop) {
    OAuthSignIn signIn(provider, stop);
    const KeyringWait wait{stop.get(), {}, {}};
    std::optional<std::string> stored = unkeptRefreshToken;
    if (unkeptRefreshToken.empty()) {
        try {
            stored = co_await RefreshTokens::read(account, wait);
        } catch (const KeyringError&) {
            rethrowKeyringFailure(stop.get());
        }
    }
    if (stored) {
        try {
            // Only a refusal leads on to the browser. A timeout or network error leaves this
            // function, and the stored token stays for the next try.
            co_return co_await signIn.refresh(*stored);
        } catch (const RefreshRefused&) {
        }
        if (unkeptRefreshToken.empty()) {
            try {
                co_await RefreshTokens::remove(account, wait);
            } catch (const KeyringError&) {
                rethrowKeyringFailure(stop.get());
            }
        }
    }
    if (m_hooks.waiting)
        co_await m_hooks.waiting("Sign in at " + provider.name +
                                 " in the web browser (Escape cancels)");
    // The end of the wait is told however the sign-in ended.
    std::exception_ptr failure;
    OAuthTokens tokens;
    try {
        tokens = co_await signIn.authorize(m_hooks.openBrowser, user);
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_hooks.waiting)
        co_await m_hooks.waiting(std::string());
    if (failure)
        std::rethrow_exception(failure);
    co_return tokens;
}
