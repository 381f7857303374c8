/*
 * Wraps POSIX and Qt file calls in functions that take byte-string paths and report failure
 * through what they return. Both writers put the bytes in a temporary file that takes the target's
 * name only once everything has succeeded, so a reader of the target finds the old contents or the
 * new ones. The two lookups try places in a fixed order and stop at the first that fits. An atomic
 * call counter is the only state kept between calls.
 */
#include "FileSystem.h"

#include "Ascii.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::atomic<std::uint64_t> fileSystemCalls{0};
}

std::uint64_t fileSystemCallCount() {
    return fileSystemCalls.load(std::memory_order_relaxed);
}

void countFileSystemCall() {
    // Counts entries into functions, not system calls: sameFile adds one for its two stats.
    // Relaxed order is enough because the counter guards no other data.
    fileSystemCalls.fetch_add(1, std::memory_order_relaxed);
}

bool fileExists(const std::string& path) {
    countFileSystemCall();
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool sameFile(const std::string& a, const std::string& b) {
    countFileSystemCall();
    struct stat first {
    }, second{};
    // Inode numbers are unique only within one file system, so the device must match too. A path
    // that cannot be queried makes the answer false.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<SerialDateTime> fileAge(const std::string& path) {
    countFileSystemCall();
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    QDateTime local = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).toLocalTime();
    const QTime t = local.time();
    // A file written at 12:30:45 gets the age 12:30:44.
    local.setTime(QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
    return toTDateTime(local);
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that makes no progress counts as a failure, otherwise the loop could run
        // forever.
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

namespace {
// Creates a new file under a free temporary name in the folder (ending in "/"), with the
// given creation mode less the umask. The name is short, so it fits wherever the target's
// name fits. Returns the descriptor (or -1) and sets path.
int createTemporaryIn(const std::string& folder, mode_t mode, std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".corvane-%08x", QRandomGenerator::global()->generate());
        path = folder + name;
        // O_EXCL makes the open fail when the name is taken, so an existing file is never
        // overwritten.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Only a taken name is worth another try; a missing folder or a denied permission would
        // fail for every name.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool copyBytes(int in, int out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(out, buffer, size_t(n)))
            return false;
    }
}
} // namespace

std::string writeFileAtomically(const std::string& path, std::string_view bytes, bool ownerOnly) {
    countFileSystemCall();
    QSaveFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString().toStdString();
    if (ownerOnly)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // A short write skips commit, and the QSaveFile then discards its temporary file on
    // destruction.
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit())
        return file.errorString().toStdString();
    return {};
}

bool copyFileReplacing(const std::string& source, const std::string& target, CopiedMode mode) {
    countFileSystemCall();
    struct stat src {};
    if (::stat(source.c_str(), &src) != 0 || !S_ISREG(src.st_mode))
        return false;
    // Links are followed here, so a target that is a link to the source stays a link instead of
    // being replaced by the rename.
    if (sameFile(source, target))
        return true;

    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // A copy that keeps the source's mode starts private and gets that mode once written.
    std::string temp;
    // The temporary file must be in the target's folder because rename cannot cross file systems.
    const int out =
        createTemporaryIn(folderPart(target), mode == CopiedMode::Ordinary ? 0666 : 0600, temp);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = copyBytes(in, out);
    // The mask keeps the nine permission bits and drops set-user-ID, set-group-ID and sticky.
    if (mode == CopiedMode::OfSource)
        ::fchmod(out, src.st_mode & 0777);
    // close comes first in the expression so that it runs even after a failed copy; it can also
    // report a write error that came late.
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

std::string pathInFolder(const std::string& folder, const std::string& name) {
    // An empty folder gives the bare name, relative to the current folder, and not a path at the
    // root.
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool deleteFile(const std::string& path) {
    countFileSystemCall();
    return ::unlink(path.c_str()) == 0;
}

std::string installedDataFile(const std::string& relativePath) {
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString relative = QString::fromStdString(relativePath);
    QStringList candidates{exeDir + QLatin1Char('/') + relative,
                           exeDir + QStringLiteral("/../share/corvane/") + relative};
    for (const QString& dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        candidates << dir + QStringLiteral("/corvane/") + relative;
    for (const QString& candidate : candidates) {
        countFileSystemCall();
        const QFileInfo info(candidate);
        // Resolving the path removes the ".." of the second candidate and any links.
        if (info.isFile())
            return info.canonicalFilePath().toStdString();
    }
    return {};
}

std::string dataFolder() {
    countFileSystemCall();
    auto withSlash = [](QString dir) {
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        return dir.toStdString();
    };
    // An empty variable counts as unset. A folder named here is taken without checking that it
    // exists.
    const QByteArray home = qgetenv("CORVANE_HOME");
    if (!home.isEmpty())
        return withSlash(QString::fromLocal8Bit(home));

    // Before the toolkit is set up (the list file is read ahead from the program's start),
    // the executable's folder is taken from the kernel's link to it, as the toolkit does.
    const QString exeDir = QCoreApplication::instance()
                               ? QCoreApplication::applicationDirPath()
                               : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    // Without the test for an empty folder, an unresolved executable link would make this look for
    // the list in the root folder.
    if (!exeDir.isEmpty() && fileExists(QFile::encodeName(exeDir).toStdString() + "/Corvane.adf"))
        return withSlash(exeDir);
    // Qt builds this path from the organization and application names, so setting them after a
    // call would change the answer.
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}
