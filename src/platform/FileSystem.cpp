/*
 * Queries, reads, writes, copies and clears away files, mostly through direct POSIX calls, and
 * finds the folders the program's data lives in. Replacing writes fill a temporary file in the
 * target's own folder, flush it and rename it over the target, so a reader meets the old content
 * or the new, not a mix. copyPrivateFile chains readRegularFile, which refuses links and special
 * files, to such a write. The names made by temporaryTemplate and writeFileAtomically have fixed
 * shapes by which the two removeStale functions recognise leftovers of an earlier run.
 */
#include "FileSystem.h"

#include "Ascii.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// Only the total matters and no other data is published through it, so relaxed ordering is enough;
// being atomic keeps counts from getting lost when several threads touch files.
std::atomic<std::uint64_t> fileSystemCalls{0};
}

std::uint64_t fileSystemCallCount() {
    return fileSystemCalls.load(std::memory_order_relaxed);
}

// Counts operations rather than single system calls: writeFileAtomically adds one for its open,
// writes, flush and rename together, while copying between two different files adds two, its own
// and the one in sameFile.
void countFileSystemCall() {
    fileSystemCalls.fetch_add(1, std::memory_order_relaxed);
}

bool fileExists(const std::string& path) {
    countFileSystemCall();
    struct stat st {};
    // stat follows links, so a link to a regular file counts as a file; a folder or an empty path
    // does not.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool sameFile(const std::string& a, const std::string& b) {
    countFileSystemCall();
    struct stat first {
    }, second{};
    // An inode number is unique only within its device, so both must agree. Two hard links, or a
    // link and its target, are the same file; if either path is missing the answer is false.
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
    // Rounds down to an even second: 10:15:07 becomes 10:15:06, and 10:15:06 stays.
    local.setTime(QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
    return toTDateTime(local);
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // write may take fewer bytes than offered. If 10 of 25 are taken, the next round offers
        // the remaining 15 from where it stopped.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as a failure too, or the loop could spin for good.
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
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // O_EXCL refuses a name that is already taken, and only that case is worth another random
        // name. Other errors, such as a missing folder, would come back on each attempt.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Flushes a folder's entries to the disk, so a rename into it outlasts a power cut.
void syncFolder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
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

namespace {
// The folder part of a path (".", when it has none) and its last component.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", path};
    // "/notes" gives "/" and "notes", "a/b" gives "a" and "b". Without the special case a file in
    // the root would get an empty folder part.
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd;
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor number twice, the second time perhaps hitting a file
    // opened since.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Must run right after the call that failed, before another one can change errno.
std::string errorText() {
    return std::strerror(errno);
}
} // namespace

std::string writeFileAtomically(const std::string& path, std::string_view bytes) {
    // The result of write can be ignored here, because the other overload remembers a failure
    // itself and returns its text.
    return writeFileAtomically(path, [bytes](const FileWriter& write) { write(bytes); });
}

std::string writeFileAtomically(const std::string& path,
                                const std::function<void(const FileWriter&)>& produce) {
    countFileSystemCall();
    const auto [folder, name] = splitPath(path);
    // The temporary file, the rename and the clean-up all go through this one descriptor, so they
    // stay in the same folder even if its path is renamed meanwhile.
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0)
        return errorText();
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%06x",
                      QRandomGenerator::global()->generate() & 0xffffff);
        // "log.rtf" is written as, say, "log.rtf.0a1b2c". removeStaleWrites relies on this shape,
        // a dot and six characters, so the two must change together.
        temp = name + suffix;
        // The mode stays with the file through the rename, so the target ends up readable and
        // writable by its owner only, whatever mode the replaced file had.
        fd = ::openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return errorText();
    std::string failure;
    // The first failure sticks: later calls write nothing and return false, so produce may stop
    // early but need not, and the first error text is the one returned.
    const FileWriter write = [&](std::string_view bytes) {
        if (failure.empty() && !writeAll(fd, bytes.data(), bytes.size()))
            failure = errorText();
        return failure.empty();
    };
    // An exception from produce goes on to the caller, but only after the temporary file is
    // removed; the target is untouched.
    try {
        produce(write);
    } catch (...) {
        ::close(fd);
        ::unlinkat(dir.fd, temp.c_str(), 0);
        throw;
    }
    // The content must be on the disk before the rename, or a power cut could leave the target's
    // name on an incomplete file.
    if (failure.empty() && ::fsync(fd) != 0)
        failure = errorText();
    // close stands first so that it runs even after an earlier failure; it can also report a write
    // error of its own.
    const bool ok = (::close(fd) == 0) && failure.empty();
    if (ok && ::renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) == 0) {
        ::fsync(dir.fd); // the rename itself reaches the disk
        return {};
    }
    // Still empty here means close or the rename failed, and errno holds that reason.
    if (failure.empty())
        failure = errorText();
    ::unlinkat(dir.fd, temp.c_str(), 0);
    return failure;
}

