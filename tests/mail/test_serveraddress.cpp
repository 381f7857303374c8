// The server forms of the SMTP and POP3 fields.
#include "mail/MailError.h"
#include "mail/ServerAddress.h"

#include <gtest/gtest.h>

namespace {

constexpr MailService smtp = MailService::Smtp;
constexpr MailService pop3 = MailService::Pop3;

} // namespace

// Each row is parsed with 2525 as the fallback port. No scheme's own port has that value, so an
// expected 2525 shows that neither the field nor a scheme supplied one.
TEST(ServerAddress, ReadsEveryForm) {
    struct Case {
        // The text as typed, blanks included: "  mail.example.org\t" must give the bare host
        // without the spaces and the tab.
        const char* field;
        MailService service;
        std::string host;
        int port;
        TlsMode tls;
        bool extended;
        std::string user;
    } cases[] = {
        // A bare host is the old plain dialogue on the client's own port.
        {"mail.example.org", smtp, "mail.example.org", 2525, TlsMode::Plain, false, ""},
        {"  mail.example.org\t", smtp, "mail.example.org", 2525, TlsMode::Plain, false, ""},
        {"mail.example.org:26", smtp, "mail.example.org", 26, TlsMode::Plain, false, ""},
        {"pop.example.org:1110", pop3, "pop.example.org", 1110, TlsMode::Plain, false, ""},
        {"::1", smtp, "::1", 2525, TlsMode::Plain, false, ""},
        {"[::1]:26", smtp, "::1", 26, TlsMode::Plain, false, ""},
        {"", smtp, "", 2525, TlsMode::Plain, false, ""},
        {"smtp://mail.example.org", smtp, "mail.example.org", 587, TlsMode::StartTls, true, ""},
        {"SMTP://Mail.Example.org:25/", smtp, "Mail.Example.org", 25, TlsMode::StartTls, true, ""},
        {"smtps://mail.example.org", smtp, "mail.example.org", 465, TlsMode::Implicit, true, ""},
        // The host follows the last "@": a user name may be an address, plain or escaped.
        {"smtp://me@example.org@mail.example.org:2587", smtp, "mail.example.org", 2587,
         TlsMode::StartTls, true, "me@example.org"},
        {"smtps://me%40example.org@[2001:db8::25]", smtp, "2001:db8::25", 465, TlsMode::Implicit,
         true, "me@example.org"},
        {"pop3://pop.example.org", pop3, "pop.example.org", 110, TlsMode::StartTls, false, ""},
        {"pop3s://pop.example.org", pop3, "pop.example.org", 995, TlsMode::Implicit, false, ""},
        {"pop3s://pop.example.org:1995", pop3, "pop.example.org", 1995, TlsMode::Implicit, false,
         ""},
    };
    for (const Case& k : cases) {
        // No row here may throw: an exception would end the test and leave the later rows
        // unchecked.
        const ServerAddress a = parseServerAddress(k.field, k.service, 2525);
        // The checks of all rows share these lines, so the field is added to the message to tell
        // which row failed.
        EXPECT_EQ(a.host, k.host) << k.field;
        EXPECT_EQ(a.port, k.port) << k.field;
        EXPECT_EQ(a.tls, k.tls) << k.field;
        EXPECT_EQ(a.extended, k.extended) << k.field;
        EXPECT_EQ(a.user, k.user) << k.field;
    }
}

