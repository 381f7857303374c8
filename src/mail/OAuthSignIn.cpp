/*
 * Gets OAuth2 tokens from a provider, through a sign-in in the browser or with a refresh token.
 * Both ways set up a Qt flow of their own and hand it to one shared wait, which starts it and
 * turns its signals, the network replies, the time limit and the user's stop into a single
 * outcome. Success is read from the flow as tokens; a failure leaves as an exception. The flow,
 * the network and the outcome live in the caller's frame and must outlast that wait.
 */
#include "OAuthSignIn.h"

#include "LoopbackRedirect.h"
#include "MailConnection.h"
#include "MailNetwork.h"

#include "platform/MailStop.h"
#include "platform/Wakeup.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthOobReplyHandler>
#include <QRandomGenerator>

#include <optional>

namespace {

constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// How a flow ended: granted, or the failure to report.
struct Outcome {
    bool granted = false;
    std::optional<MailError> failure;
    bool refused = false;              // the token endpoint said invalid_grant
    bool authorizationRefused = false; // the browser's answer was an error
};

// The token endpoint's error reply ({"error": ..., "error_description": ...}) as one
// sentence; its body is peeked before the reply handler reads it.
void noteTokenEndpointError(QNetworkReply* reply, const std::string& provider, Outcome& outcome) {
    if (reply->error() == QNetworkReply::NoError || outcome.failure)
        return;
    // A body that is no JSON object yields an empty error, and the network's own error text is
    // reported instead. With the error invalid_grant and the description "Token revoked" the text
    // ends in "was refused: invalid_grant (Token revoked)", and refused is set, which awaitFlow()
    // turns into RefreshRefused.
    const QJsonObject body = QJsonDocument::fromJson(reply->peek(reply->bytesAvailable())).object();
    const std::string error = oneLine(body.value("error").toString().toStdString());
    const std::string description =
        oneLine(body.value("error_description").toString().toStdString());
    if (error.empty()) {
        outcome.failure = MailError("The sign-in at " + provider +
                                    " failed: " + reply->errorString().toStdString());
        return;
    }
    outcome.refused = error == "invalid_grant";
    std::string text = "The sign-in at " + provider + " was refused: " + error;
    if (!description.empty())
        text += " (" + description + ")";
    if (error == "invalid_client")
        text += "; check the client id set for " + provider;
    outcome.failure = MailError(text);
}

// The network of the token endpoint: its TLS trusts what the mail connections trust
// (CORVANE_CA_FILE too).
class TrustingNetworkAccess : public QNetworkAccessManager {
public:
    TrustingNetworkAccess() : m_trusted(trustedCertificates()) {}

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* data) override {
        if (!m_trusted)
            return QNetworkAccessManager::createRequest(operation, request, data);
        // The request is const, so a copy carries the changed configuration. The list set here
        // replaces Qt's default certificates rather than adding to them.
        QNetworkRequest trusting = request;
        QSslConfiguration config = trusting.sslConfiguration();
        config.setCaCertificates(*m_trusted);
        trusting.setSslConfiguration(config);
        return QNetworkAccessManager::createRequest(operation, trusting, data);
    }

private:
    std::optional<QList<QSslCertificate>> m_trusted;
};

OAuthTokens tokensOf(const QOAuth2AuthorizationCodeFlow& flow) {
    return {flow.token().toStdString(), flow.refreshToken().toStdString(), flow.expirationAt()};
}

} // namespace

Pkce Pkce::make() {
    // The 32 bytes come from the system's generator; base64 turns these 256 bits into 43
    // characters once the padding sign is dropped. That is the shortest verifier PKCE allows, so
    // fewer bytes would make it invalid.
    QByteArray random(32, '\0');
    QRandomGenerator::system()->generate(random.begin(), random.end());
    const QByteArray verifier = random.toBase64(base64Url);
    return {verifier, challengeOf(verifier)};
}

