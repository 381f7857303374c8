#include "Keyring.h"

#include "GameList.h"
#include "PasswordProtector.h"

#include "platform/Ascii.h"
#include "platform/Wakeup.h"

#include <QCoro/QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {
// Entries are found by this text together with the account, so changing it would leave passwords
// already stored out of reach.
const QString service = QStringLiteral("Corvane");
// A control byte no one types, then a name and a scheme version.
const std::string marker = "\x01"
                           "corvane-keyring-1:";

// How long a job runs before the caller is told that the keyring is waited for (an unlock
// prompt is open, most likely), and the least time between two tries of a job.
constexpr int slowAfterMs = 500;
constexpr int retryAfterMs = 1000;

int testTimeOutMs = 0;

// What the keyring holds for each account as far as this run knows (read or written by it):
// a save writes back only the passwords that changed, so a locked keyring is not asked to
// unlock for passwords it already holds.
std::map<std::string, std::string>& knownValues() {
    static std::map<std::string, std::string> known;
    return known;
}

// Whether the last save's move into the keyring was refused (the rest then stayed sealed
// with the key file).
bool lastMoveRefused = false;

// How a job ended, kept apart from the job: one that outlives its wait deletes itself when
// it finishes at last.
struct JobOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

// A job that failed because the keyring's daemon did not answer its D-Bus call in time
// (KWallet's and D-Bus's own limit of 25 seconds, passed on as an error): it has not
// answered yet, which is no refusal.
bool notAnsweredYet(const JobOutcome& outcome) {
    if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)
        return false;
    const std::string text = asciiLower(outcome.errorText.toStdString());
    for (const char* sign : {"noreply", "did not receive a reply", "timeout", "timed out"})
        if (text.find(sign) != std::string::npos)
            return true;
    return false;
}

// Tells the caller that the keyring is waited for, once, and that the wait ended.
class SlowNotice {
public:
    explicit SlowNotice(const KeyringWait& wait) : m_wait(wait) {}
    ~SlowNotice() {
        if (m_told && m_wait.waiting)
            m_wait.waiting(false);
    }
    SlowNotice(const SlowNotice&) = delete;
    SlowNotice& operator=(const SlowNotice&) = delete;
    void tell() {
        if (!m_told && m_wait.waiting)
            m_wait.waiting(true);
        m_told = true;
    }
    bool told() const { return m_told; }

private:
    const KeyringWait& m_wait;
    bool m_told = false;
};

// What a job does with an account's entry.
enum class JobKind { Read, Write, Remove };

QKeychain::Job* makeJob(JobKind kind, const QString& key, const QString& text) {
    QKeychain::Job* job = nullptr;
    switch (kind) {
    case JobKind::Read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case JobKind::Write: {
        auto* writing = new QKeychain::WritePasswordJob(service);
        // As text, so other tools (secret-tool, the keyring's window) show it as typed.
        writing->setTextData(text);
        job = writing;
        break;
    }
    case JobKind::Remove:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    job->setKey(key);
    return job;
}

// One run of a job: started now, its outcome filled in when it finishes.
std::shared_ptr<JobOutcome> start(QKeychain::Job* job, Wakeup& wakeup) {
    auto outcome = std::make_shared<JobOutcome>();
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job* j) {
        outcome->finished = true;
        outcome->error = j->error();
        outcome->errorText = j->errorString();
        if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(j))
            outcome->text = reading->textData();
    });
    wakeup.on(job, &QKeychain::Job::finished);
    job->start();
    return outcome;
}

// Runs the job until it is answered, again while the keyring's daemon has not answered
// yet, bounded by the time-out and the wait's stop.
QCoro::Task<JobOutcome> runJob(JobKind kind, std::string account, QString text,
                               const KeyringWait& wait) {
    const QString key = QString::fromStdString(account);
    const int limit = Keyring::timeOut();
    QElapsedTimer clock;
    clock.start();
    SlowNotice notice(wait);
    for (;;) {
        const qint64 tryStarted = clock.elapsed();
        Wakeup wakeup;
        StopWatch watch(wait.stop, wakeup);
        const std::shared_ptr<JobOutcome> outcome = start(makeJob(kind, key, text), wakeup);
        const auto timedOut = [&] { return clock.elapsed() >= limit; };
        while (!outcome->finished && !watch.stopped() && !timedOut()) {
            const qint64 now = clock.elapsed();
            if (now >= slowAfterMs)
                notice.tell();
            wakeup.after(
                int(notice.told() ? limit - now : std::min<qint64>(slowAfterMs, limit) - now));
            co_await wakeup;
        }
        if (watch.stopped())
            throw KeyringUnanswered("Stopped by the user");
        if (outcome->finished && !notAnsweredYet(*outcome))
            co_return JobOutcome(*outcome);
        // Not answered: tried again after a pause, while the time allows.
        if (!timedOut()) {
            const qint64 next = std::min<qint64>(tryStarted + retryAfterMs, limit);
            while (clock.elapsed() < next && !watch.stopped()) {
                if (clock.elapsed() >= slowAfterMs)
                    notice.tell();
                wakeup.after(int(next - clock.elapsed()));
                co_await wakeup;
            }
            if (watch.stopped())
                throw KeyringUnanswered("Stopped by the user");
        }
        if (timedOut()) {
            const int seconds = std::max(1, (limit + 999) / 1000);
            throw KeyringUnanswered("The desktop's keyring did not answer for " +
                                    (wait.forWhom.empty() ? account : wait.forWhom) + " within " +
                                    std::to_string(seconds) + " seconds");
        }
    }
}

