#include "WrapperMode.h"

#include "RunAndWait.h"
#include "gamelist/GameList.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

std::vector<std::string> startArguments() {
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    std::vector<std::string> arguments;
    if (cmdline.open(QIODevice::ReadOnly)) {
        // Each argument ends in a NUL; the program's name comes first.
        QList<QByteArray> parts = cmdline.readAll().split('\0');
        parts.removeLast(); // what follows the last NUL
        for (qsizetype i = 1; i < parts.size(); ++i)
            arguments.push_back(parts[i].toStdString());
        return arguments;
    }
    const QStringList kept = QCoreApplication::arguments();
    for (qsizetype i = 1; i < kept.size(); ++i)
        arguments.push_back(kept[i].toStdString());
    return arguments;
}

std::vector<std::string> wrapperCommand(const std::vector<std::string>& arguments) {
    const auto firstEmpty = std::find(arguments.begin(), arguments.end(), std::string());
    return {arguments.begin(), firstEmpty};
}

void runWrapperMode(const std::vector<std::string>& arguments, const TGameList& list,
                    WrapperWindow& window) {
    const std::vector<std::string> command = wrapperCommand(arguments);
    if (command.empty())
        return;
    window.minimise();
    RunAndWait(command, true, ProgramLookup::SearchPath);
    if (list.TRNPending())
        window.restore();
    else
        window.endWithoutSaving();
}
