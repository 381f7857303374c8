/*
 * Asks the test desktop about its windows through command-line tools, and waits for files to
 * appear.
 */
#include "DesktopChecks.h"

#include "DesktopSession.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

QString x11Tool(const QString& program, const QStringList& args) {
    QProcess tool;
    // The tool has to inherit the session's environment to reach the test desktop's display.
    tool.setProcessEnvironment(DesktopSession::instance().environment());
    tool.start(program, args);
    EXPECT_TRUE(tool.waitForFinished()) << program.toStdString() << " did not end";
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QRect clientArea(const QString& windowId) {
    const QString info = x11Tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId});
    auto value = [&](const char* label) {
        // Takes the rest of the line after the label, so "Width: 335" gives 335. A missing label
        // fails the test and yields 0.
        const int at = info.indexOf(QLatin1String(label));
        EXPECT_GE(at, 0) << label << " missing in: " << info.toStdString();
        return at < 0 ? 0 : info.mid(at + int(qstrlen(label))).section(u'\n', 0, 0).toInt();
    };
    return {value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"),
            value("Height:")};
}

bool waitForFile(const QString& path, int timeoutMs) {
    // Watching starts before the first look, so a file made in between still raises a signal.
    // Another file's change just leads to another look.
    QFileSystemWatcher watcher({QFileInfo(path).absolutePath()});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
    const QDeadlineTimer deadline(timeoutMs);
    while (!QFileInfo::exists(path))
        if (deadline.hasExpired() || !changed.wait(int(deadline.remainingTime())))
            return QFileInfo::exists(path);
    return true;
}
