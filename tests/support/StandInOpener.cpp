/*
 * Makes a folder's bin the whole PATH of a program under test, either without an opener or with a
 * shell script named xdg-open, and waits for the files such a script leaves behind.
 */
#include "StandInOpener.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSignalSpy>

QProcessEnvironment pathWithoutOpener(const TempDir& folder) {
    QDir().mkpath(QString::fromStdString(folder.file("bin")));
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QString::fromStdString(folder.file("bin")));
    return env;
}

namespace {
QProcessEnvironment pathWithOpener(const TempDir& folder, const std::string& script) {
    const std::string opener = folder.write("bin/xdg-open", "#!/bin/sh\n" + script);
    QFile::setPermissions(QString::fromStdString(opener),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return pathWithoutOpener(folder);
}
} // namespace

QProcessEnvironment pathWithRecordingOpener(const TempDir& folder, const std::string& record) {
    // printf repeats its format for each argument, so "a b" and "c" give two lines. The path
    // stands in single quotes and must hold none itself.
    return pathWithOpener(folder, "printf '%s\\n' \"$@\" >> '" + record + "'\n");
}

QProcessEnvironment pathWithOpenerThatFindsNothing(const TempDir& folder,
                                                   const std::string& record) {
    return pathWithOpener(folder, "printf '%s\\n' \"$@\" >> '" + record + "'\nexit 3\n");
}

bool waitForFile(const std::string& path) {
    const QString file = QString::fromStdString(path);
    // The folder is watched because a file that does not exist yet cannot be; it must exist
    // already. Watching starts before the first check, so a file created in between is not missed.
    QFileSystemWatcher watcher({QFileInfo(file).path()});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
    const QDeadlineTimer deadline(10000);
    while (!QFile::exists(file) && !deadline.hasExpired())
        changed.wait(int(std::max<qint64>(1, deadline.remainingTime())));
    return QFile::exists(file);
}
