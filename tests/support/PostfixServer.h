#pragma once

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

class QProcess;

// A real Postfix on 127.0.0.1, started once per test binary on first use from a private
// folder (its own configuration, queue and data directories, `postfix -c DIR start-fg`)
// and stopped at exit. It checks mail strictly (strict_8bitmime), announces and enforces
// SIZE, delivers to the maildirs of a few known mailboxes of example.org and refuses every
// other recipient ("User unknown in virtual mailbox table"). STARTTLS with the mail
// servers' certificate; AUTH after TLS through dovecot's authentication socket (the account
// of MailServers::smtpUser). Postfix runs only as root: elsewhere available() is false.
class PostfixServer {
public:
    // Whether Postfix can run here; why not in reason.
    static bool available(std::string& reason);
    // The one instance of this test binary; starts Postfix (and MailServers) on first call.
    static PostfixServer& instance();
    ~PostfixServer();

    int port() const { return m_port; }           // plain, with STARTTLS and AUTH
    int smtpsPort() const { return m_smtpsPort; } // TLS from the first byte
    static constexpr int SizeLimit = 100000;      // message_size_limit, in bytes
    // The mailboxes that accept mail; every other recipient of example.org is refused.
    static constexpr const char* mailboxes[] = {"host@example.org", "ally@example.org"};

    // Waits (bounded) until the mailbox holds count messages and returns them all, raw.
    std::vector<std::string> waitForMail(const std::string& mailbox, size_t count) const;
    // The messages the mailbox holds now.
    std::vector<std::string> mail(const std::string& mailbox) const;
    void clearMail();
    // Postfix's log (after what its start command said), and a bounded wait until it holds text
    // from the offset on (it is written asynchronously).
    std::string log() const;
    bool waitForLog(const std::string& text, size_t from = 0) const;

private:
    PostfixServer();
    void writeConfiguration();
    bool start();
    void stop();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_master;
    int m_port = 0;
    int m_smtpsPort = 0;
};