TEST(ServerAddress, RejectsMalformedFormsWithTheReason) {
    struct Case {
        const char* field;
        MailService service;
        const char* reason;
    } cases[] = {
        {"imap://mail.example.org", smtp,
         "write host, host:port, smtp://[user@]host[:port] or smtps://[user@]host[:port]"},
        {"pop3://mail.example.org", smtp, "write host, host:port, smtp://"},
        {"smtps://mail.example.org", pop3,
         "write host, host:port, pop3://host[:port], pop3s://host[:port], "
         "imap://[user@]host[:port][/folder] or imaps://[user@]host[:port][/folder]"},
        {"imaps://mail.example.org/Games;UIDVALIDITY=5", pop3, "the folder may hold no \";\""},
        {"imaps://mail.example.org/%FF", pop3, "the folder name is not UTF-8"},
        {"imaps://mail.example.org/a%0Ab", pop3, "the folder name holds a control character"},
        {"imaps://me you@mail.example.org/a", pop3,
         "the user name holds a blank or a control character"},
        {"pop3s://mail.example.org/INBOX", pop3, "nothing may follow the host and port"},
        {"mail.example.org:0", smtp, "the port must be a number from 1 to 65535"},
        {"mail.example.org:65536", smtp, "the port must be a number from 1 to 65535"},
        {"mail.example.org:", smtp, "the port must be a number from 1 to 65535"},
        {"smtp://mail.example.org:25:25", smtp, "the port must be a number from 1 to 65535"},
        {"smtp://mail.example.org:+25", smtp, "the port must be a number from 1 to 65535"},
        {"me@mail.example.org", smtp, "a user name needs the smtp:// or smtps:// form"},
        {"pop3://me@pop.example.org", pop3, "the POP3 user name belongs in the User ID field"},
        {"smtp://@mail.example.org", smtp, "the user name before \"@\" is empty"},
        // No line break or blank can reach AUTH through the user part.
        {"smtp://me%0D%0AQUIT@mail.example.org", smtp,
         "the user name holds a blank or a control character"},
        {"smtp://me you@mail.example.org", smtp,
         "the user name holds a blank or a control character"},
        {"smtp://me%4@mail.example.org", smtp, "the user name holds a broken %-escape"},
        {"smtp://mail.example.org/submit", smtp, "nothing may follow the host and port"},
        {"mail.example.org\r\nQUIT", smtp,
         "the host name holds a character that no host name holds"},
        {"smtp://", smtp, "the host name is missing"},
        {"smtp://[::1", smtp, "the IPv6 address lacks its closing \"]\""},
        {"smtp://[mail]:25", smtp, "\"mail\" is not an IPv6 address"},
    };
    for (const Case& k : cases) {
        try {
            // The fallback port plays no part in the outcome, since each row must throw before an
            // address is returned.
            parseServerAddress(k.field, k.service, 25);
            // Reached when the parser returned normally. Without it an accepted field would pass
            // unnoticed; it records the failure and lets the remaining rows run.
            ADD_FAILURE() << "accepted " << k.field;
        } catch (const MailError& e) {
            EXPECT_NE(std::string(e.what()).find(k.reason), std::string::npos)
                << k.field << ": " << e.what();
        }
    }
    // The whole text names the field, with its line breaks blanked.
    try {
        // Both parts are bad, the host with its line break and the port "x". The expected text
        // pins down that the host is the one reported.
        parseServerAddress("smtp://mail\nexample:x", smtp, 25);
        ADD_FAILURE();
    } catch (const MailError& e) {
        // Compares the characters of the two C strings; EXPECT_EQ would compare their addresses.
        EXPECT_STREQ(e.what(), "The SMTP server \"smtp://mail example:x\" cannot be used: the "
                               "host name holds a character that no host name holds");
    }
}

// The IMAP forms in the POP3 field: STARTTLS or TLS, a user part with or without a sign-in
// method, and the folder (INBOX when none is given) %-decoded to UTF-8.
TEST(ServerAddress, ReadsTheImapForms) {
    // There is no service column, because the loop parses each row as a POP3 field.
    struct Case {
        const char* field;
        std::string host;
        int port;
        TlsMode tls;
        std::string user;
        // The slash after the host and a closing one are dropped, inner ones stay:
        // "/Games/Results" gives "Games/Results", and a lone "/" counts as no folder.
        std::string folder;
    } cases[] = {
        {"imap://imap.example.org", "imap.example.org", 143, TlsMode::StartTls, "", "INBOX"},
        {"IMAPS://imap.example.org/", "imap.example.org", 993, TlsMode::Implicit, "", "INBOX"},
        {"imaps://me@example.org@imap.example.org:1993/Games/Results", "imap.example.org", 1993,
         TlsMode::Implicit, "me@example.org", "Games/Results"},
        {"imap://[::1]:1143/R%C3%A4tsel%20Spiele/", "::1", 1143, TlsMode::StartTls, "",
         "R\xc3\xa4tsel Spiele"},
        {"imap://me%2Fok@imap.example.org/x", "imap.example.org", 143, TlsMode::StartTls, "me/ok",
         "x"},
    };
    for (const Case& k : cases) {
        const ServerAddress a = parseServerAddress(k.field, pop3, 110);
        EXPECT_TRUE(a.imap) << k.field;
        EXPECT_EQ(a.host, k.host) << k.field;
        EXPECT_EQ(a.port, k.port) << k.field;
        EXPECT_EQ(a.tls, k.tls) << k.field;
        EXPECT_EQ(a.user, k.user) << k.field;
        EXPECT_EQ(a.folder, k.folder) << k.field;
    }
    // The ";AUTH=" part is cut from the user name and ends up in tokenMechanism, so the user
    // expected below is the decoded address alone.
    const ServerAddress token =
        parseServerAddress("imaps://me%40example.org;AUTH=XOAUTH2@imap.example.org", pop3, 110);
    EXPECT_EQ(token.user, "me@example.org");
    EXPECT_EQ(token.tokenMechanism, TokenMechanism::XOAuth2);
    EXPECT_FALSE(parseServerAddress("pop3s://pop.example.org", pop3, 110).imap);
}
