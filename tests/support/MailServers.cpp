/*
 * Runs a real dovecot (POP3 and IMAP) and a Python SMTP sink for tests, with their files in one
 * temporary folder. The constructor makes the certificate first, since both servers are given it,
 * then starts the sink and dovecot. Tests work through that folder: users and messages go in as
 * files dovecot reads, while logins, received mails and transcripts are read back from files the
 * servers write. Token logins are process-wide state read when a server starts, so they must be
 * set before the first call of instance() to reach both servers.
 */
#include "MailServers.h"

#include "ServerProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <stdexcept>

namespace {

// When the tests run as root, dovecot runs under this id instead. The setpriv arguments in
// startDovecot spell the same number as text, so both must change together.
constexpr uid_t nobodyId = 65534;

void writeFile(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as empty text, so the log can be asked for before dovecot has
// made it.
std::string readText(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

// The words in capitals are placeholders that startDovecot fills in. The login and anvil services
// get an empty chroot because dovecot runs without root here, and chroot needs root. The zero
// auth_failure_delay and the closed anvil-auth-penalty socket keep failed logins from slowing the
// ones after them.
const char* dovecotTemplate = R"(protocols = pop3 imap
listen = 127.0.0.1
base_dir = DIR/run
state_dir = DIR/state
instance_name = test-PORT
log_path = DIR/dovecot.log
default_internal_user = RUN_USER
default_internal_group = RUN_GROUP
default_login_user = RUN_USER
mail_uid = RUN_USER
mail_gid = RUN_GROUP
first_valid_uid = 1
first_valid_gid = 1
ssl = yes
ssl_cert = <DIR/cert.pem
ssl_key = <DIR/key.pem
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u DIR/users/%u
}
userdb {
  driver = passwd-file
  args = username_format=%u DIR/users/%u
}
mail_location = maildir:DIR/mail/%u
service pop3-login {
  chroot =
  inet_listener pop3 {
    port = PORT
  }
  inet_listener pop3s {
    port = PORTS
    ssl = yes
  }
}
service imap-login {
  chroot =
  inet_listener imap {
    port = IMAPPORT
  }
  inet_listener imaps {
    port = IMAPSPORT
    ssl = yes
  }
}
service auth {
  unix_listener auth-client {
    mode = 0666
  }
}
service anvil {
  chroot =
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
)";

// Token logins, when enabled: dovecot's oauth2 password database for the XOAUTH2 and
// OAUTHBEARER mechanisms, asking the provider about each token.
const char* oauth2Passdb = R"(auth_mechanisms = plain login xoauth2 oauthbearer
passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = DIR/dovecot-oauth2.conf.ext
}
)";

// dovecot posts each token to the URL, accepts it when the answer's "active" is true, and takes
// the user name from "sub".
const char* oauth2Template = R"(introspection_mode = post
introspection_url = URL
force_introspection = yes
username_attribute = sub
active_attribute = active
active_value = true
)";

struct TokenLogins {
    std::string introspectionUrl; // with the client's name and secret as its user part
    std::string client;
    std::string secret;
};

// Empty until enableTokenLogins is called; startSink and startDovecot look here each time they
// run.
std::optional<TokenLogins>& tokenLogins() {
    static std::optional<TokenLogins> logins;
    return logins;
}

// The search goes on behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// Affects later starts only: a running dovecot takes the values up at restartDovecot, but the sink
// does not, as it is started once, in the constructor.
void MailServers::enableTokenLogins(const std::string& introspectionUrl, const std::string& client,
                                    const std::string& secret) {
    tokenLogins() = TokenLogins{introspectionUrl, client, secret};
}

MailServers& MailServers::instance() {
    return oneUntilTheApplicationEnds<MailServers>([] { return new MailServers; });
}

MailServers::MailServers() : m_dir(QDir::tempPath() + QStringLiteral("/corvane-mail-XXXXXX")) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make the mail servers' folder");
    // Decides which user dovecot runs as and whether giveToRunUser does anything, so it is set
    // before the servers start.
    m_root = ::geteuid() == 0;
    QDir().mkpath(QString::fromStdString(dir() + "mail"));
    QDir().mkpath(QString::fromStdString(dir() + "smtp"));
    makeCertificate();
    startSink();
    startDovecot();
}