QByteArray Pkce::challengeOf(const QByteArray& verifier) {
    // The hash is taken of the verifier's text, not of the random bytes behind it, because that
    // text is what the token endpoint receives and hashes.
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(base64Url);
}

OAuthSignIn::OAuthSignIn(OAuthProvider provider, std::shared_ptr<MailStop> stop)
    : m_provider(std::move(provider)), m_stop(std::move(stop)) {}

namespace {

// Runs a flow until it is granted or fails, the time is up or the user stops it.
QCoro::Task<> awaitFlow(QOAuth2AuthorizationCodeFlow& flow, QNetworkAccessManager& network,
                        Outcome& outcome, std::string provider, int timeOutMs, MailStop* stop,
                        std::function<void()> start, std::string timeOutText) {
    Wakeup wakeup;
    // The lambdas below refer to this frame. context is destroyed before wakeup, which cuts the
    // connections while what they use still exists; flow and network live on in the caller and
    // could signal later.
    QObject context; // the flow's reports end with this wait
    QObject::connect(&flow, &QAbstractOAuth::granted, &context, [&] {
        outcome.granted = true;
        wakeup.wake();
    });
    QObject::connect(
        &flow, &QAbstractOAuth2::error, &context,
        [&](const QString& error, const QString& description) {
            // This must come before failure is set: an error signalled after a token endpoint
            // failure was noted is not taken for a refusal in the browser.
            outcome.authorizationRefused = !outcome.failure;
            if (!outcome.failure)
                outcome.failure = MailError(
                    "The sign-in at " + provider + " was refused: " + oneLine(error.toStdString()) +
                    (description.isEmpty() ? std::string()
                                           : " (" + oneLine(description.toStdString()) + ")"));
            wakeup.wake();
        });
    QObject::connect(&network, &QNetworkAccessManager::finished, &context,
                     [&](QNetworkReply* reply) {
                         noteTokenEndpointError(reply, provider, outcome);
                         // A good reply wakes nobody, since the flow has yet to read the tokens
                         // from it and then signals granted.
                         if (outcome.failure)
                             wakeup.wake();
                     });
    wakeup.after(timeOutMs);
    StopWatch watch(stop, wakeup);
    if (!watch.stopped())
        start();
    // start() can record a failure without a wake, as when no browser opens, and the test before
    // the first wait catches it.
    while (!outcome.granted && !outcome.failure && !watch.stopped() && !wakeup.timedOut())
        co_await wakeup;
    // The order decides between events that coincide: a stop wins even over a grant, and a
    // recorded failure wins over the time limit.
    if (watch.stopped())
        throw MailStopped();
    if (outcome.failure) {
        if (outcome.refused)
            throw RefreshRefused(outcome.failure->what());
        throw *outcome.failure;
    }
    if (!outcome.granted || flow.token().isEmpty())
        throw MailError(timeOutText);
}

} // namespace