// Returns a descriptor the caller must close, or -1 with errno set. Only a link in the last
// component is refused; links in the folder part are followed.
int openRegularFile(const std::string& path) {
    countFileSystemCall();
    const auto [folder, name] = splitPath(path);
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0)
        return -1;
    // Non-blocking, so a FIFO's open returns at once; the flag is dropped again below.
    const int fd =
        ::openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    // Checks the opened file rather than the path, so the file tested is the very one that will be
    // read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno. readRegularFile turns this value into "it is
        // not a regular file", as it turns ELOOP, from O_NOFOLLOW, into "it is a link".
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

RegularFileRead readRegularFile(const std::string& path, size_t maxBytes) {
    RegularFileRead read;
    const Descriptor file(openRegularFile(path));
    if (file.fd < 0) {
        // A missing file, or a missing folder above it, is told apart from an unreadable one: read
        // goes back as constructed, with no failure text.
        if (errno == ENOENT)
            return read;
        read.result = RegularFileRead::Result::Unreadable;
        read.failure = "Cannot read " + path + ": " +
                       (errno == ELOOP    ? std::string("it is a link")
                        : errno == EINVAL ? std::string("it is not a regular file")
                                          : errorText());
        return read;
    }
    // Set ahead so that each early return below reports a failure; only reaching the end of the
    // file changes it to Read.
    read.result = RegularFileRead::Result::Unreadable;
    struct stat st {};
    if (::fstat(file.fd, &st) == 0 && size_t(st.st_size) > maxBytes) {
        read.failure =
            "Cannot read " + path + ": it is larger than " + std::to_string(maxBytes) + " bytes";
        return read;
    }
    char piece[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            read.failure = "Cannot read " + path + ": " + errorText();
            // Drops the part already read, so it cannot be taken for the whole content.
            read.bytes.clear();
            return read;
        }
        if (n == 0)
            break;
        if (read.bytes.size() + size_t(n) > maxBytes) { // grown since its size was taken
            read.failure = "Cannot read " + path + ": it is larger than " +
                           std::to_string(maxBytes) + " bytes";
            read.bytes.clear();
            return read;
        }
        read.bytes.append(piece, size_t(n));
    }
    read.result = RegularFileRead::Result::Read;
    return read;
}

// The whole file passes through memory, and the copy gets the atomic write's mode 0600. A missing
// source or a link gives false.
bool copyPrivateFile(const std::string& source, const std::string& target) {
    const RegularFileRead read = readRegularFile(source, std::numeric_limits<size_t>::max());
    return read.result == RegularFileRead::Result::Read &&
           writeFileAtomically(target, read.bytes).empty();
}

