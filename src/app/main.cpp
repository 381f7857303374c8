#include "app/MainWindow.h"
#include "app/SessionEnd.h"
#include "app/Startup.h"

#include <QApplication>
#include <QIcon>

#include <algorithm>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    // Every argument belongs to the wrapper mode: take them before the toolkit removes
    // the options it knows (-style, -display and the like).
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane"));
    // No display name: the toolkit would append it to every window title. The desktop
    // takes the name "Corvane" from the desktop file.
    QApplication::setDesktopFileName(QStringLiteral("io.github.corvane.Corvane"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("corvane"), QIcon(QStringLiteral(":/icons/corvane.svg"))));
    QApplication::setQuitOnLastWindowClosed(true);
    auto form1 = createWindows();
    form1->setStartArguments(arguments);
    new SessionEnd(form1.get()); // owned by the main window
    form1->show();
    return app.exec();
}
