#include "InstanceLock.h"

#include "platform/FileSystem.h"
#include "platform/Wakeup.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int holderTimeoutMs = 2000;
// What a later copy sends; the holder takes any bytes as the request.
const QByteArray comeForwardRequest = "come forward\n";

QString localPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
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

InstanceLock::InstanceLock(const std::string& folder) : m_path(folder + instanceLockName) {
    // The lock is the program's first write in the data folder, so the folder is made
    // here when it is missing (before its socket's name is taken from its real path).
    makePrivateFolder(folder);
    m_socketPath = socketPathFor(localPath(folder));
}

InstanceLock::~InstanceLock() {
    if (m_fd < 0)
        return;
    if (m_taken)
        ::unlink(m_path.c_str()); // still locked: a copy starting now finds it gone
    ::close(m_fd);
}

InstanceLock::Acquired InstanceLock::acquire() {
    if (m_taken)
        return Acquired::Taken;
    // A copy that removed its lock file as this one opened it leaves a file nobody finds:
    // the lock counts only on the file that is in place.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_taken = true; // no lock file can be made here: nothing to keep apart
            return Acquired::Taken;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(fd);
            if (held)
                return Acquired::HeldHere;
            m_taken = true; // a file system without locks: nothing to keep apart
            return Acquired::Taken;
        }
        struct stat opened {
        }, inPlace{};
        if (::fstat(fd, &opened) == 0 && ::lstat(m_path.c_str(), &inPlace) == 0 &&
            opened.st_dev == inPlace.st_dev && opened.st_ino == inPlace.st_ino) {
            m_fd = fd;
            break;
        }
        ::close(fd);
    }
    if (m_fd < 0)
        return Acquired::HeldHere;
    // Locked: no copy on this host holds it. The lock file may still name a copy on
    // another host, whose lock does not reach here.
    char bytes[1024];
    const ssize_t got = ::pread(m_fd, bytes, sizeof bytes - 1, 0);
    const QStringList lines =
        QString::fromUtf8(bytes, std::max<ssize_t>(got, 0)).split(QLatin1Char('\n'));
    const QString host = lines.size() > 2 ? lines[2].trimmed() : QString();
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) {
        struct stat st {};
        ::fstat(m_fd, &st);
        m_holderHost = host.toStdString();
        m_heldSince = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
        return Acquired::HeldElsewhere;
    }
    claim();
    return Acquired::Taken;
}

void InstanceLock::takeOver() {
    if (m_fd >= 0 && !m_taken)
        claim();
}

void InstanceLock::claim() {
    const QByteArray name = QByteArray::number(qint64(::getpid())) + "\ncorvane\n" +
                            QSysInfo::machineHostName().toUtf8() + "\n";
    ::fchmod(m_fd, 0600); // one left by an older version may be readable by others
    if (::ftruncate(m_fd, 0) == 0 && ::pwrite(m_fd, name.constData(), size_t(name.size()), 0) > 0)
        ::fsync(m_fd);
    m_taken = true;
    listen();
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
