#include "HelpSystem.h"

#include "FileSystem.h"
#include "MessageBoxes.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
const char* const helpFileName = "corvane.html";

// The help file's full path, or empty.
QString helpFilePath() {
    return QString::fromStdString(installedDataFile(std::string("help/") + helpFileName));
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

QCoro::Task<> openHelpTopic(const std::string& topic, MessageBoxes& boxes) {
    const QString file = helpFilePath();
    if (file.isEmpty())
        co_await boxes.messageBox(
            MessageKind::Error, std::string("Cannot find the help file ") + helpFileName, buttonOk);
    else if (!QDesktopServices::openUrl(helpOpenUrl(topic)))
        co_await boxes.messageBox(MessageKind::Error,
                                  "No web browser or file opener could open the help file " +
                                      file.toStdString(),
                                  buttonOk);
}

QCoro::Task<> openLink(const QUrl& link, MessageBoxes& boxes) {
    if (!QDesktopServices::openUrl(link))
        co_await boxes.messageBox(MessageKind::Error,
                                  "No program could open the link " + link.toString().toStdString(),
                                  buttonOk);
}
