/*
 * Runs a Postfix master from a temporary folder and lets tests look at what it delivered and
 * logged. The constructor prepares the folders, then picks ports, writes the configuration and
 * starts, in that order, because the ports are part of master.cf. Results are read straight from
 * the files Postfix writes, the maildirs under vmail and two log files, so the waiting methods
 * simply read them again until a condition holds. Stopping finds the master through the pid file
 * in the queue folder.
 */
#include "PostfixServer.h"

#include "MailServers.h"
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace {

constexpr const char* postfixCommand = "/usr/sbin/postfix";

// DIR, SIZE_LIMIT, CERT, KEY and AUTH_SOCKET are placeholders that writeConfiguration fills in.
// The empty mydestination leaves example.org to the virtual mailbox maps alone, and the static uid
// and gid must match the owner the constructor gives to vmail.
const char* mainTemplate = R"(compatibility_level = 3.6
queue_directory = DIR/queue
data_directory = DIR/data
mail_owner = postfix
setgid_group = postdrop
myhostname = postfix.test
mydomain = postfix.test
myorigin = postfix.test
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtpd_peername_lookup = no
maillog_file_prefixes = DIR
maillog_file = DIR/maillog
alias_maps =
alias_database =
strict_8bitmime = yes
message_size_limit = SIZE_LIMIT
virtual_mailbox_domains = example.org
virtual_mailbox_base = DIR/vmail
virtual_mailbox_maps = texthash:DIR/etc/mailboxes
virtual_uid_maps = static:65534
virtual_gid_maps = static:65534
virtual_minimum_uid = 1
smtpd_tls_cert_file = CERT
smtpd_tls_key_file = KEY
smtpd_tls_security_level = may
smtpd_tls_auth_only = yes
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = AUTH_SOCKET
smtpd_sasl_authenticated_header = yes
smtpd_relay_restrictions = permit_mynetworks, permit_sasl_authenticated, reject_unauth_destination
)";

// Every service runs unchrooted, so the private paths above hold for all of them.
const char* masterTemplate = R"(127.0.0.1:PORT inet n - n - - smtpd
127.0.0.1:SMTPS_PORT inet n - n - - smtpd -o smtpd_tls_wrappermode=yes
cleanup unix n - n - 0 cleanup
qmgr unix n - n 300 1 qmgr
tlsmgr unix - - n 1000? 1 tlsmgr
rewrite unix - - n - - trivial-rewrite
bounce unix - - n - 0 bounce
defer unix - - n - 0 bounce
trace unix - - n - 0 bounce
verify unix - - n - 1 verify
flush unix n - n 1000? 0 flush
proxymap unix - - n - - proxymap
smtp unix - - n - - smtp
relay unix - - n - - smtp
showq unix n - n - - showq
error unix - - n - - error
retry unix - - n - - error
discard unix - - n - - discard
virtual unix - n n - - virtual
anvil unix - - n - 1 anvil
scache unix - - n - 1 scache
postlog unix-dgram n - n - 1 postlogd
)";

// Goes on searching behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa". The searched text must not be empty,
// or the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Opening for writing alone truncates the file, so another start attempt replaces the earlier
// configuration completely.
void writeFile(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        throw std::runtime_error("cannot write " + path);
}

// Runs the chown command, which takes names as well as numbers: "postfix:" also sets that user's
// login group. A command that cannot be started gives a negative result and throws too.
void chown(const std::string& owner, const std::string& path) {
    if (QProcess::execute("chown", {QString::fromStdString(owner), QString::fromStdString(path)}) !=
        0)
        throw std::runtime_error("cannot give " + path + " to " + owner);
}

// Lets the other users (Postfix's daemons) pass through a folder.
void openForPassage(const QString& folder) {
    // The new bits are added to the present ones, so the owner keeps its access.
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeGroup | QFile::ExeOther |
                                      QFile::ReadGroup | QFile::ReadOther);
}

std::string localPart(const std::string& mailbox) {
    return mailbox.substr(0, mailbox.find('@'));
}

} // namespace

// The reason is written only when the result is false; on true it keeps what the caller had in it.
bool PostfixServer::available(std::string& reason) {
    if (::geteuid() != 0)
        reason = "Postfix runs only as root";
    else if (!QFileInfo(postfixCommand).isExecutable())
        reason = std::string(postfixCommand) + " is not installed";
    else
        return true;
    return false;
}

PostfixServer& PostfixServer::instance() {
    return oneUntilTheApplicationEnds<PostfixServer>([] {
        MailServers::instance(); // dovecot for AUTH, and the certificate
        return new PostfixServer;
    });
}

PostfixServer::PostfixServer()
    : m_dir(QDir::tempPath() + QStringLiteral("/corvane-postfix-XXXXXX")) {
    std::string reason;
    if (!available(reason))
        throw std::runtime_error(reason);
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make Postfix's folder");
    // QTemporaryDir makes a folder that only its owner can enter, which would shut out the daemons
    // that run as other users.
    openForPassage(m_dir.path());
    const std::string d = m_dir.path().toStdString();
    for (const char* sub : {"etc", "queue", "data", "vmail"})
        QDir().mkpath(QString::fromStdString(d + "/" + sub));
    // The owners follow main.cf: data_directory belongs to mail_owner, and mail is delivered into
    // vmail as 65534.
    chown("postfix:", d + "/data");
    chown("65534:65534", d + "/vmail");
    // Dovecot's folder and its run folder must let smtpd reach the authentication socket.
    const QFileInfo socket(QString::fromStdString(MailServers::instance().authSocketPath()));
    openForPassage(socket.absolutePath());
    openForPassage(QFileInfo(socket.absolutePath()).absolutePath());

    // A free port can be taken by another process before Postfix binds it, so each attempt picks
    // new ports and writes the configuration again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        m_smtpsPort = freePort();
        writeConfiguration();
        if (start())
            return;
    }
    throw std::runtime_error("Postfix did not come up:\n" + log());
}