std::string makePrivateFolder(const std::string& folder) {
    countFileSystemCall();
    std::string path = folder;
    // With a trailing slash, splitPath would return the folder itself as its own parent, and
    // mkpath would create it with the ordinary mode. "/" alone is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return {};
    // Other mkdir errors are left to the stat below, which accepts a folder that already exists.
    if (::mkdir(path.c_str(), 0700) != 0 && errno == ENOENT) {
        // The folders above come first, with the ordinary mode.
        QDir().mkpath(QFile::decodeName(splitPath(path).first.c_str()));
        ::mkdir(path.c_str(), 0700);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "Cannot create the folder " + path + ": " + errorText();
    if (!S_ISDIR(st.st_mode))
        return "Cannot create the folder " + path + ": " + std::strerror(ENOTDIR);
    // Takes all group and other rights from the user's own folder, so 0755 becomes 0700. A sticky
    // folder is left alone, being meant for sharing.
    if (st.st_uid == ::getuid() && (st.st_mode & 077) != 0 && !(st.st_mode & S_ISVTX))
        ::chmod(path.c_str(), st.st_mode & ~mode_t(077));
    return {};
}

std::string sharedFolderFault(const std::string& folder) {
    countFileSystemCall();
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    const bool own = st.st_uid == ::getuid();
    // A folder owned by another user, root excepted, counts as writable by others whatever its
    // mode, since its owner can change that mode.
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (!own && st.st_uid != 0);
    // In a sticky folder others cannot rename or remove files they do not own. So the user's own
    // folder passes with mode 1777 but not with 0775, while a root-owned one with 1777 is still
    // reported.
    if (!othersWrite || (own && (st.st_mode & S_ISVTX)))
        return {};
    return "Other users can write to the data folder " + path +
           ", so they could replace your games, results and log with files of their own. "
           "Corvane does not start while it is so. Make the folder yours alone (mode 0700: "
           "chmod 700 '" +
           path + "') and start Corvane again.";
}

bool copyFileReplacing(const std::string& source, const std::string& target, CopiedMode mode) {
    countFileSystemCall();
    struct stat src {};
    if (::stat(source.c_str(), &src) != 0 || !S_ISREG(src.st_mode))
        return false;
    // Source and target may be one file under two names; there is nothing to copy then, and that
    // counts as success.
    if (sameFile(source, target))
        return true;

    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // A copy that keeps the source's mode starts private and gets that mode once written.
    std::string temp;
    // The temporary file lies beside the target because a rename works only within one file
    // system.
    const int out =
        createTemporaryIn(folderPart(target), mode == CopiedMode::Ordinary ? 0666 : 0600, temp);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = copyBytes(in, out) && ::fsync(out) == 0;
    // fchmod is not cut down by the umask, unlike the mode given at creation. The mask keeps the
    // permission bits and drops set-user-ID, set-group-ID and sticky.
    if (mode == CopiedMode::OfSource)
        ::fchmod(out, src.st_mode & 0777);
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
        syncFolder(folderPart(target));
        return true;
    }
    ::unlink(temp.c_str());
    // Only the rename touches the target, so after a failure it is as it was.
    return false;
}

// The process number lets a later run see whether the owner has ended. kind must hold no "-",
// because ownerHasEnded takes what follows the first one after the prefix as that number.
std::string temporaryTemplate(const std::string& kind) {
    return QFile::encodeName(QDir::tempPath()).toStdString() + "/corvane-" + kind + "-" +
           std::to_string(::getpid()) + "-XXXXXX";
}

namespace {
// True when the entry's name is "corvane-<kind>-<pid>-..." and that process no longer
// runs. (A process that took over the number later keeps the entry until it ends too.)
bool ownerHasEnded(const std::string& name) {
    if (!name.starts_with("corvane-"))
        return false;
    // The search starts after the 8 characters of the prefix. In "corvane-zip-4711-ab12cd" the
    // dashes found are at 11 and 16, which leaves "4711".
    const size_t kindEnd = name.find('-', 8);
    const size_t pidEnd = kindEnd == std::string::npos ? kindEnd : name.find('-', kindEnd + 1);
    // An empty number would pass the digit test and make stol throw; a distance above 10 means
    // more than nine digits, which might not fit a pid_t.
    if (pidEnd == std::string::npos || pidEnd == kindEnd + 1 || pidEnd - kindEnd > 10)
        return false;
    const std::string pid = name.substr(kindEnd + 1, pidEnd - kindEnd - 1);
    if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Signal 0 sends nothing and only tests for the process. Another error, such as EPERM for
    // another user's process, means it still runs.
    return ::kill(pid_t(std::stol(pid)), 0) != 0 && errno == ESRCH;
}

bool ownedByUser(const struct stat& st) {
    return st.st_uid == ::getuid();
}
} // namespace

