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

#include <algorithm>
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

// Another running copy holds the data folder. Started without a command, this copy says so,
// brings that copy's window forward and ends. In the wrapper mode it runs its command and
// leaves the list file to the other copy; when a turn is then pending, that copy comes
// forward to send it, or, when it has ended meanwhile, this copy goes on to start as without
// arguments. True when this copy ends now.
bool endBesideRunningCopy(InstanceLock& lock, std::vector<std::string>& arguments) {
    const std::vector<std::string> command = wrapperCommand(arguments);
    if (command.empty()) {
        QtMessageBoxes().messageBox(MessageKind::Information,
                                    alreadyRunningText(dataFolder(), lock.reachHolder()), buttonOk);
        lock.askHolderToComeForward();
        return true;
    }
    runAndWait(command, true, ProgramLookup::SearchPath);
    GameList list;
    peekListFile(listFilePath(), list);
    if (!list.turnPending())
        return true;
    if (!lock.acquire()) {
        lock.askHolderToComeForward();
        return true;
    }
    arguments.clear();
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    // Every argument belongs to the wrapper mode. The toolkit gets only the program's name,
    // so options of the wrapped command (-display, -platform, -style) never change Corvane;
    // it still reads its settings from the environment (DISPLAY, QT_QPA_PLATFORM).
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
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
    if (!lock.acquire()) {
        // The copy holding the data folder may still write the list file.
        discardListFileReadAhead();
        if (endBesideRunningCopy(lock, arguments))
            return 0;
    }

    auto mainWindow = createWindows();
    mainWindow->setStartArguments(arguments);
    new SessionEnd(mainWindow.get()); // owned by the main window
    QObject::connect(&lock, &InstanceLock::comeForwardAsked, mainWindow.get(),
                     [window = mainWindow.get()] { window->showFromTray(false); });
    QObject::connect(mainWindow.get(), &MainWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    DesktopNotifications notifications;
    TrayIcon tray(*mainWindow, notifications);
    mainWindow->show();
    return app.exec();
}