// Both are stopped in the body, before the members are destroyed, because m_dir takes the folder
// with it when it goes.
MailServers::~MailServers() {
    stopGroup(m_dovecot.get());
    stopGroup(m_sink.get());
}

std::string MailServers::dir() const {
    return m_dir.path().toStdString() + "/";
}

// Files a root test makes belong to root, and a dovecot running as nobodyId could not work with
// them. Without root, the test's own user runs dovecot and owns the files already.
void MailServers::giveToRunUser(const std::string& path) const {
    if (!m_root)
        return;
    QProcess::execute("chown", {"-R", QString::number(nobodyId) + ":" + QString::number(nobodyId),
                                QString::fromStdString(path)});
}

// The alternative names let a client check the certificate against localhost as well as 127.0.0.1.
// With -nodes the key has no passphrase, so the servers can load it unattended. The result is also
// non-zero when openssl cannot be started.
void MailServers::makeCertificate() {
    if (QProcess::execute("openssl",
                          {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                           "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                           "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                           "-keyout", QString::fromStdString(keyPath()), "-out",
                           QString::fromStdString(certificatePath())}) != 0)
        throw std::runtime_error("openssl could not make the test certificate");
}

// Tries up to five times to bring dovecot up. A fresh start picks new ports for each attempt; a
// restart keeps the old ones, so clients set up with them can connect again.
void MailServers::startDovecot(bool restart) {
    const std::string d = dir();
    QDir().mkpath(QString::fromStdString(d + "run"));
    QDir().mkpath(QString::fromStdString(d + "state"));
    QDir().mkpath(QString::fromStdString(d + "users"));

    // Without root dovecot cannot switch to another user, so the configuration must name the user
    // and group it is started as.
    std::string runUser, runGroup;
    if (m_root) {
        runUser = getpwuid(nobodyId) ? getpwuid(nobodyId)->pw_name : "nobody";
        runGroup = getgrgid(nobodyId) ? getgrgid(nobodyId)->gr_name : "nogroup";
    } else {
        runUser = getpwuid(::geteuid())->pw_name;
        runGroup = getgrgid(::getegid())->gr_name;
    }

    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!restart) {
            m_pop3Port = freePort();
            m_pop3sPort = freePort();
            m_imapPort = freePort();
            m_imapsPort = freePort();
        }
        std::string conf = dovecotTemplate;
        // The order matters, as PORT is part of the other port words: replaced first with 4100, it
        // would turn PORTS into 4100S. The folder goes in after the ports, so letters in its
        // random name are not taken for a port word.
        conf = replaceAll(conf, "IMAPSPORT", std::to_string(m_imapsPort));
        conf = replaceAll(conf, "IMAPPORT", std::to_string(m_imapPort));
        conf = replaceAll(conf, "PORTS", std::to_string(m_pop3sPort));
        conf = replaceAll(conf, "PORT", std::to_string(m_pop3Port));
        conf = replaceAll(conf, "DIR/", d);
        conf = replaceAll(conf, "RUN_USER", runUser);
        conf = replaceAll(conf, "RUN_GROUP", runGroup);
        if (const auto& logins = tokenLogins()) {
            // The oauth2 password database takes the place of the mechanisms line and so stands
            // ahead of the passwd-file one. The line is matched exactly, newline included, so a
            // change to it in the template must be made here too.
            conf = replaceAll(conf, "auth_mechanisms = plain login\n",
                              replaceAll(oauth2Passdb, "DIR/", d));
            // dovecot gets the client's name and secret inside the URL, whereas startSink passes
            // them as separate arguments.
            QUrl url(QString::fromStdString(logins->introspectionUrl));
            url.setUserName(QString::fromStdString(logins->client));
            url.setPassword(QString::fromStdString(logins->secret));
            writeFile(d + "dovecot-oauth2.conf.ext",
                      replaceAll(oauth2Template, "URL", url.toString().toStdString()));
        }
        writeFile(d + "dovecot.conf", conf);
        // Comes after the configuration is written, so the change of owner covers it along with
        // the key and the working folders.
        giveToRunUser(d);

        m_dovecot = std::make_unique<QProcess>();
        startInOwnSession(*m_dovecot);
        m_dovecot->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString conf_path = QString::fromStdString(d + "dovecot.conf");
        // With -F dovecot stays in the foreground, so its exit shows in the state of m_dovecot,
        // which the loop below watches.
        if (m_root)
            m_dovecot->start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                         "/usr/sbin/dovecot", "-F", "-c", conf_path});
        else
            m_dovecot->start("/usr/sbin/dovecot", {"-F", "-c", conf_path});
        if (!m_dovecot->waitForStarted(5000))
            throw std::runtime_error("dovecot did not start");
        // Ready means greeting; an exit (a busy port) means another try with new ports.
        for (int wait = 0; wait < 500 && m_dovecot->state() == QProcess::Running; ++wait) {
            if (greets(m_pop3Port, "+OK") && greets(m_imapPort, "* OK"))
                return;
            // This is both the pause between checks and the point where QProcess notices an exit;
            // no event loop runs here to update state(). 500 rounds of 10 ms give dovecot about 5
            // seconds, plus the time the checks take.
            m_dovecot->waitForFinished(10);
        }
        stopGroup(m_dovecot.get());
    }
    throw std::runtime_error("dovecot did not come up:\n" + dovecotLog());
}

