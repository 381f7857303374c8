/*
 * Builds the texts of an OAuth2 token sign-in and runs the exchange through a send function
 * supplied by the caller, so the protocol's own framing stays with the client. TokenSignIn::run is
 * in control: it encodes the token with initialResponse, reads a refusal with decodeErrorChallenge
 * and fetches a replacement through accessTokenFrom. The caller supplies the first token, and
 * nothing is kept between runs.
 */
#include "Sasl.h"

#include "MailConnection.h"
#include "MailError.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The authzid of the GS2 header: "," and "=" are escaped (RFC 5801).
std::string gs2Name(const std::string& user) {
    std::string escaped;
    // Done in one pass, so the "=" of an inserted escape is not escaped again: "a=b,c" becomes
    // "a=3Db=2Cc".
    for (char c : user)
        escaped += c == ',' ? "=2C" : c == '=' ? "=3D" : std::string(1, c);
    return escaped;
}

std::string base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

} // namespace

const char* mechanismName(TokenMechanism mechanism) {
    return mechanism == TokenMechanism::XOAuth2 ? "XOAUTH2" : "OAUTHBEARER";
}

std::string initialResponse(TokenMechanism mechanism, const std::string& user,
                            const std::string& accessToken, const std::string& host, int port) {
    // Ends with its own ^A, and both formats add another, so user ann with token T gives
    // user=ann^Aauth=Bearer T^A^A. Keep the ^A in a separate literal from "auth": in "\x01auth"
    // the "a" would be read as part of the hex escape.
    const std::string bearer = "auth=Bearer " + accessToken + "\x01";
    if (mechanism == TokenMechanism::XOAuth2)
        return base64("user=" + user + "\x01" + bearer + "\x01");
    // Only this format escapes the user, because commas separate the parts of its header.
    return base64("n,a=" + gs2Name(user) + ",\x01host=" + host +
                  "\x01port=" + std::to_string(port) + "\x01" + bearer + "\x01");
}

std::string errorChallengeAnswer(TokenMechanism mechanism) {
    // The encoded ^A is "AQ==".
    return mechanism == TokenMechanism::XOAuth2 ? std::string() : base64("\x01");
}

// A token with too small a scope stays too small when it is renewed.
bool TokenRefusal::tokenRejected() const {
    // A refusal that carries no status counts as a rejected token, so it still gets the one
    // renewal.
    return status != "insufficient_scope" && status != "403";
}

TokenRefusal decodeErrorChallenge(const std::string& base64Challenge) {
    // Text that is not valid JSON yields an empty object, and so ends in the general description
    // below.
    const QByteArray json = QByteArray::fromBase64(QByteArray::fromStdString(base64Challenge));
    const QJsonObject error = QJsonDocument::fromJson(json).object();
    TokenRefusal refusal;
    refusal.status = oneLine(error.value("status").toString().toStdString());
    if (refusal.status.empty()) {
        refusal.description = "the server refused the access token";
        return refusal;
    }
    // Status 401 with scope mail reads: the server refused the access token (401, it asks for the
    // scope "mail").
    refusal.description = "the server refused the access token (" + refusal.status;
    const std::string scope = oneLine(error.value("scope").toString().toStdString());
    if (!scope.empty())
        refusal.description += ", it asks for the scope \"" + scope + "\"";
    refusal.description += ")";
    return refusal;
}

QCoro::Task<std::string> accessTokenFrom(const AccessTokenSource& source, const std::string& host,
                                         const std::string& user, bool renew) {
    std::string token;
    // Calling an unset std::function would throw std::bad_function_call; skipping it leads to the
    // MailError below instead.
    if (source)
        token = co_await source(host, user, renew);
    if (token.empty())
        throw MailError("No OAuth2 sign-in is available for " + user + " at " + host);
    co_return token;
}

QCoro::Task<>
TokenSignIn::run(std::string firstToken,
                 std::function<QCoro::Task<SaslReply>(const std::string& line)> send) const {
    const std::string command = std::string(this->command) + " " + mechanismName(mechanism);
    std::string token = std::move(firstToken);
    // Makes two rounds at most, since a refusal with renewed set throws.
    for (bool renewed = false;; renewed = true) {
        const std::string response = initialResponse(mechanism, user, token, host, port);
        token.clear();
        SaslReply reply;
        // Counts the space and the two octets of the line end: with maxLine 512 and "AUTH XOAUTH2"
        // (12), a response of up to 497 fits.
        if (maxLine == 0 || command.size() + 1 + response.size() + 2 <= maxLine) {
            reply = co_await send(command + " " + response);
        } else {
            reply = co_await send(command);
            if (reply.kind == SaslReply::Challenge)
                reply = co_await send(response);
        }
        if (reply.kind == SaslReply::Accepted)
            co_return;
        TokenRefusal refusal;
        if (reply.kind == SaslReply::Challenge) {
            // Decoded before the answer is sent, because the server's final reply then overwrites
            // this one.
            refusal = decodeErrorChallenge(reply.text);
            reply = co_await send(errorChallengeAnswer(mechanism));
        } else {
            refusal = decodeErrorChallenge("");
        }
        // A new token is tried only after a first round that ended in Refused over the token
        // itself; status 403 throws at once.
        if (renewed || reply.kind != SaslReply::Refused || !refusal.tokenRejected())
            throw MailError("Authentication failed: " + refusal.description + ": " +
                            oneLine(reply.text));
        token = co_await accessTokenFrom(accessToken, host, user, true);
    }
}
