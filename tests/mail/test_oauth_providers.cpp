// The table of OAuth2 providers: the installed file, the user's additions, the choice by host.
#include "mail/MailError.h"
#include "mail/OAuthProviders.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// The compiler joins adjacent string literals, so CORVANE_SOURCE_DIR has to expand to a quoted
// string. The table is read from the source tree, so an edit to its Google or Microsoft entry can
// change what the first test sees.
const std::string installedTable = CORVANE_SOURCE_DIR "/resources/oauth2-providers.json";

// Turns a MailError into its text so that messages can be compared. Another exception type passes
// through and fails the test, and a call that returns normally yields "(no error)", which none of
// the expected texts contain.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const MailError& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(OAuthProviders, InstalledEntriesAreCompletedByTheUsersFile) {
    TempDir dir;
    // The Google entry gives just a client id and secret, so its domains, scopes and endpoints
    // have to come from the installed table. In the Example entry the domain is in mixed case and
    // the POP3 scope repeats the SMTP one.
    const std::string user = dir.write("oauth2.json", R"({"providers": [
        {"name": "Google", "client_id": "123.apps", "client_secret": "installed-secret"},
        {"name": "Example", "domains": ["Example.NET"],
         "authorization_endpoint": "https://id.example.net/auth",
         "token_endpoint": "https://id.example.net/token",
         "smtp_scope": "mail.send", "pop3_scope": "mail.read mail.send",
         "client_id": "corvane"}]})");
    // The installed table is listed first and the user's file second, so the later file completes
    // or extends the earlier one.
    const OAuthProviders providers = OAuthProviders::fromFiles({installedTable, user});

    const OAuthProvider& google = providers.forHost("SMTP.gmail.com");
    EXPECT_EQ(google.name, "Google");
    EXPECT_EQ(google.clientId, "123.apps");
    EXPECT_EQ(google.clientSecret, "installed-secret");
    EXPECT_EQ(google.scope(), "https://mail.google.com/");
    EXPECT_EQ(google.tokenEndpoint.scheme(), "https");

    // This host lies two labels below the domain, which the file writes with capitals.
    const OAuthProvider& added = providers.forHost("pop.mail.example.net");
    EXPECT_EQ(added.name, "Example");
    EXPECT_EQ(added.scope(), "mail.send mail.read"); // one sign-in for both, each scope once

    // A host that only ends like a domain is not within it.
    EXPECT_NE(errorOf([&] {
                  // The name ends with the characters of example.net, but no dot precedes them.
                  providers.forHost("badexample.net");
              }).find("No OAuth2 provider is known for the server badexample.net: add one to "),
              std::string::npos);
    // The installed Microsoft entry has no client id until the user gives one.
    EXPECT_EQ(errorOf([&] { providers.forHost("smtp.office365.com"); }),
              "No OAuth2 client id is set for Microsoft: register Corvane with Microsoft as an "
              "installed program, then give its client id as \"client_id\" of the entry named "
              "\"Microsoft\" in " +
                  OAuthProviders::userFile() + " (see Help, Signing in without a password)");
}

TEST(OAuthProviders, FaultyFilesAreNamed) {
    TempDir dir;
    struct Case {
        const char* content;
        // Part of the expected message. For text that is not JSON the parser's own wording
        // follows, so just the lead-in is given.
        const char* fault;
    } cases[] = {
        {"{not json", "cannot be used: "},
        {R"({"list": []})", "cannot be used: it holds no \"providers\" list"},
        {R"({"providers": [{"domains": ["a.org"]}]})", "an entry has no \"name\""},
        {R"({"providers": [{"name": "A", "authorization_endpoint": "https://a.org/auth",
             "token_endpoint": "https://a.org/token"}]})",
         "the entry A names no \"domains\""},
        // Tokens never travel in clear to another machine.
        {R"({"providers": [{"name": "A", "domains": ["a.org"],
             "authorization_endpoint": "https://a.org/auth",
             "token_endpoint": "http://a.org/token"}]})",
         "the entry A needs an https authorization_endpoint and token_endpoint"},
    };
    for (const Case& k : cases) {
        const std::string file = dir.write("oauth2.json", k.content);
        // No host is asked for: loading alone has to throw.
        const std::string error = errorOf([&] { OAuthProviders::fromFiles({file}); });
        EXPECT_NE(error.find("The OAuth2 providers file " + file), std::string::npos) << error;
        EXPECT_NE(error.find(k.fault), std::string::npos) << error;
    }
    // A provider on this machine may speak plain http; a missing file is no fault.
    const std::string local = dir.write("local.json", R"({"providers": [{"name": "L",
        "domains": ["localhost"], "authorization_endpoint": "http://127.0.0.1:9/auth",
        "token_endpoint": "http://[::1]:9/token", "client_id": "c"}]})");
    // The missing file comes first, so the load has to go on past it. The local entry carries a
    // client id because forHost refuses an entry without one, as the Microsoft case above shows.
    EXPECT_EQ(
        OAuthProviders::fromFiles({dir.file("missing.json"), local}).forHost("localhost").name,
        "L");
}
