#pragma once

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
