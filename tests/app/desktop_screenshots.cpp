// Takes the screenshots of the documentation: the program's real windows on the running
// platform (scripts/screenshots.sh runs it under Xvfb with xcb), on a made-up list of games
// in a private data folder.
//
//   desktop_screenshots <games folder> <output folder> <name>...
//
// Names: main-window, entry-editor, ally-editor, event-log, about-box.

#include "app/AboutBox.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "editors/AllyDialog.h"
#include "editors/GameEntryDialog.h"
#include "gamelist/ListFile.h"
#include "platform/Colors.h"
#include "platform/DateTime.h"
#include "support/WaitForTask.h"
#include "views/EventLog.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// One made-up game. Folder is relative to the games folder and trn is a file name inside it. The
// flags decide which files get written, and sentDaysAgo is counted in days, so 0.05 is 72 minutes.
struct DemoGame {
    const char* name;
    const char* folder;
    const char* trn;
    bool trnExists;
    bool resultWaiting;
    int issue;
    double sentDaysAgo; // 0: never sent
};

// One game in each state of the list: TRN file missing, results waiting, a turn never
// sent, a turn played after its last send, and one with nothing to do.
const DemoGame demoGames[] = {
    {"Andromeda", "andromeda", "player3.trn", false, false, 4, 6.2},
    {"Betelgeuse", "betelgeuse", "player7.trn", true, true, 18, 1.1},
    {"Cygnus Rim", "cygnus", "player2.trn", true, false, 0, 0},
    {"Draco Sector", "draco", "player5.trn", true, false, 31, 2.6},
    {"Eridani Cup", "eridani", "player9.trn", true, false, 12, 0.05},
};

// Creates missing parent folders and gives the file the wanted modification time, on which the row
// states depend. Any failure ends the program, since a screenshot of a half-made list would be
// misleading.
void writeFile(const QString& path, const QByteArray& bytes, const QDateTime& modified) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Flushed first, or closing the file would stamp it with the current time again.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        !file.setFileTime(modified, QFileDevice::FileModificationTime))
        qFatal("cannot write %s", qPrintable(path));
}

// Writes the games' files under `root` and their list file into the data folder.
void writeDemoGames(const QString& root) {
    const QDateTime now = QDateTime::currentDateTime();
    GameList list;
    for (const DemoGame& g : demoGames) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(g.folder) + QLatin1Char('/');
        const QString trn = folder + QLatin1String(g.trn);
        // The turn was played two hours ago; "Eridani Cup" was sent after that.
        if (g.trnExists)
            writeFile(trn, "turn", now.addSecs(-2 * 3600));
        if (g.resultWaiting)
            writeFile(folder + QStringLiteral("rst/player7.rst"), "result", now);
        const std::int32_t s = list.appendEntry(trn.toStdString());
        GameEntry& e = list.entries[size_t(s)];
        e.game = g.name;
        e.resultFolder = (folder + QStringLiteral("rst/")).toStdString();
        e.clientFolder = (folder + QStringLiteral("vga/")).toStdString();
        e.hostAddress = "host@pbem.example.org";
        e.smtpServer = "smtps://player@mail.example.org";
        e.pop3Server = "pop3s://mail.example.org";
        e.pop3User = "player";
        e.replyTo = "player@example.org";
        e.subject = g.name;
        e.fromFilter = "host@pbem.example.org";
        e.attachmentFilter = "player";
        e.issue = g.issue;
        e.lastSent = g.sentDaysAgo == 0 ? 0 : serialNow() - g.sentDaysAgo;
        if (g.resultWaiting) {
            e.allies = {{"ally@example.net", "player4", "Betelgeuse", forwardAlways, false},
                        {"scout@example.com", "player6", "", forwardAsk, false}};
            e.allySlots = e.allyCount = 2;
        }
        list.keepNewEntry();
    }
    waitForTask(saveListFile(listFilePath(), list));
}

// The zero-based position in demoGames. Reordering that table means changing this number too.
constexpr int resultGameSlot = 1; // "Betelgeuse"

struct LogLine {
    std::string text;
    FontStyles style;
    Color color;
};