PostfixServer::~PostfixServer() {
    stop();
}

// The master daemon starts a session of its own, so it and its children are ended through
// its process group; the start command waits for it and ends with it.
void PostfixServer::stop() {
    // A missing or unreadable pid file gives 0. That value must not reach kill, since kill(-0) is
    // kill(0) and would signal the test's own process group.
    QFile pidFile(m_dir.path() + "/queue/pid/master.pid");
    const pid_t master =
        pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toInt() : 0;
    if (master > 0)
        ::kill(-master, SIGTERM);
    // The start command gets up to five seconds to end after SIGTERM before the group is killed
    // outright.
    if (m_master && !m_master->waitForFinished(5000) && master > 0)
        ::kill(-master, SIGKILL);
    stopGroup(m_master.get());
}

void PostfixServer::writeConfiguration() {
    const std::string d = m_dir.path().toStdString();
    const MailServers& servers = MailServers::instance();
    std::string main = replaceAll(mainTemplate, "DIR", d);
    main = replaceAll(main, "SIZE_LIMIT", std::to_string(SizeLimit));
    main = replaceAll(main, "CERT", servers.certificatePath());
    main = replaceAll(main, "KEY", servers.keyPath());
    main = replaceAll(main, "AUTH_SOCKET", servers.authSocketPath());
    writeFile(d + "/etc/main.cf", main);
    // SMTPS_PORT has to be replaced before PORT, which is part of it: with port 2525 the other
    // order would turn it into SMTPS_2525.
    std::string master = replaceAll(masterTemplate, "SMTPS_PORT", std::to_string(m_smtpsPort));
    writeFile(d + "/etc/master.cf", replaceAll(master, "PORT", std::to_string(m_port)));
    std::string boxes;
    for (const char* mailbox : mailboxes)
        boxes += std::string(mailbox) + " " + localPart(mailbox) + "/\n";
    // A texthash table is read as plain text, so no postmap run is needed.
    writeFile(d + "/etc/mailboxes", boxes);
}

// Ready means the greeting has arrived; an exit (a busy port) means another try.
bool PostfixServer::start() {
    m_master = std::make_unique<QProcess>();
    startInOwnSession(*m_master);
    // The start command's shell reports its master's end; only a failed start needs it.
    m_master->setProcessChannelMode(QProcess::MergedChannels);
    m_master->setStandardOutputFile(m_dir.path() + "/start.log");
    m_master->start(postfixCommand, {"-c", m_dir.path() + "/etc", "start-fg"});
    if (!m_master->waitForStarted(5000))
        throw std::runtime_error("postfix did not start");
    // Up to 1000 rounds of at most 10 ms each, so about ten seconds besides the time the greeting
    // checks take. Waiting for the process serves as the pause: it ends early when Postfix exits,
    // and it updates the state the loop tests.
    for (int wait = 0; wait < 1000 && m_master->state() == QProcess::Running; ++wait) {
        if (greets(m_port, "220 "))
            return true;
        m_master->waitForFinished(10);
    }
    // A constructor that throws runs no destructor, so a failed attempt is ended here.
    stop();
    return false;
}

// Lists the messages in new before those in cur, each folder by file time with the oldest first.
// Maildir's tmp is left out, so a message still being written is not returned. A folder that does
// not exist yet counts as empty.
std::vector<std::string> PostfixServer::mail(const std::string& mailbox) const {
    std::vector<std::string> messages;
    const QString box = m_dir.path() + "/vmail/" + QString::fromStdString(localPart(mailbox));
    for (const char* sub : {"/new", "/cur"}) {
        const QDir folder(box + sub);
        for (const QString& name : folder.entryList(QDir::Files, QDir::Time | QDir::Reversed)) {
            QFile f(folder.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                messages.push_back(f.readAll().toStdString());
        }
    }
    return messages;
}

namespace {

// Postfix delivers and logs in processes of its own, so a test can only look again.
bool eventually(const std::function<bool()>& done) {
    // The condition is tested before the deadline, so it runs at least once; the wait is given up
    // after 20 seconds.
    const QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

std::vector<std::string> PostfixServer::waitForMail(const std::string& mailbox,
                                                    size_t count) const {
    // The result is dropped on purpose: after a timeout the caller gets the messages that did
    // arrive, and must check their number. There may also be more than count.
    eventually([&] { return mail(mailbox).size() >= count; });
    return mail(mailbox);
}

// The offset counts bytes in the joined text of log(). Taking log().size() before an action keeps
// older lines from matching.
bool PostfixServer::waitForLog(const std::string& text, size_t from) const {
    return eventually([&] { return log().find(text, from) != std::string::npos; });
}

// Removes delivered files only; a message still in Postfix's queue can arrive afterwards.
void PostfixServer::clearMail() {
    for (const char* mailbox : mailboxes)
        for (const char* sub : {"/new", "/cur"}) {
            QDir folder(m_dir.path() + "/vmail/" + QString::fromStdString(localPart(mailbox)) +
                        sub);
            for (const QString& name : folder.entryList(QDir::Files))
                folder.remove(name);
        }
}

// Joins the two files with the start command's output first; a file that cannot be opened adds
// nothing.
std::string PostfixServer::log() const {
    std::string all;
    for (const char* name : {"/start.log", "/maillog"}) {
        QFile f(m_dir.path() + name);
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll().toStdString();
    }
    return all;
}