// Log, users and mails stay in place, so logins() goes on counting across a restart.
void MailServers::restartDovecot() {
    stopGroup(m_dovecot.get());
    // A stale socket left in the run folder would slow the start by seconds.
    QDir(QString::fromStdString(dir() + "run")).removeRecursively();
    startDovecot(true);
}

void MailServers::startSink() {
    m_sink = std::make_unique<QProcess>();
    startInOwnSession(*m_sink);
    m_sink->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral(CORVANE_SMTP_SINK),
                          QString::fromStdString(dir() + "smtp"),
                          "--cert",
                          QString::fromStdString(certificatePath()),
                          "--key",
                          QString::fromStdString(keyPath()),
                          "--user",
                          smtpUser,
                          "--password",
                          smtpPassword};
    if (const auto& logins = tokenLogins())
        arguments << "--introspect" << QString::fromStdString(logins->introspectionUrl)
                  << "--introspect-client" << QString::fromStdString(logins->client)
                  << "--introspect-secret" << QString::fromStdString(logins->secret);
    m_sink->start("/usr/bin/python3", arguments);
    // The sink's first line of output is a JSON object with its ports, and its arrival is taken as
    // the sign that the sink is up. If the sink exits early, waitForReadyRead returns false
    // without using up the 10 seconds.
    while (!m_sink->canReadLine())
        if (!m_sink->waitForReadyRead(10000))
            throw std::runtime_error("the SMTP sink did not start");
    const QJsonObject ports = QJsonDocument::fromJson(m_sink->readLine()).object();
    m_smtpPort = ports["plain"].toInt();
    m_smtpStartTlsPort = ports["starttls"].toInt();
    m_smtpsPort = ports["smtps"].toInt();
    // A missing key reads as 0, so this also catches a line that is incomplete or not JSON.
    if (m_smtpPort <= 0 || m_smtpStartTlsPort <= 0 || m_smtpsPort <= 0)
        throw std::runtime_error("the SMTP sink gave no ports");
}

std::string MailServers::certificatePath() const {
    return dir() + "cert.pem";
}

std::string MailServers::keyPath() const {
    return dir() + "key.pem";
}

// One passwd file per user: dovecot checks a loaded file for changes at most once a
// second, but a user's first login always reads that user's new file.
void MailServers::addUser(const std::string& user, const std::string& password,
                          const std::string& settings) {
    const std::string file = dir() + "users/" + user;
    // The six colons leave uid, gid, gecos, home and shell empty, so `settings` lands in the extra
    // fields. The line is written under a temporary name so that dovecot does not read half of it.
    writeFile(file + ".tmp", user + ":{PLAIN}" + password + "::::::" + settings + "\n");
    giveToRunUser(file + ".tmp");
    // QFile::rename does not overwrite, so an earlier file must go first. Adding the same user
    // again thus replaces the password and settings.
    QFile::remove(QString::fromStdString(file));
    QFile::rename(QString::fromStdString(file + ".tmp"), QString::fromStdString(file));
}

void MailServers::clearMailbox(const std::string& user) {
    QDir(QString::fromStdString(dir() + "mail/" + user)).removeRecursively();
}

