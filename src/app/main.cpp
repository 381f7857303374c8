#include "app/InstanceLock.h"
#include "app/MainWindow.h"
#include "app/SessionEnd.h"
#include "app/Startup.h"
#include "app/TrayIcon.h"
#include "gamelist/ListFile.h"
#include "gamelist/ListFileReadAhead.h"
#include "launch/RunAndWait.h"
#include "launch/WrapperMode.h"
#include "platform/FileSystem.h"
#include "platform/QtMessageBoxes.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string alreadyRunningText(const std::string& folder, bool comesForward) {
    std::string text = "Corvane is already running with the data folder " +
                       folder.substr(0, folder.size() - 1) + ".";
    if (comesForward)
        text += " Its window comes to the front.";
    return text;
}

// The windows, the tray and the session's end, made once this copy owns the data folder.
struct Program {
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<DesktopNotifications> notifications;
    std::unique_ptr<TrayIcon> tray;

    void start(InstanceLock& lock, const std::vector<std::string>& arguments) {
        mainWindow = createWindows();
        mainWindow->setStartArguments(arguments);
        new SessionEnd(mainWindow.get()); // owned by the main window
        QObject::connect(&lock, &InstanceLock::comeForwardAsked, mainWindow.get(),
                         [window = mainWindow.get()] { window->showFromTray(false); });
        // exit(), not quit(): a window that refuses to close (a box still open as the session
        // ends) must not keep the program.
        QObject::connect(
            mainWindow.get(), &MainWindow::closed, qApp, [] { QCoreApplication::exit(0); },
            Qt::QueuedConnection);
        notifications = std::make_unique<DesktopNotifications>();
        tray = std::make_unique<TrayIcon>(*mainWindow, *notifications);
        mainWindow->show();
    }
};

// Another running copy holds the data folder. Started without a command, this copy says so,
// brings that copy's window forward and ends. In the wrapper mode it runs its command and
// leaves the list file to the other copy; when a turn is then pending, that copy comes
// forward to send it, or, when it has ended meanwhile, this copy goes on to start as without
// arguments.
QCoro::Task<> runBesideRunningCopy(InstanceLock& lock, std::vector<std::string> arguments,
                                   Program& program) {
    const std::vector<std::string> command = wrapperCommand(arguments);
    if (command.empty()) {
        const bool comesForward = co_await lock.reachHolder();
        co_await QtMessageBoxes().messageBox(
            MessageKind::Information, alreadyRunningText(dataFolder(), comesForward), buttonOk);
        co_await lock.askHolderToComeForward();
        QCoreApplication::exit(0);
        co_return;
    }
    co_await runAndWait(command, true, ProgramLookup::SearchPath);
    GameList list;
    peekListFile(listFilePath(), list);
    if (!list.turnPending()) {
        QCoreApplication::exit(0);
        co_return;
    }
    if (!lock.acquire()) {
        co_await lock.askHolderToComeForward();
        QCoreApplication::exit(0);
        co_return;
    }
    program.start(lock, {});
}

} // namespace

int main(int argc, char* argv[]) {
    // Every argument but a lone --help or --version belongs to the wrapper mode. The toolkit gets only the program's name,
    // so options of the wrapped command (-display, -platform, -style) never change Corvane;
    // it still reads its settings from the environment (DISPLAY, QT_QPA_PLATFORM).
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    // Answered without a display, before the toolkit starts.
    if (const std::string information = startInformation(arguments); !information.empty()) {
        std::fputs(information.c_str(), stdout);
        return 0;
    }
    int toolkitArgc = std::min(argc, 1);
    // The toolkit's set-up and the building of the windows take a while: the list file is
    // read meanwhile. The data folder's place depends on the program's name, which can be
    // set before the toolkit exists; should it still come out elsewhere once the toolkit is
    // there, the load does not take what was read ahead and reads the file itself.
    QApplication::setApplicationName(QStringLiteral("corvane"));
    startReadingListFileAhead(listFilePath());
    QApplication app(toolkitArgc, argv);
    // No display name: the toolkit would append it to every window title. The desktop
    // takes the name "Corvane" from the desktop file.
    QApplication::setDesktopFileName(QStringLiteral("io.github.corvane.Corvane"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("corvane"), QIcon(QStringLiteral(":/icons/corvane.svg"))));
    // The program ends when its main window closes for good, not when it goes to the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    InstanceLock lock(dataFolder());
    Program program;
    if (lock.acquire()) {
        program.start(lock, arguments);
    } else {
        // The copy holding the data folder may still write the list file.
        discardListFileReadAhead();
        QTimer::singleShot(0, [&] { runBesideRunningCopy(lock, arguments, program); });
    }
    return app.exec();
}
