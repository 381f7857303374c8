#include "app/InstanceLock.h"
#include "app/MainWindow.h"
#include "app/SessionEnd.h"
#include "app/Startup.h"
#include "app/TrayIcon.h"
#include "gamelist/ListFile.h"
#include "gamelist/ListFileReadAhead.h"
#include "launch/RunAndWait.h"
#include "launch/WrapperMode.h"
#include "mail/FiledMessages.h"
#include "platform/Ascii.h"
#include "platform/FileSystem.h"
#include "platform/QtMessageBoxes.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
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
    if (lock.acquire() != InstanceLock::Acquired::Taken) {
        co_await lock.askHolderToComeForward();
        QCoreApplication::exit(0);
        co_return;
    }
    program.start(lock, {});
}

// The files a write in the data folder may leave half-made when its copy ends in the
// middle, named for the file written.
bool isDataFolderFile(const std::string& name) {
    const std::string list = listFilePath();
    const std::string lower = asciiLower(name);
    return name == namePart(list) || name == namePart(damagedCopyPath(list)) || name == "log.rtf" ||
           name == FiledMessages::earlierFileName ||
           (lower.starts_with("corvane_v") && lower.ends_with(".bak"));
}

// What copies that ended before they could tidy up left: their working folders and files
// in the temporary folder, the temporary files of their writes in the data folder and in
// its folder of filed messages. Only
// the copy that holds the data folder does it, so no write under way is touched.
void removeLeftovers(const std::string& folder) {
    removeStaleTemporaryEntries();
    removeStaleWrites(folder, isDataFolderFile);
    removeStaleWrites(pathInFolder(folder, FiledMessages::folderName),
                      FiledMessages::isMailboxFileName);
}

std::string lockedElsewhereText(const std::string& folder, const InstanceLock& lock) {
    return "The data folder " + folder.substr(0, folder.size() - 1) +
           " is in use by Corvane on the host " + lock.holderHost() + " since " +
           QLocale::system().toString(lock.heldSince(), QLocale::ShortFormat).toStdString() +
           ". Two copies on one folder would write their games over each other's.\n\n"
           "Is Corvane still running on " +
           lock.holderHost() +
           "?\n\nAnswer No only when it has ended there (say, that machine was switched off "
           "while it ran): this copy then takes over the folder.";
}

// The lock names a copy on another host: the user says whether it still runs. When it
// has ended, this copy takes over; else it leaves the folder to it, running only a
// wrapped command.
QCoro::Task<> askWhetherTheOtherHostRuns(InstanceLock& lock, std::vector<std::string> arguments,
                                         Program& program) {
    const MessageAnswer answer = co_await QtMessageBoxes().messageBox(
        MessageKind::Confirmation, lockedElsewhereText(dataFolder(), lock), buttonYes | buttonNo);
    if (answer == MessageAnswer::No) {
        lock.takeOver();
        removeLeftovers(dataFolder());
        program.start(lock, arguments);
        co_return;
    }
    discardListFileReadAhead();
    const std::vector<std::string> command = wrapperCommand(arguments);
    if (!command.empty())
        co_await runAndWait(command, true, ProgramLookup::SearchPath);
    QCoreApplication::exit(0);
}

// A data folder that other users can write is refused: the program ends after saying so.
QCoro::Task<> refuseSharedFolder(std::string fault) {
    co_await QtMessageBoxes().messageBox(MessageKind::Error, fault, buttonOk);
    QCoreApplication::exit(1);
}

} // namespace

int main(int argc, char* argv[]) {
    // Every argument but a lone --help or --version belongs to the wrapper mode. The toolkit gets
    // only the program's name, so options of the wrapped command (-display, -platform, -style)
    // never change Corvane; it still reads its settings from the environment (DISPLAY,
    // QT_QPA_PLATFORM).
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

    const std::string folder = dataFolder();
    const std::string shared = sharedFolderFault(folder);
    if (!shared.empty()) {
        discardListFileReadAhead();
        QTimer::singleShot(0, [&] { refuseSharedFolder(shared); });
        return app.exec();
    }
    InstanceLock lock(folder);
    Program program;
    switch (lock.acquire()) {
    case InstanceLock::Acquired::Taken:
        removeLeftovers(folder);
        program.start(lock, arguments);
        break;
    case InstanceLock::Acquired::HeldHere:
        // The copy holding the data folder may still write the list file.
        discardListFileReadAhead();
        QTimer::singleShot(0, [&] { runBesideRunningCopy(lock, arguments, program); });
        break;
    case InstanceLock::Acquired::HeldElsewhere:
        QTimer::singleShot(0, [&] { askWhetherTheOtherHostRuns(lock, arguments, program); });
        break;
    }
    return app.exec();
}
