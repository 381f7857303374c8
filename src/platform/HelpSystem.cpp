#include "HelpSystem.h"

#include "FileSystem.h"
#include "MessageBoxes.h"

#include "Wakeup.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
const char* const helpFileName = "corvane.html";

// The help file's full path, or empty.
QString helpFilePath() {
    return QString::fromStdString(installedDataFile(std::string("help/") + helpFileName));
}
// How long an opener may take to say whether it found a program: one that hands the page
// to a browser it waits for (xdg-open's fallback does) has found one.
constexpr int openerVerdictMs = 10000;
} // namespace

QCoro::Task<bool> openWithDesktop(QUrl url) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        co_return QDesktopServices::openUrl(url);
    // The opener's exit status tells whether anything opened the page (3: no program for
    // it); the toolkit's own call only tells that the opener started.
    // Owned here until its verdict; one that runs on deletes itself when it ends.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    bool failedToStart = false;
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [&failedToStart](QProcess::ProcessError e) {
                         failedToStart = failedToStart || e == QProcess::FailedToStart;
                     });
    Wakeup verdict;
    verdict.on(process, &QProcess::finished);
    verdict.on(process, &QProcess::errorOccurred);
    verdict.after(openerVerdictMs);
    process->start();
    while (!failedToStart && process->state() != QProcess::NotRunning && !verdict.timedOut())
        co_await verdict;
    QObject::disconnect(process, &QProcess::errorOccurred, nullptr, nullptr);
    if (process->state() != QProcess::NotRunning) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true; // it runs on, handing the page to the program it found
    }
    const bool opened =
        !failedToStart && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    process->deleteLater();
    co_return opened;
}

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
    // The pattern admits no dot or slash, so the name cannot lead out of the topics folder:
    // "setup-1" looks for topics/setup-1.html, while "../x" or an empty topic goes straight to
    // helpUrl.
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
    else if (!co_await openWithDesktop(helpOpenUrl(topic)))
        co_await boxes.messageBox(MessageKind::Error,
                                  "No web browser or file opener could open the help file " +
                                      file.toStdString(),
                                  buttonOk);
}

QCoro::Task<> openLink(const QUrl& link, MessageBoxes& boxes) {
    if (!co_await openWithDesktop(link))
        co_await boxes.messageBox(MessageKind::Error,
                                  "No program could open the link " + link.toString().toStdString(),
                                  buttonOk);
}
