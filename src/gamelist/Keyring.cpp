/*
 * Turns QtKeychain's asynchronous jobs into blocking calls and keeps the game list's passwords in
 * step with the keyring. Reading, writing and removing each build a job keyed by account, hand it
 * to runJob and turn a bad outcome into a KeyringError. On a save, saveListFile first asks
 * available(), then runs moveToKeyring on its own copy of the list, so the references end up in
 * the written file while the caller's list stays unchanged. No state is held between calls.
 */
#include "Keyring.h"

#include "GameList.h"
#include "PasswordProtector.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {
// Entries are found by this text together with the account, so changing it would leave passwords
// already stored out of reach.
const QString service = QStringLiteral("Corvane");
// A control byte no one types, then a name and a scheme version.
const std::string marker = "\x01"
                           "corvane-keyring-1:";

// How a job ended, kept apart from the job: one that outlives its time-out deletes itself
// when it finishes at last.
struct JobOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

// The job must come from new, since it deletes itself after finishing; callers use only the
// returned outcome, never the job again.
JobOutcome runJob(QKeychain::Job* job) {
    auto outcome = std::make_shared<JobOutcome>();
    job->setAutoDelete(true);
    // Without a keyring the job must fail, not fall back to storing the password in plain text.
    job->setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [outcome, &loop](QKeychain::Job* j) {
        outcome->finished = true;
        outcome->error = j->error();
        outcome->errorText = j->errorString();
        if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(j))
            outcome->text = reading->textData();
        loop.quit();
    });
    // With the loop as its context, the timer's call is dropped once the loop is gone.
    QTimer::singleShot(Keyring::timeOutMs, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    // The lambda holds the local loop by reference, so a job finishing after the time-out must no
    // longer reach it.
    QObject::disconnect(job, nullptr, &loop, nullptr);
    if (!outcome->finished)
        throw KeyringError("The keyring did not answer within " +
                           std::to_string(Keyring::timeOutMs / 1000) + " seconds");
    return *outcome;
}

[[noreturn]] void fail(const char* what, const std::string& account, const JobOutcome& outcome) {
    throw KeyringError(std::string("Cannot ") + what + " the password of " + account +
                       " in the keyring: " + outcome.errorText.toStdString());
}

// A daemon that is not running yet counts too, if the bus can start it on demand.
bool busOffers(const QDBusConnectionInterface& bus, const QString& name) {
    return bus.isServiceRegistered(name) || bus.activatableServiceNames().value().contains(name);
}
} // namespace

bool Keyring::available() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    return names && (busOffers(*names, QStringLiteral("org.freedesktop.secrets")) ||
                     busOffers(*names, QStringLiteral("org.kde.kwalletd5")));
}

std::string Keyring::accountOf(const GameEntry& entry) {
    return "POP3 " + entry.pop3User + "@" + entry.pop3Server;
}

// User "ann" on server "mail" gives the account "POP3 ann@mail", and the reference is the marker
// followed by that text.
std::string Keyring::reference(const std::string& account) {
    return marker + account;
}

bool Keyring::isReference(std::string_view stored) {
    return stored.starts_with(marker);
}

// Call it only when isReference is true: the marker's length is cut off unchecked, and a shorter
// text makes substr throw.
std::string Keyring::accountIn(std::string_view reference) {
    return std::string(reference.substr(marker.size()));
}

// An entry holding an empty password returns an empty string, which differs from nullopt for no
// entry.
std::optional<std::string> Keyring::read(const std::string& account) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(QString::fromStdString(account));
    const JobOutcome outcome = runJob(job);
    if (outcome.error == QKeychain::EntryNotFound)
        return std::nullopt;
    if (outcome.error != QKeychain::NoError)
        fail("read", account, outcome);
    return outcome.text.toStdString();
}

void Keyring::write(const std::string& account, const std::string& password) {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(QString::fromStdString(account));
    // As text, so other tools (secret-tool, the keyring's window) show it as typed.
    job->setTextData(QString::fromStdString(password));
    if (const JobOutcome outcome = runJob(job); outcome.error != QKeychain::NoError)
        fail("store", account, outcome);
}

void Keyring::remove(const std::string& account) {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(QString::fromStdString(account));
    const JobOutcome outcome = runJob(job);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        fail("remove", account, outcome);
}

std::string moveToKeyring(GameList& list) {
    for (std::int32_t s : list.liveSlots()) {
        GameEntry& e = list.entries[size_t(s)];
        const std::string password =
            e.password.empty() && PasswordProtector::isProtected(e.sealedPassword)
                ? PasswordProtector().unprotect(e.sealedPassword)
                : e.password.str();
        // Also skips an entry that already holds a reference, leaving its sealedPassword as it is.
        if (password.empty())
            continue;
        const std::string account = Keyring::accountOf(e);
        try {
            Keyring::write(account, password);
        } catch (const KeyringError& refused) {
            // Stopping at the first refusal avoids a further prompt or time-out for each remaining
            // game; entries moved before it keep their references.
            return refused.what();
        }
        // Done only after the write succeeded. The clear text must go, because writeEntry prefers
        // a non-empty password over sealedPassword and would not write the reference.
        e.password.clear();
        e.sealedPassword = Keyring::reference(account);
    }
    return {};
}

std::string passwordStoreName() {
    return Keyring::available()
               ? "POP3 passwords are kept in the desktop's keyring"
               : "POP3 passwords are kept in the list file, sealed with the key file " +
                     PasswordProtector::defaultKeyFile();
}

namespace {
// A reference wins over the current user and server, which may have changed since the password was
// stored.
std::string keyringAccountOf(const GameEntry& e) {
    return Keyring::isReference(e.sealedPassword) ? Keyring::accountIn(e.sealedPassword)
                                                  : Keyring::accountOf(e);
}
} // namespace

// The removed entry must no longer be live in the list, or it would match itself and its password
// would stay in the keyring.
void forgetKeyringEntry(const GameList& list, const GameEntry& removed) {
    const std::string account = keyringAccountOf(removed);
    for (std::int32_t s : list.liveSlots())
        if (keyringAccountOf(list.entries[size_t(s)]) == account)
            return;
    if (Keyring::available())
        Keyring::remove(account);
}
