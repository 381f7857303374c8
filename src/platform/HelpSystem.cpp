#include "HelpSystem.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
// The help file's full path, or empty: beside the executable (a build tree), in the
// installed data folder of its prefix, then in the desktop's data folders.
QString helpFilePath() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    QStringList candidates{exeDir + QStringLiteral("/help/corvane.html"),
                           exeDir + QStringLiteral("/../share/corvane/help/corvane.html")};
    for (const QString& dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        candidates << dir + QStringLiteral("/corvane/help/corvane.html");
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile())
            return info.canonicalFilePath();
    }
    return {};
}
} // namespace

QUrl helpUrl(const std::string& topic) {
    const QString path = helpFilePath();
    if (path.isEmpty())
        return {};
    QUrl url = QUrl::fromLocalFile(path);
    if (!topic.empty())
        url.setFragment(QString::fromStdString(topic));
    return url;
}

QUrl helpOpenUrl(const std::string& topic) {
    const QString path = helpFilePath();
    const QString name = QString::fromStdString(topic);
    // Topics are anchor names; anything else never names a file.
    static const QRegularExpression anchorName(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]*$"));
    if (!path.isEmpty() && anchorName.match(name).hasMatch()) {
        const QFileInfo page(QFileInfo(path).path() + QStringLiteral("/topics/") + name +
                             QStringLiteral(".html"));
        if (page.isFile())
            return QUrl::fromLocalFile(page.canonicalFilePath());
    }
    return helpUrl(topic);
}

void openHelpTopic(const std::string& topic) {
    const QUrl url = helpOpenUrl(topic);
    if (!url.isEmpty())
        QDesktopServices::openUrl(url);
}
