#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <string>

// The SASL mechanisms that sign in with an OAuth2 access token in place of a password:
// XOAUTH2 (the large providers' own) and OAUTHBEARER (RFC 7628). Both clients send the
// initial response with the AUTH command; a refusal comes as a challenge holding a base64
// JSON error, which the client answers (a blank line for XOAUTH2, a ^A for OAUTHBEARER)
// before the server's final refusal.
enum class TokenMechanism { XOAuth2, OAuthBearer };

// "XOAUTH2" or "OAUTHBEARER", as the AUTH command and the capability lists name them.
const char* mechanismName(TokenMechanism mechanism);

// The initial client response, base64-encoded. OAUTHBEARER also names the server's host
// and port, as RFC 7628 asks.
std::string initialResponse(TokenMechanism mechanism, const std::string& user,
                            const std::string& accessToken, const std::string& host, int port);

// What the client sends after an error challenge, so the server ends the exchange.
std::string errorChallengeAnswer(TokenMechanism mechanism);

// What an error challenge says, decoded from base64 JSON ({"status": ..., "scope": ...}).
struct TokenRefusal {
    std::string status;      // "invalid_token", "401", "insufficient_scope", ...; may be empty
    std::string description; // one line for the message: the status, the scope it names
    // The server refused this token (expired, revoked, unknown): a fresh one may pass.
    bool tokenRejected() const;
};
TokenRefusal decodeErrorChallenge(const std::string& base64Challenge);

// Where a mail client gets the access token of a ;auth= sign-in for the host and user of
// its server field; renew: the server refused the token given last.
using AccessTokenSource = std::function<QCoro::Task<std::string>(
    const std::string& host, const std::string& user, bool renew)>;
// The token from a client's source. A client given none, or an empty token, fails with a
// MailError: there is nothing to sign in with.
QCoro::Task<std::string> accessTokenFrom(const AccessTokenSource& source, const std::string& host,
                                         const std::string& user, bool renew);

// How the server answered one line of a token sign-in.
struct SaslReply {
    enum Kind { Accepted, Challenge, Refused } kind;
    std::string text; // a challenge's base64 text, or the whole reply line
};

// One token sign-in over a client's connection: the AUTH command with the initial
// response (or, when that line would pass maxLine octets, the command alone and the
// response after the server's empty challenge), the answer to an error challenge, and
// after a refusal of the token itself one more try with a renewed token. `send` writes a
// line and reads the reply. A lasting refusal throws MailError("Authentication failed: "
// with the decoded error and the server's last reply).
struct TokenSignIn {
    TokenMechanism mechanism;
    std::string host;
    int port;
    std::string user;
    AccessTokenSource accessToken;
    size_t maxLine = 0;           // 0: no limit
    const char* command = "AUTH"; // IMAP's is AUTHENTICATE

    QCoro::Task<> run(std::string firstToken,
                      std::function<QCoro::Task<SaslReply>(const std::string& line)> send) const;
};
