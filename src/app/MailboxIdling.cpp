/*
 * Keeps a MailboxWatcher supplied with the mailboxes to wait on and turns its signals into check
 * requests and log lines. A change of the automatic check or the end of a command leads through
 * follow() to followList(), which may wait for passwords and then replaces the watched set
 * together with m_keys. That map leads from the name the watcher reports back to the mailbox to
 * check. Resume from sleep and a regained network bypass this path and only reconnect what is
 * already watched.
 */
#include "MailboxIdling.h"

#include "AutomaticCheck.h"
#include "MainWindow.h"
#include "mail/CheckCommand.h"
#include "mail/MailError.h"
#include "mail/ServerAddress.h"

#include <QDBusConnection>
#include <QNetworkInformation>

#include <vector>

namespace {

// The name a mailbox is watched under: its login, server and folder.
std::string nameOf(const MailboxKey& key) {
    return key.user + "@" + key.host + ":" + std::to_string(key.port) + "/" + key.folder;
}

// A server field that does not parse counts as a password login, so followList() then needs a
// stored password for it.
bool signsInWithToken(const GameEntry& entry) {
    try {
        return parseServerAddress(entry.pop3Server, MailService::Pop3, 110)
            .tokenMechanism.has_value();
    } catch (const MailError&) {
        return false;
    }
}

} // namespace

MailboxIdling::MailboxIdling(MainWindow& window, AutomaticCheck& automaticCheck, QObject* parent)
    : QObject(parent), m_window(window), m_automaticCheck(automaticCheck), m_watcher(this) {
    // The window's constructor has set this hook by now, so the watch signs in through the same
    // OAuthSession as the mail clients.
    m_watcher.accessTokens = window.imapClient.accessTokens;
    connect(&m_watcher, &MailboxWatcher::mailArrived, this, &MailboxIdling::onMailArrived);
    connect(&m_watcher, &MailboxWatcher::loginRefused, this, &MailboxIdling::onLoginRefused);
    connect(&automaticCheck, &AutomaticCheck::changed, this, &MailboxIdling::follow);
    // The list may have changed with any command, the first one loads it.
    connect(&window.runner(), &CommandRunner::busyChanged, this, [this] {
        if (!m_window.runner().busy())
            follow();
    });
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(onPrepareForSleep(bool)));
    followNetwork();
    follow();
}

void MailboxIdling::followNetwork() {
    if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance())
        return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                if (reachability == QNetworkInformation::Reachability::Online)
                    m_watcher.reconnectAll();
            });
}

void MailboxIdling::onPrepareForSleep(bool sleeping) {
    // logind sends true before the sleep and false after the resume; only the latter calls for new
    // connections.
    if (!sleeping)
        m_watcher.reconnectAll();
}

void MailboxIdling::follow() {
    // In milliseconds, at least one second: an interval of 0 gives 1000, one of 600000 stays.
    m_watcher.longestPauseMs = std::max(1000, m_automaticCheck.intervalMs());
    // The task ends by itself; a later follow makes what it found stale.
    followList(++m_generation);
}

// The IMAP mailboxes of the list's live games, each once, with the password the first of
// its games stores; a game without one is left to the interval (its check asks).
QCoro::Task<> MailboxIdling::followList(int generation) {
    std::vector<WatchedMailbox> mailboxes;
    std::map<std::string, MailboxKey> keys;
    if (m_automaticCheck.on()) {
        const GameList& list = m_window.gameList();
        std::vector<GameEntry> entries;
        for (std::int32_t slot = 0; slot < list.usedSlots; ++slot)
            if (const GameEntry* entry = list.slot(slot); entry && entry->live())
                entries.push_back(*entry); // a copy: the list may change while the keyring reads
        for (GameEntry& entry : entries) {
            const MailboxKey key = mailboxKeyOf(entry, 110);
            const std::string name = nameOf(key);
            // A name enters keys only after its password was found, so if the first of two games
            // on a mailbox stores none, the second is still tried.
            if (key.folder.empty() || key.port == 0 || entry.resultFolder.empty() ||
                key.user.empty() || keys.count(name))
                continue;
            std::string password;
            if (!signsInWithToken(entry)) {
                try {
                    // A keyring failure leaves the password empty and so skips this game like one
                    // without a password, while the others go on.
                    password = co_await openPassword(entry);
                } catch (const std::exception&) {
                }
                if (password.empty())
                    continue;
            }
            keys[name] = key;
            mailboxes.push_back({name, {entry.pop3Server, entry.pop3User, password, 60000}});
        }
    }
    // If run 4 still waits for the keyring when follow() starts run 5, run 4 ends here and cannot
    // overwrite the newer set.
    if (generation != m_generation)
        co_return;
    // Nothing is awaited between these two steps, so the names and the watched set change
    // together. With the automatic check off both are empty.
    m_keys = std::move(keys);
    m_watcher.watch(std::move(mailboxes));
}

void MailboxIdling::onMailArrived(const QString& name) {
    // A name that has left the set since is ignored.
    const auto key = m_keys.find(name.toStdString());
    if (key != m_keys.end())
        m_window.requestMailboxCheck(key->second, name);
}

void MailboxIdling::onLoginRefused(const QString& name, const QString& reply) {
    const auto key = m_keys.find(name.toStdString());
    const QString server = key == m_keys.end() ? name : QString::fromStdString(key->second.host);
    const QString text =
        QStringLiteral("The IMAP login to %1 was refused, so Corvane no longer waits there for "
                       "new mail: %2")
            .arg(server, reply);
    m_window.logOutsideCommand(text.toStdString());
    Q_EMIT loginRefused(text);
}