std::string MailServers::addMessage(const std::string& user, const std::string& raw,
                                    const std::string& folder) {
    static std::atomic<int> counter{0};
    // An empty folder means the inbox; others are subfolders with a leading dot, so "Archive" of
    // "anna" lies in mail/anna/.Archive/.
    const std::string box =
        dir() + "mail/" + user + "/" + (folder.empty() ? "" : "." + folder + "/");
    for (const char* sub : {"tmp", "new", "cur"})
        QDir().mkpath(QString::fromStdString(box + sub));
    // The counter keeps names apart within this process, the process id between processes. The
    // first name begins with 1000000001.
    const std::string name = std::to_string(1000000000 + ++counter) + ".M" +
                             std::to_string(counter) + "P" + std::to_string(::getpid()) + ".test";
    writeFile(box + "tmp/" + name, raw);
    // The owner changes while the message is still in tmp, so the rename into new shows dovecot a
    // message that is complete and readable.
    giveToRunUser(box);
    QFile::rename(QString::fromStdString(box + "tmp/" + name),
                  QString::fromStdString(box + "new/" + name));
    return box + "new/" + name;
}

// Counts the inbox alone: messages in subfolders and unfinished ones in tmp are left out, and a
// mailbox that does not exist yet gives 0.
int MailServers::mailboxSize(const std::string& user) const {
    const std::string box = dir() + "mail/" + user + "/";
    int count = 0;
    for (const char* sub : {"new", "cur"})
        count += int(QDir(QString::fromStdString(box + sub)).entryList(QDir::Files).size());
    return count;
}

// The auth-client listener of the template, under its base_dir. restartDovecot removes that
// folder, so connections to the socket do not outlast a restart.
std::string MailServers::authSocketPath() const {
    return dir() + "run/auth-client";
}

std::string MailServers::dovecotLog() const {
    return readText(dir() + "dovecot.log");
}

int MailServers::logins(const std::string& user) const {
    const std::string log = dovecotLog();
    // The closing bracket is part of the search, so logins of "anna" do not count for "ann".
    const std::string line = "Login: user=<" + user + ">";
    int count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    return count;
}

// Reads the log again every 10 ms for up to 5 seconds. On a timeout it returns the log as it
// stands instead of throwing, so the caller must still check for the text.
std::string MailServers::dovecotLogOnceItHolds(const std::string& text) const {
    const QDeadlineTimer deadline(5000);
    std::string log = dovecotLog();
    while (log.find(text) == std::string::npos && !deadline.hasExpired()) {
        QThread::msleep(10);
        log = dovecotLog();
    }
    return log;
}

std::vector<MailServers::ReceivedMail> MailServers::received() const {
    std::vector<ReceivedMail> mails;
    const QDir folder(QString::fromStdString(dir() + "smtp"));
    for (const QString& json : folder.entryList({"*.json"}, QDir::Files, QDir::Name)) {
        // Cuts ".json" off, so that a.json is paired with a.eml; if the .eml cannot be read, `raw`
        // stays empty.
        const QString base = json.chopped(5);
        const QJsonObject meta =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(readText(folder.filePath(json).toStdString())))
                .object();
        ReceivedMail mail;
        mail.raw = readText(folder.filePath(base + ".eml").toStdString());
        mail.helo = meta["helo"].toString().toStdString();
        mail.mailFrom = meta["mail_from"].toString().toStdString();
        for (const auto& to : meta["rcpt_to"].toArray())
            mail.rcptTo.push_back(to.toString().toStdString());
        mail.tls = meta["tls"].toBool();
        mail.authUser = meta["auth_user"].toString().toStdString();
        mails.push_back(std::move(mail));
    }
    return mails;
}

// Joins the transcripts in the order of their file names.
std::string MailServers::smtpTranscript() const {
    const QDir folder(QString::fromStdString(dir() + "smtp"));
    std::string all;
    for (const QString& name : folder.entryList({"conn-*.txt"}, QDir::Files, QDir::Name))
        all += readText(folder.filePath(name).toStdString());
    return all;
}

// Deletes the files received() and smtpTranscript() read, without restarting the sink, so its
// ports stay valid.
void MailServers::clearReceived() {
    QDir folder(QString::fromStdString(dir() + "smtp"));
    for (const QString& name : folder.entryList({"*.json", "*.eml", "conn-*.txt"}, QDir::Files))
        folder.remove(name);
}
