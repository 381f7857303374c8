#pragma once

#include "Sasl.h"
#include "platform/MailService.h"

#include <optional>
#include <string>

// How a connection is secured: not at all, by STARTTLS/STLS after the greeting (required,
// never skipped), or from the first byte.
enum class TlsMode { Plain, StartTls, Implicit };

// Where a mail client connects and how, as read from an entry's SMTP or POP3 field:
//   host                      the client's own port, plain, HELO
//   host:port                 the same on another port
//   smtp://[user@]host[:port] EHLO, STARTTLS required (587); AUTH as user
//   smtps://[user@]host[:port] TLS from the first byte (465); AUTH as user
//   pop3://host[:port]        STLS required (110)
//   pop3s://host[:port]       TLS from the first byte (995)
//   imap://[user@]host[:port][/folder]  IMAP, STARTTLS required (143)
//   imaps://[user@]host[:port][/folder] IMAP over TLS from the first byte (993)
// The IMAP forms name a folder after RFC 5092 (%-escaped UTF-8, "/" between levels),
// INBOX when none is given; their user part names the login as the SMTP forms' does.
// An IPv6 address goes in brackets when a port or scheme comes with it. The user part of
// the URL forms may name a sign-in method after the convention of the POP and IMAP URLs:
//   smtp://user;auth=xoauth2@host     AUTH XOAUTH2 with an OAuth2 access token
//   pop3s://user;auth=oauthbearer@host AUTH OAUTHBEARER (POP3 takes a user part only so;
//                                      without one there, the User ID field names the user)
// The fields are read with QUrl in strict mode.
struct ServerAddress {
    std::string host;
    int port = 0;
    TlsMode tls = TlsMode::Plain;
    bool extended = false; // EHLO in place of HELO (the SMTP URL forms)
    bool imap = false;     // an IMAP mailbox in the POP3 field
    std::string folder;    // the IMAP folder, in UTF-8
    std::string user;      // the login of the user@ part; empty: no AUTH (SMTP)
    // The ;auth= sign-in method: a token in place of the password.
    std::optional<TokenMechanism> tokenMechanism;
};

// Reads a server field; a bare host keeps plainPort. Throws MailError naming the field
// and what is wrong with it. No blank or control character reaches host or user.
ServerAddress parseServerAddress(const std::string& field, MailService service, int plainPort);

// Whether a POP3 field names an IMAP mailbox (imap://, imaps://); false for one that cannot
// be read.
bool isImapMailbox(const std::string& field);