[[noreturn]] void fail(const char* what, const std::string& account, const JobOutcome& outcome) {
    throw KeyringError(std::string("Cannot ") + what + " the password of " + account +
                       " in the keyring: " + outcome.errorText.toStdString());
}

// One question to the bus itself, answered at once by any bus that runs.
QCoro::Task<QDBusMessage> askBus(QDBusConnection bus, QString method, QVariantList arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    constexpr int busTimeOutMs = 5000;
    const QDBusPendingCall pending = bus.asyncCall(call, busTimeOutMs);
    co_return co_await pending;
}
// The bus names a keyring answers on.
QStringList keyringNames() {
    return {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5")};
}
} // namespace

int Keyring::timeOut() {
    return testTimeOutMs > 0 ? testTimeOutMs : timeOutMs;
}

void Keyring::setTimeOutForTests(int ms) {
    testTimeOutMs = std::max(ms, 0);
}

QCoro::Task<bool> Keyring::available() {
    // Without an address Qt would start a bus of its own (on a bare X11 session), which
    // holds no keyring of the desktop's.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        co_return false;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    const QStringList keyrings = keyringNames();
    for (const QString& name : keyrings) {
        QVariantList arguments;
        arguments << name;
        const QDBusMessage owned =
            co_await askBus(bus, QStringLiteral("NameHasOwner"), std::move(arguments));
        if (owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool())
            co_return true;
    }
    const QDBusMessage activatable =
        co_await askBus(bus, QStringLiteral("ListActivatableNames"), QVariantList());
    const QStringList names = activatable.type() == QDBusMessage::ReplyMessage
                                  ? activatable.arguments().value(0).toStringList()
                                  : QStringList();
    co_return std::any_of(keyrings.begin(), keyrings.end(),
                          [&](const QString& name) { return names.contains(name); });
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

QCoro::Task<std::optional<std::string>> Keyring::read(std::string account,
                                                      const KeyringWait& wait) {
    const JobOutcome outcome = co_await runJob(JobKind::Read, account, QString(), wait);
    if (outcome.error == QKeychain::EntryNotFound) {
        knownValues().erase(account);
        co_return std::nullopt;
    }
    if (outcome.error != QKeychain::NoError)
        fail("read", account, outcome);
    knownValues()[account] = outcome.text.toStdString();
    co_return outcome.text.toStdString();
}

QCoro::Task<> Keyring::write(std::string account, std::string password, const KeyringWait& wait) {
    const JobOutcome outcome =
        co_await runJob(JobKind::Write, account, QString::fromStdString(password), wait);
    if (outcome.error != QKeychain::NoError)
        fail("store", account, outcome);
    knownValues()[account] = password;
}

QCoro::Task<> Keyring::remove(std::string account, const KeyringWait& wait) {
    const JobOutcome outcome = co_await runJob(JobKind::Remove, account, QString(), wait);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        fail("remove", account, outcome);
    knownValues().erase(account);
}

QCoro::Task<KeyringMove> moveToKeyring(const GameList& list, const KeyringWait& wait) {
    lastMoveRefused = false;
    KeyringMove move;
    for (std::int32_t s : list.liveSlots()) {
        const GameEntry& e = list.entries[size_t(s)];
        const std::string password =
            e.password.empty() && PasswordProtector::isProtected(e.sealedPassword)
                ? PasswordProtector().unprotect(e.sealedPassword)
                : e.password;
        if (password.empty())
            continue;
        const std::string account = Keyring::accountOf(e);
        const auto known = knownValues().find(account);
        const bool unchanged = known != knownValues().end() && known->second == password;
        try {
            if (!unchanged)
                co_await Keyring::write(account, password, wait);
        } catch (const KeyringError& error) {
            move.refused = error.what();
        }
        if (!move.refused.empty()) {
            lastMoveRefused = true;
            co_return move;
        }
        move.references[s] = Keyring::reference(account);
    }
    co_return move;
}

std::string passwordStoreName(bool keyringAvailable) {
    const std::string keyFile = PasswordProtector::defaultKeyFile();
    if (!keyringAvailable)
        return "POP3 passwords are kept in the list file, sealed with the key file " + keyFile;
    if (lastMoveRefused)
        return "POP3 passwords are kept in the list file, sealed with the key file " + keyFile +
               ", as the desktop's keyring refused them";
    return "POP3 passwords are kept in the desktop's keyring";
}

namespace {
// A reference wins over the current user and server, which may have changed since the password was
// stored.
std::string keyringAccountOf(const GameEntry& e) {
    return Keyring::isReference(e.sealedPassword) ? Keyring::accountIn(e.sealedPassword)
                                                  : Keyring::accountOf(e);
}
} // namespace

QCoro::Task<> forgetKeyringEntry(const GameList& list, const GameEntry& removed, KeyringWait wait) {
    // The list and the entry are read before any wait.
    const std::string account = keyringAccountOf(removed);
    for (std::int32_t s : list.liveSlots()) {
        const GameEntry& other = list.entries[size_t(s)];
        const bool holdsPassword = !other.password.empty() || !other.sealedPassword.empty();
        if (holdsPassword && keyringAccountOf(other) == account)
            co_return;
    }
    const bool keyring = co_await Keyring::available();
    if (keyring)
        co_await Keyring::remove(account, wait);
}
