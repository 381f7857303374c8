// The token sign-in's SASL messages: the initial responses and the servers' error challenges.
#include "mail/Sasl.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

std::string decoded(const std::string& base64) {
    return QByteArray::fromBase64(QByteArray::fromStdString(base64)).toStdString();
}

std::string encoded(const std::string& text) {
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

} // namespace

TEST(Sasl, InitialResponsesFrameUserAndToken) {
    EXPECT_EQ(decoded(initialResponse(TokenMechanism::XOAuth2, "me@example.org", "tok-1",
                                      "smtp.example.org", 587)),
              "user=me@example.org\x01"
              "auth=Bearer tok-1\x01\x01");
    // The GS2 header escapes "," and "=" of the user name; host and port name the server.
    EXPECT_EQ(decoded(initialResponse(TokenMechanism::OAuthBearer, "a,b=c@example.org", "tok-2",
                                      "pop.example.org", 995)),
              "n,a=a=2Cb=3Dc@example.org,\x01"
              "host=pop.example.org\x01"
              "port=995\x01"
              "auth=Bearer tok-2\x01\x01");
    EXPECT_EQ(errorChallengeAnswer(TokenMechanism::XOAuth2), "");
    EXPECT_EQ(decoded(errorChallengeAnswer(TokenMechanism::OAuthBearer)), "\x01");
}

TEST(Sasl, ErrorChallengesBecomeOneLine) {
    struct Case {
        std::string challenge;
        std::string description;
        bool tokenRejected;
    } cases[] = {
        {encoded(R"({"status":"invalid_token","schemes":"bearer","scope":"smtp"})"),
         "the server refused the access token (invalid_token, it asks for the scope \"smtp\")",
         true},
        {encoded(R"({"status":"401","schemes":"Bearer"})"),
         "the server refused the access token (401)", true},
        // A token without the scope the server wants stays without it when renewed.
        {encoded(R"({"status":"insufficient_scope","scope":"pop3"})"),
         "the server refused the access token (insufficient_scope, it asks for the scope "
         "\"pop3\")",
         false},
        // A status holding a line break cannot add a line to the message.
        {encoded("{\"status\":\"bad\\r\\nline\"}"),
         "the server refused the access token (bad  line)", true},
        {"not base64 json!", "the server refused the access token", true},
        {"", "the server refused the access token", true},
    };
    for (const Case& k : cases) {
        const TokenRefusal refusal = decodeErrorChallenge(k.challenge);
        EXPECT_EQ(refusal.description, k.description) << k.challenge;
        EXPECT_EQ(refusal.tokenRejected(), k.tokenRejected) << k.challenge;
    }
}