// What a check of the game with waiting results wrote to the log.
std::vector<LogLine> demoCheck(const std::string& rstFolder) {
    // Fixed text, with no mail account contacted. The folder is the only part passed in, so the
    // extraction line shows the path that the game's entry really holds.
    return {
        {"Scanning for Betelgeuse", fontBold, colorBlack},
        {" Checking mail account pop3s://mail.example.org", fontRegular, colorGreen},
        {"  Found 2 messages", fontRegular, colorRed},
        {"  #1 From  Mum <mum@example.net> subject  Sunday", fontRegular, colorRed},
        {"  #2 From  host@pbem.example.org subject  Betelgeuse turn 18", fontRegular, colorRed},
        {"    Found host@pbem.example.org in FROM", fontBold, colorMaroon},
        {"   Passed summary check, full download", fontRegular, colorBlue},
        {"    1 attachments found", fontBold, colorMaroon},
        {"     Checking player7.rst for RST/ZIP match", fontRegular, colorGray},
        {"    Found player in ATTACHMENT", fontBold, colorMaroon},
        {"  Forwarding player7.rst to ALLY ally@example.net", fontBold, colorRed},
        {"     RST Attachment found. Extracting to " + rstFolder + " directory", fontBold,
         colorRed},
        {"scan completed for Betelgeuse", fontBold, colorBlack},
    };
}

// The window's child of type W with that object name (the only one of its type when the
// name is null).
template <typename W> W* childOf(QWidget& window, const char* objectName = nullptr) {
    W* child = window.findChild<W*>(objectName ? QString::fromLatin1(objectName) : QString());
    if (!child)
        qFatal("no %s %s in the main window", W::staticMetaObject.className(),
               objectName ? objectName : "");
    return child;
}

// Shows a window and returns its picture. The window stays open afterwards, so a caller that
// changed it must put it back itself.
QPixmap shoot(QWidget* window) {
    window->show();
    window->raise();
    // Before it is exposed, a window may not have its final size and layout.
    if (!QTest::qWaitForWindowExposed(window))
        qFatal("window %s never showed", qPrintable(window->objectName()));
    // Handles events still queued, such as late layouts and repaints, before the picture is taken.
    QApplication::processEvents();
    // Renders the widget itself instead of copying the screen, so another window lying over it
    // does not appear.
    return window->grab();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane"));
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <games folder> <output folder> <name>...\n", argv[0]);
        return 2;
    }
    const QString games = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    if (qEnvironmentVariableIsEmpty("CORVANE_HOME"))
        qFatal("set CORVANE_HOME to a private data folder");
    writeDemoGames(games);

    auto mainWindow = createWindows();
    mainWindow->show();
    if (!QTest::qWaitForWindowExposed(mainWindow.get()))
        qFatal("the main window never showed");

    const std::map<QString, std::function<QPixmap()>> shots{
        {QStringLiteral("main-window"), [&] { return shoot(mainWindow.get()); }},
        {QStringLiteral("about-box"), [&] { return shoot(childOf<AboutBox>(*mainWindow)); }},
        {QStringLiteral("entry-editor"),
         [&] {
             auto* editor = childOf<GameEntryDialog>(*mainWindow);
             waitForTask(editor->loadEntry(resultGameSlot));
             return shoot(editor);
         }},
        {QStringLiteral("ally-editor"),
         [&] {
             auto* editor = childOf<AllyDialog>(*mainWindow);
             editor->loadAlly(resultGameSlot, 0);
             return shoot(editor);
         }},
        {QStringLiteral("event-log"),
         [&] {
             CommandReport& report = mainWindow->report();
             report.logStarted();
             const GameEntry& game = mainWindow->gameList().entries[resultGameSlot];
             for (const LogLine& line : demoCheck(game.resultFolder))
                 report.logLine(line.text, line.style, line.color);
             report.activity("Check completed");
             report.counts("Found 2 messages, 1 RST files");
             const QPixmap shot = shoot(mainWindow.get());
             childOf<EventLog>(*mainWindow, "Panel1")->hide();
             return shot;
         }},
    };
    int failures = 0;
    for (int i = 3; i < argc; ++i) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        const auto shot = shots.find(name);
        if (shot == shots.end()) {
            std::fprintf(stderr, "no screenshot named %s\n", argv[i]);
            ++failures;
            continue;
        }
        const QString path = out + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!shot->second().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
