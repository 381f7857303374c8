/*
 * Keeps the choice to start at login purely as a desktop entry in the user's autostart folder: the
 * file's existence is the setting, so reading it back needs no stored flag.
 */
#include "LoginStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// A path as one argument of a desktop entry's Exec key: quoted, with the characters
// that are special inside quotes escaped, and "%" doubled (field codes).
QString execArgument(QString path) {
    // Backslashes go first; later, the ones added for the other characters would be doubled too,
    // and a$b would end as a\\$b instead of a\$b.
    path.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'`', QStringLiteral("\\`"))
        .replace(u'$', QStringLiteral("\\$"))
        .replace(u'%', QStringLiteral("%%"));
    return u'"' + path + u'"';
}
} // namespace

QString LoginStart::entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/io.github.corvane.Corvane.desktop");
}

bool LoginStart::chosen() {
    return QFile::exists(entryPath());
}

bool LoginStart::choose(bool start) {
    const QString path = entryPath();
    // Turning off what is already off counts as success; only a failed removal gives false.
    if (!start)
        return !QFile::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Corvane\n"
                                        "Comment=Checks the mail of your play-by-e-mail games\n"
                                        "Exec=%1\n"
                                        "Icon=corvane\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execArgument(QCoreApplication::applicationFilePath()));
    // The result can go unchecked here: QSaveFile remembers a write error, and commit() then
    // returns false and leaves any earlier entry untouched.
    entry.write(text.toUtf8());
    return entry.commit();
}
