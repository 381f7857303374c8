#pragma once

#include "CheckCommand.h"
#include "SendCommand.h"

#include <memory>

class CommandReport;
class GameList;
class ImapClient;
class Pop3Client;
class SmtpClient;

// Mail clients for a command that talks to several servers at once: each made like the
// window's own (the same network, sign-ins, ports and limits) and reporting its events
// to the report it was made for.
class ConcurrentClients {
public:
    ConcurrentClients(const Pop3Client& pop3, const SmtpClient& smtp, const ImapClient& imap)
        : m_pop3(pop3), m_smtp(smtp), m_imap(imap) {}

    std::shared_ptr<Pop3Client> pop3(CommandReport& report) const;
    std::shared_ptr<ImapClient> imap(CommandReport& report) const;
    std::shared_ptr<SmtpClient> smtp(CommandReport& report) const;
    // A session of its own for each mailbox, and for each entry hand-offs that forward
    // through an SMTP client of their own.
    CheckTools checkTools(GameList& list) const;
    // Clients of its own for each turn.
    SendTools sendTools() const;

private:
    const Pop3Client& m_pop3;
    const SmtpClient& m_smtp;
    const ImapClient& m_imap;
};
