#include "InstanceLock.h"

#include "platform/FileSystem.h"
#include "platform/Wakeup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
constexpr int holderTimeoutMs = 2000;
// What a later copy sends; the holder takes any bytes as the request.
const QByteArray comeForwardRequest = "come forward\n";

QString localPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

// The lock file in the data folder. The lock is the program's first write there, so the
// folder is made here when it is missing.
QString lockFileIn(const std::string& folder) {
    QDir().mkpath(localPath(folder));
    return localPath(folder + instanceLockName);
}

// The holder's socket: in the user's private runtime folder, named for the data folder
// (one folder reached by several paths gives one name).
QString socketPathFor(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray digest = QCryptographicHash::hash(
        QFile::encodeName(canonical.isEmpty() ? folder : canonical), QCryptographicHash::Sha256);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/corvane-") + QString::fromLatin1(digest.toHex().left(16)) +
           QStringLiteral(".socket");
}
} // namespace

InstanceLock::InstanceLock(const std::string& folder)
    : m_lockFile(lockFileIn(folder)), m_socketPath(socketPathFor(localPath(folder))) {
    // Only a lock whose process has died is stale, however long its holder runs.
    m_lockFile.setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::acquire() {
    if (m_lockFile.isLocked())
        return true;
    if (m_lockFile.tryLock(0)) {
        listen();
        return true;
    }
    return m_lockFile.error() != QLockFile::LockFailedError;
}

void InstanceLock::listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a holder that died is ours to replace: we hold the lock now.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath))
        return; // the program runs on; a later copy just cannot bring this window forward
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (!client->readAll().isEmpty())
                    Q_EMIT comeForwardAsked();
            });
        }
    });
}

QCoro::Task<bool> InstanceLock::reachHolder() {
    if (!m_holder) {
        m_holder = std::make_unique<QLocalSocket>();
        m_holder->connectToServer(m_socketPath);
        co_await waitForHolder(
            [this] { return m_holder->state() != QLocalSocket::ConnectingState; });
    }
    co_return m_holder->state() == QLocalSocket::ConnectedState;
}

QCoro::Task<> InstanceLock::askHolderToComeForward() {
    if (!co_await reachHolder())
        co_return;
    m_holder->write(comeForwardRequest);
    co_await waitForHolder([this] { return m_holder->bytesToWrite() == 0; });
    m_holder->disconnectFromServer();
    co_await waitForHolder([this] { return m_holder->state() == QLocalSocket::UnconnectedState; });
}

QCoro::Task<> InstanceLock::waitForHolder(std::function<bool()> done) {
    Wakeup wakeup;
    wakeup.on(m_holder.get(), &QLocalSocket::stateChanged);
    wakeup.on(m_holder.get(), &QLocalSocket::bytesWritten);
    wakeup.on(m_holder.get(), &QLocalSocket::errorOccurred);
    wakeup.after(holderTimeoutMs);
    while (!done() && !wakeup.timedOut())
        co_await wakeup;
}
