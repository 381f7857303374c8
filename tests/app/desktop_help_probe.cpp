// Prints, for a topic, the help file's URL and the URL the desktop is given to open it, as
// the program finds them from the folder this executable lies in: the install test copies
// it beside an installed `corvane`.
//   desktop_help_probe <topic>

#include "platform/HelpSystem.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane"));
    const std::string topic = argc > 1 ? argv[1] : "";
    std::cout << helpUrl(topic).toString().toStdString() << '\n'
              << helpOpenUrl(topic).toString().toStdString() << '\n';
    return 0;
}
