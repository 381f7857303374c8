#include "app/MainWindow.h"
#include "app/SessionEnd.h"
#include "app/Startup.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.corvane.Corvane"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("corvane"), QIcon(QStringLiteral(":/icons/corvane.svg"))));
    QApplication::setQuitOnLastWindowClosed(true);
    auto form1 = createWindows();
    new SessionEnd(form1.get()); // owned by the main window
    form1->show();
    return app.exec();
}
