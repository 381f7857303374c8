#pragma once

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

class QProcess;

// A real POP3 and IMAP server (dovecot) and a real SMTP sink (aiosmtpd) on 127.0.0.1, started once
// per test binary on first use in a fresh private temporary folder and stopped at exit.
// Works as root (the servers run as nobody) and as a normal user.
class MailServers {
public:
    // The one instance of this test binary; starts both servers on the first call.
    static MailServers& instance();
    ~MailServers();

    // Before the first instance(): the servers also take OAuth2 access tokens, checked by
    // introspection at introspectionUrl under the given client: dovecot's oauth2 password
    // database (AUTH XOAUTH2 and OAUTHBEARER, the user named by the token's subject) and the
    // SMTP sink's AUTH XOAUTH2/OAUTHBEARER on its TLS ports. Password logins stay as they are.
    static void enableTokenLogins(const std::string& introspectionUrl, const std::string& client,
                                  const std::string& secret);

    // --- POP3 ---
    int pop3Port() const { return m_pop3Port; }
    int pop3sPort() const { return m_pop3sPort; } // implicit TLS; the plain port has STLS
    // --- IMAP (dovecot's imapd on the same mail folders and users) ---
    int imapPort() const { return m_imapPort; }   // STARTTLS offered
    int imapsPort() const { return m_imapsPort; } // implicit TLS
    // Stops dovecot and starts it again on the same ports and folders (clients connected
    // are cut off).
    void restartDovecot();

    // The servers' self-signed certificate for localhost and 127.0.0.1 (PEM), and its key.
    std::string certificatePath() const;
    std::string keyPath() const;
    // Adds a mailbox user. A changed password of a user who logged in during the last
    // second may not be seen yet: give each test a user of its own.
    // settings: dovecot settings for this user alone, as userdb fields
    // ("userdb_pop3_uidl_format=%%u").
    void addUser(const std::string& user, const std::string& password,
                 const std::string& settings = "");
    // Drops a user's messages (and dovecot's index of them).
    void clearMailbox(const std::string& user);
    // Puts a raw message (CRLF or LF line ends) into the user's maildir, or into one of its
    // folders (made when missing); returns its file.
    std::string addMessage(const std::string& user, const std::string& raw,
                           const std::string& folder = "");
    // How many messages the user's maildir holds now (deleted ones are gone after QUIT).
    int mailboxSize(const std::string& user) const;
    std::string dovecotLog() const;
    // How often the user has logged in to dovecot so far.
    int logins(const std::string& user) const;
    // The log once it holds the text: dovecot writes a session's line only after the client
    // has gone, so a test that reads it right after a check waits for it (up to 5 s).
    std::string dovecotLogOnceItHolds(const std::string& text) const;
    // Dovecot's authentication socket for other servers' SASL (open to every local user).
    std::string authSocketPath() const;

    // --- SMTP ---
    int smtpPort() const { return m_smtpPort; } // plain: no STARTTLS, no AUTH
    // STARTTLS required and AUTH (PLAIN, LOGIN) required.
    int smtpStartTlsPort() const { return m_smtpStartTlsPort; }
    // TLS from the first byte, AUTH LOGIN only (optional).
    int smtpsPort() const { return m_smtpsPort; }
    // The one account of the AUTH servers (the password fits a dovecot user too).
    static constexpr const char* smtpUser = "player@example.org";
    static constexpr const char* smtpPassword = "s3cret pass+word";
    struct ReceivedMail {
        std::string raw;  // the DATA bytes as received (dot-unstuffed, CRLF kept)
        std::string helo; // the HELO or EHLO name
        std::string mailFrom;
        std::vector<std::string> rcptTo;
        bool tls = false;
        std::string authUser;
    };
    // Every message received since the start or the last clearReceived(), in order.
    std::vector<ReceivedMail> received() const;
    // Everything clients sent to any SMTP port since the start or the last clearReceived(),
    // as the server read it (decrypted after TLS), connection after connection. Complete
    // up to each client's last line that got a reply.
    std::string smtpTranscript() const;
    void clearReceived();

private:
    MailServers();
    void makeCertificate();
    void startDovecot(bool restart = false);
    void startSink();
    std::string dir() const;
    void giveToRunUser(const std::string& path) const;

    QTemporaryDir m_dir;
    bool m_root = false;
    std::unique_ptr<QProcess> m_dovecot;
    std::unique_ptr<QProcess> m_sink;
    int m_pop3Port = 0;
    int m_pop3sPort = 0;
    int m_imapPort = 0;
    int m_imapsPort = 0;
    int m_smtpPort = 0;
    int m_smtpStartTlsPort = 0;
    int m_smtpsPort = 0;
};
