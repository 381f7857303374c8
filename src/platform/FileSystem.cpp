#include "FileSystem.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool fileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<TDateTime> fileAge(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    QDateTime local = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).toLocalTime();
    const QTime t = local.time();
    local.setTime(QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
    return toTDateTime(local);
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool copyFileReplacing(const std::string& source, const std::string& target) {
    struct stat src {};
    if (::stat(source.c_str(), &src) != 0 || !S_ISREG(src.st_mode))
        return false;
    if (sameFile(source, target))
        return true;

    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    std::string temp = target + ".XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0 || !(ok = writeAll(out, buffer, size_t(n))))
            break;
    }
    ::fchmod(out, src.st_mode & 0777);
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

bool deleteFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

std::string dataFolder() {
    auto withSlash = [](QString dir) {
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        return dir.toStdString();
    };
    const QByteArray home = qgetenv("CORVANE_HOME");
    if (!home.isEmpty())
        return withSlash(QString::fromLocal8Bit(home));

    const QString exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty() && fileExists(QFile::encodeName(exeDir).toStdString() + "/Corvane.adf"))
        return withSlash(exeDir);
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}