QCoro::Task<OAuthTokens> OAuthSignIn::authorize(BrowserOpener openBrowser, std::string loginHint,
                                                std::function<Pkce()> makePkce) {
    // The redirect comes to this machine's loopback address only, and is taken only with
    // the flow's state. The handler outlives the flow that uses it.
    QOAuth2AuthorizationCodeFlow* flowSeen = nullptr;
    // redirect is built first so that it is destroyed last, yet it needs the state of a flow that
    // does not exist yet. The pointer bridges this, and the state reads as empty until it is set.
    LoopbackRedirect redirect(QString::fromStdString(m_provider.name),
                              [&flowSeen] { return flowSeen ? flowSeen->state() : QString(); });
    TrustingNetworkAccess network;
    QOAuth2AuthorizationCodeFlow flow;
    flowSeen = &flow;
    flow.setNetworkAccessManager(&network);
    flow.setAuthorizationUrl(m_provider.authorizationEndpoint);
    flow.setAccessTokenUrl(m_provider.tokenEndpoint);
    flow.setClientIdentifier(QString::fromStdString(m_provider.clientId));
    if (!m_provider.clientSecret.empty())
        flow.setClientIdentifierSharedKey(QString::fromStdString(m_provider.clientSecret));
    flow.setScope(QString::fromStdString(m_provider.scope()));

    if (!redirect.isListening())
        throw MailError("The sign-in at " + m_provider.name +
                        " cannot start: no port on 127.0.0.1 is free for the browser's answer");
    flow.setReplyHandler(&redirect);

    // One pair must serve both stages: the challenge travels through the browser, and the verifier
    // goes later to the token endpoint, which hashes it and compares the two.
    const Pkce pkce = makePkce();
    flow.setModifyParametersFunction([&](QAbstractOAuth::Stage stage,
                                         QMultiMap<QString, QVariant>* parameters) {
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
            parameters->insert(QStringLiteral("code_challenge"), pkce.challenge);
            parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            if (!loginHint.empty())
                parameters->insert(QStringLiteral("login_hint"), QString::fromStdString(loginHint));
        } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
            parameters->insert(QStringLiteral("code_verifier"), pkce.verifier);
        }
    });

    Outcome outcome;
    QObject::connect(&flow, &QAbstractOAuth::authorizeWithBrowser, [&](const QUrl& url) {
        if (!openBrowser || !openBrowser(url))
            outcome.failure =
                MailError("No web browser could open the sign-in page of " + m_provider.name);
    });
    const std::function<void()> start = [&] { flow.grant(); };
    std::exception_ptr failure;
    try {
        co_await awaitFlow(flow, network, outcome, m_provider.name, browserTimeOutMs, m_stop.get(),
                           start,
                           "The sign-in at " + m_provider.name + " did not finish within " +
                               std::to_string(browserTimeOutMs / 60000) + " minutes");
    } catch (...) {
        failure = std::current_exception();
    }
    // The browser learns how it ended.
    redirect.answer(!failure                       ? LoopbackRedirect::Outcome::SignedIn
                    : outcome.authorizationRefused ? LoopbackRedirect::Outcome::Refused
                                                   : LoopbackRedirect::Outcome::Failed);
    if (failure)
        std::rethrow_exception(failure);
    co_return tokensOf(flow);
}

QCoro::Task<OAuthTokens> OAuthSignIn::refresh(std::string refreshToken) {
    // No browser takes part in a refresh, so this handler listens on no port and only reads the
    // token endpoint's reply.
    QOAuthOobReplyHandler replies;
    TrustingNetworkAccess network;
    QOAuth2AuthorizationCodeFlow flow;
    flow.setNetworkAccessManager(&network);
    flow.setAccessTokenUrl(m_provider.tokenEndpoint);
    flow.setClientIdentifier(QString::fromStdString(m_provider.clientId));
    if (!m_provider.clientSecret.empty())
        flow.setClientIdentifierSharedKey(QString::fromStdString(m_provider.clientSecret));
    flow.setReplyHandler(&replies);
    flow.setRefreshToken(QString::fromStdString(refreshToken));
    Outcome outcome;
    const std::function<void()> start = [&] { flow.refreshAccessToken(); };
    co_await awaitFlow(flow, network, outcome, m_provider.name, requestTimeOutMs, m_stop.get(),
                       start,
                       "The token endpoint of " + m_provider.name + " did not answer within " +
                           std::to_string(requestTimeOutMs / 1000) + " seconds");
    OAuthTokens tokens = tokensOf(flow);
    // The flow still reports the token set above when the reply brings none. If R1 was sent and R1
    // is left, the result is empty and accessToken() writes nothing to the keyring; a new R2 is
    // passed on to keep().
    if (tokens.refreshToken == refreshToken)
        tokens.refreshToken.clear(); // not rotated: the stored one stays
    co_return tokens;
}