void removeStaleTemporaryEntries() {
    countFileSystemCall();
    const std::string folder = QFile::encodeName(QDir::tempPath()).toStdString() + "/";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        // The name is tested first, so other programs' entries cost no status query. lstat looks
        // at a link itself, and a link matches neither branch below, so it stays.
        if (!ownerHasEnded(name) || ::lstat((folder + name).c_str(), &st) != 0 || !ownedByUser(st))
            continue;
        if (S_ISDIR(st.st_mode)) // links inside are removed, never followed
            QDir(QFile::decodeName((folder + name).c_str())).removeRecursively();
        else if (S_ISREG(st.st_mode))
            ::unlink((folder + name).c_str());
    }
    ::closedir(dir);
}

// Nothing here tells a leftover from a write still under way, so call it while no write to this
// folder is running.
void removeStaleWrites(const std::string& folder,
                       const std::function<bool(const std::string& name)>& isOwnFile) {
    countFileSystemCall();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The suffix of writeFileAtomically is 7 characters long. "log.rtf.0a1b2c" has 14, so the
        // dot is expected at 7 and isOwnFile is asked about "log.rtf". A minimum of 8 leaves at
        // least one character for the name.
        const size_t dot = name.size() >= 8 ? name.size() - 7 : std::string::npos;
        if (dot == std::string::npos || name[dot] != '.' ||
            !std::all_of(name.begin() + long(dot) + 1, name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }) ||
            !isOwnFile(name.substr(0, dot)))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && ownedByUser(st))
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

std::string pathInFolder(const std::string& folder, const std::string& name) {
    // An empty folder gives the bare name, relative to the current folder, rather than a path in
    // the root.
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool deleteFile(const std::string& path) {
    countFileSystemCall();
    // Removes a link itself, not its target; a folder or a missing file gives false.
    return ::unlink(path.c_str()) == 0;
}

std::string installedDataFile(const std::string& relativePath) {
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString relative = QString::fromStdString(relativePath);
    // The first candidate that exists wins: beside the executable, then the share folder next to
    // its own, then the desktop's data folders in their order of priority.
    QStringList candidates{exeDir + QLatin1Char('/') + relative,
                           exeDir + QStringLiteral("/../share/corvane/") + relative};
    for (const QString& dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        candidates << dir + QStringLiteral("/corvane/") + relative;
    for (const QString& candidate : candidates) {
        countFileSystemCall();
        const QFileInfo info(candidate);
        if (info.isFile())
            return info.canonicalFilePath().toStdString();
    }
    return {};
}

std::string dataFolder() {
    countFileSystemCall();
    // Callers can append a file name directly, as the result ends in "/" in each case.
    auto withSlash = [](QString dir) {
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        return dir.toStdString();
    };
    const QByteArray home = qgetenv("CORVANE_HOME");
    // The environment variable wins over the other choices, and its folder is not checked for
    // existence here.
    if (!home.isEmpty())
        return withSlash(QString::fromLocal8Bit(home));

    // Before the toolkit is set up (the list file is read ahead from the program's start),
    // the executable's folder is taken from the kernel's link to it, as the toolkit does.
    const QString exeDir = QCoreApplication::instance()
                               ? QCoreApplication::applicationDirPath()
                               : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    // A list file beside the executable makes that folder the data folder; otherwise the user's
    // own data location is used. Without the test for an empty exeDir, the file would be looked
    // for in the root folder.
    if (!exeDir.isEmpty() && fileExists(QFile::encodeName(exeDir).toStdString() + "/Corvane.adf"))
        return withSlash(exeDir);
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}
