/*
 * Derives the texts that message boxes share from the message and the executable's path.
 */
#include "MessageBoxes.h"

#include <QCoreApplication>
#include <QFileInfo>

std::string defaultErrorText(const std::string& message) {
    // Compared unsigned, so a UTF-8 tail byte sorts after ".": "Done" gains a stop, "Done!" does
    // not.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

std::string programTitle() {
    const QString path = QCoreApplication::applicationFilePath();
    const QString name =
        path.isEmpty() ? QStringLiteral("corvane") : QFileInfo(path).completeBaseName();
    return name.toStdString();
}
