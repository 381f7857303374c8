#pragma once

#include "platform/MailService.h"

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
// An IPv6 address goes in brackets when a port or scheme comes with it.
struct ServerAddress {
    std::string host;
    int port = 0;
    TlsMode tls = TlsMode::Plain;
    bool extended = false; // EHLO in place of HELO (the SMTP URL forms)
    std::string user;      // the SMTP login of the user@ part; empty: no AUTH
};

// Reads a server field; a bare host keeps plainPort. Throws MailError naming the field
// and what is wrong with it. No blank or control character reaches host or user.
ServerAddress parseServerAddress(const std::string& field, MailService service, int plainPort);
