/*
 * Builds a fresh client for each report it is asked for, copying the settings from the clients the
 * object refers to, and bundles these makers as the tools of the check and send commands. Client
 * and reporting live in one heap object, which the returned pointer keeps alive. The makers in the
 * tools capture this object, so it and the clients it refers to must outlive the tools.
 */
#include "ConcurrentClients.h"

#include "ImapClient.h"
#include "MailReporting.h"
#include "Pop3Client.h"
#include "ResultExtraction.h"
#include "SmtpClient.h"

namespace {

template <typename Client> struct Reporting {
    explicit Reporting(CommandReport& report) : reporting(report) { reporting.wire(client); }
    // Declared before reporting, so the client exists when wire runs and is destroyed after the
    // reporting attached to it.
    Client client;
    MailReporting reporting;
};

struct ReportingResults {
    ReportingResults(CommandReport& report, GameList& list, std::shared_ptr<SmtpClient> client)
        : smtp(std::move(client)), results(report, list, *smtp) {}
    // Must stay above results: members are initialised in this order, and results is built from
    // *smtp.
    std::shared_ptr<SmtpClient> smtp;
    ResultExtraction results;
};

} // namespace

std::shared_ptr<Pop3Client> ConcurrentClients::pop3(CommandReport& report) const {
    const auto made = std::make_shared<Reporting<Pop3Client>>(report);
    Pop3Client& client = made->client;
    client.port = m_pop3.port;
    client.parseUuencoded = m_pop3.parseUuencoded;
    client.network = m_pop3.network;
    client.accessTokens = m_pop3.accessTokens;
    client.readAhead = m_pop3.readAhead;
    client.retrieveAheadBytes = m_pop3.retrieveAheadBytes;
    client.maxReplyBytes = m_pop3.maxReplyBytes;
    // Shares ownership of the whole Reporting object while pointing at its client, so the
    // reporting lasts as long as anyone holds the client.
    return {made, &client};
}

std::shared_ptr<ImapClient> ConcurrentClients::imap(CommandReport& report) const {
    const auto made = std::make_shared<Reporting<ImapClient>>(report);
    ImapClient& client = made->client;
    client.parseUuencoded = m_imap.parseUuencoded;
    client.network = m_imap.network;
    client.accessTokens = m_imap.accessTokens;
    client.maxReplyBytes = m_imap.maxReplyBytes;
    client.retrieveAheadBytes = m_imap.retrieveAheadBytes;
    return {made, &client};
}

std::shared_ptr<SmtpClient> ConcurrentClients::smtp(CommandReport& report) const {
    const auto made = std::make_shared<Reporting<SmtpClient>>(report);
    SmtpClient& client = made->client;
    client.port = m_smtp.port;
    client.greetingTimeout = m_smtp.greetingTimeout;
    client.network = m_smtp.network;
    client.accessTokens = m_smtp.accessTokens;
    return {made, &client};
}

CheckTools ConcurrentClients::checkTools(GameList& list) const {
    CheckTools tools;
    tools.session = [this](CommandReport& report) { return pop3(report); };
    tools.imapSession = [this](CommandReport& report) { return imap(report); };
    tools.results = [this, &list](CommandReport& report) {
        const auto made = std::make_shared<ReportingResults>(report, list, smtp(report));
        return std::shared_ptr<CheckResultHandling>(made, &made->results);
    };
    // The stop and the port are taken now, whereas the makers above read the client settings at
    // each call.
    tools.stop = m_pop3.network.stop;
    tools.pop3Port = m_pop3.port;
    return tools;
}

SendTools ConcurrentClients::sendTools() const {
    SendTools tools;
    tools.smtp = [this](CommandReport& report) { return smtp(report); };
    tools.pop3 = [this](CommandReport& report) { return pop3(report); };
    tools.stop = m_smtp.network.stop;
    tools.smtpPort = m_smtp.port;
    tools.pop3Port = m_pop3.port;
    return tools;
}
