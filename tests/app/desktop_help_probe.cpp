// Prints the URL of the help file at a topic as the program finds it from the folder this
// executable lies in: the install test copies it beside an installed `corvane`.
//   desktop_help_probe <topic>

#include "platform/HelpSystem.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane"));
    std::cout << helpUrl(argc > 1 ? argv[1] : "").toString().toStdString() << '\n';
    return 0;
}
