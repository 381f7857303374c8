#include "HelpSystem.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>

QUrl helpUrl(const std::string& topic) {
    const QString exeDir = QCoreApplication::applicationDirPath();
    QStringList candidates{exeDir + QStringLiteral("/help/corvane.html"),
                           exeDir + QStringLiteral("/../share/corvane/help/corvane.html")};
    for (const QString& dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        candidates << dir + QStringLiteral("/corvane/help/corvane.html");
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (!info.isFile())
            continue;
        QUrl url = QUrl::fromLocalFile(info.canonicalFilePath());
        if (!topic.empty())
            url.setFragment(QString::fromStdString(topic));
        return url;
    }
    return {};
}

void openHelpTopic(const std::string& topic) {
    const QUrl url = helpUrl(topic);
    if (!url.isEmpty())
        QDesktopServices::openUrl(url);
}
