// The main window and its boxes as a user meets them: the real corvane on the test desktop,
// pressed by keys and clicks, read back from the screen, the window titles and the files.
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "gamelist/ListFile.h"
#include "platform/Version.h"
#include "support/DesktopGames.h"
#include "support/DesktopSession.h"
#include "support/MainWindowFixture.h"
#include "support/StandInOpener.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"
#include "views/GameListModel.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QListView>
#include <QTcpServer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

namespace {

DesktopSession& desktop() {
    return DesktopSession::instance();
}

std::string shownTitles() {
    return desktop().windowTitles().join(u'|').toStdString();
}

// Runs an X tool (xprop) on the test desktop; its standard output.
QString x11Tool(const QString& program, const QStringList& args) {
    QProcess tool;
    tool.setProcessEnvironment(desktop().environment());
    tool.start(program, args);
    EXPECT_TRUE(tool.waitForFinished()) << program.toStdString() << " did not end";
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Where the real window lays out its parts: the same window built in this process, on
// the same fonts (a click's effect shows whether it met its target).
struct WindowLayout {
    std::map<QString, QPoint> buttonCentres; // by object name
    QRect firstRow;                          // in the window
    int sectionLeft[4] = {};                 // in the window
    QRect activityPanel;                     // in the window
};

const WindowLayout& windowLayout() {
    static const WindowLayout layout = [] {
        const TempDir home;
        qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
        const auto form = createWindows();
        form->gameList().appendEntry("/g/player1.trn");
        form->gameList().keepNewEntry();
        form->report().entryAdded(0);
        form->show();
        WindowLayout l;
        auto inWindow = [&](const QWidget* w, const QRect& r) {
            return QRect(w->mapTo(form.get(), r.topLeft()), r.size());
        };
        for (auto* b : toolBarOf(*form).findChildren<QToolButton*>())
            l.buttonCentres[b->objectName()] = inWindow(b, b->rect()).center();
        const QListView& list = listViewOf(*form);
        l.firstRow = inWindow(list.viewport(), list.visualRect(rowsOf(*form).index(0)));
        const auto& header = windowChild<QHeaderView>(*form, "hcTRN");
        for (int s = 0; s < 4; ++s)
            l.sectionLeft[s] = l.firstRow.left() + header.sectionPosition(s);
        const StatusPanel& activity = statusPanelOf(*form, "ActivityPanel");
        l.activityPanel = inWindow(&activity, activity.rect());
        form->hide();
        return l;
    }();
    return layout;
}

void clickButton(const QString& window, const char* name) {
    const QPoint at = windowLayout().buttonCentres.at(QString::fromLatin1(name));
    desktop().click(window, at.x(), at.y());
}

// A data folder for the real program with a list file of the games added, and a folder
// for the games' files.
struct GameFolders {
    TempDir data;
    TempDir games;
    GameList list;

    GameEntry& addGame(const std::string& game, const std::string& trnName) {
        const std::int32_t slot = list.appendEntry(games.write(trnName, "turn"));
        list.keepNewEntry();
        GameEntry& entry = list.entries[size_t(slot)];
        entry.game = game;
        return entry;
    }
    // A game program in the games' folder that leaves a file named marker in the data folder.
    std::string addProgram(const std::string& folder, const std::string& marker) {
        const std::string path =
            games.write(folder + "/winplan.exe", "#!/bin/sh\n: > '" + data.file(marker) + "'\n");
        QFile::setPermissions(QString::fromStdString(path),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return games.file(folder + "/");
    }
    void save() { waitForTask(saveListFile(data.file("Corvane.adf"), list)); }
    QString dataPath() const { return QString::fromStdString(data.path()); }
    QString dataFile(const char* name) const { return QString::fromStdString(data.file(name)); }
    std::string listFileBytes() const {
        QFile file(dataFile("Corvane.adf"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
};

TEST(DesktopWindow, TitlesReadAsDesigned) {
    GameFolders folders;
    CorvaneProcess corvane(folders.dataPath());
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << shownTitles();
    EXPECT_EQ(desktop().windowTitle(window), QStringLiteral("Corvane v1.31 by ZARNO"));

    // The About box: its own title, and the hints of a fixed box: no minimise or maximise
    // (Motif functions 0x08, 0x10; decorations 0x20, 0x40) and one size only.
    clickButton(window, "ToolButton6");
    const QString about = desktop().waitForFocusedWindow(QStringLiteral("^About$"));
    ASSERT_FALSE(about.isEmpty()) << shownTitles();
    const QStringList motif = x11Tool(QStringLiteral("xprop"), {QStringLiteral("-id"), about,
                                                                QStringLiteral("_MOTIF_WM_HINTS")})
                                  .section(u'=', 1)
                                  .split(u',');
    ASSERT_GE(motif.size(), 3) << motif.join(u',').toStdString();
    EXPECT_EQ(motif[1].trimmed().toUInt(nullptr, 16) & 0x18, 0u) << motif.join(u',').toStdString();
    EXPECT_EQ(motif[2].trimmed().toUInt(nullptr, 16) & 0x60, 0u) << motif.join(u',').toStdString();
    const QString sizes = x11Tool(
        QStringLiteral("xprop"), {QStringLiteral("-id"), about, QStringLiteral("WM_NORMAL_HINTS")});
    const QString minimum = sizes.section(QStringLiteral("minimum size:"), 1).section(u'\n', 0, 0);
    EXPECT_FALSE(minimum.isEmpty()) << sizes.toStdString();
    EXPECT_EQ(minimum, sizes.section(QStringLiteral("maximum size:"), 1).section(u'\n', 0, 0));
    // The version it shows is the project's.
    desktop().screenshot(QStringLiteral("about"));
    EXPECT_FALSE(corvane.waitForAccessibleText(QStringLiteral("v") + QLatin1String(programVersion))
                     .isEmpty())
        << corvane.accessibleTexts().join(u'|').toStdString();
    desktop().key(QStringLiteral("Return"));
    ASSERT_TRUE(desktop().waitForNoWindow(QStringLiteral("^About$"))) << shownTitles();

    // The default error box: a list file that cannot be written at Exit.
    folders.data.mkdir("Corvane.adf");
    desktop().activate(window);
    desktop().key(QStringLiteral("alt+x"));
    ASSERT_FALSE(desktop().waitForFocusedWindow(QStringLiteral("^Corvane$")).isEmpty())
        << shownTitles();
    desktop().screenshot(QStringLiteral("default-error"));
    desktop().key(QStringLiteral("Return"));
    ASSERT_TRUE(desktop().waitForNoWindow(QStringLiteral("^Corvane$"))) << shownTitles();
    QDir(folders.dataFile("Corvane.adf")).removeRecursively();
    desktop().activate(window);
    desktop().key(QStringLiteral("alt+x"));
    EXPECT_TRUE(corvane.waitForExit()) << shownTitles();
}

TEST(DesktopWindow, AccessKeysPressTheFirstButtonThatHasThem) {
    GameFolders folders;
    folders.addGame("Alpha", "player1.trn");
    folders.save();
    // An opener that notes what it was asked to open.
    const TempDir opener;
    CorvaneProcess corvane(folders.dataPath(), {},
                           pathWithRecordingOpener(opener, folders.data.file("opened")));
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << shownTitles();
    desktop().key(QStringLiteral("Down"));

    // Keys that open a box: Alt+S is Scan (not Send), Alt+A is Add (not About).
    const struct {
        const char* keys;
        const char* title;
    } boxes[] = {
        {"alt+s", "^Drive selection$"},
        {"alt+a", "^Open$"},
        {"alt+e", "^Add/Edit TRN Entry$"},
        {"alt+d", "^Confirm$"},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.keys);
        desktop().activate(window);
        desktop().key(QLatin1String(box.keys));
        ASSERT_FALSE(desktop().waitForFocusedWindow(QLatin1String(box.title)).isEmpty())
            << shownTitles();
        desktop().screenshot(QLatin1String(box.keys));
        desktop().key(QStringLiteral("Escape"));
        ASSERT_TRUE(desktop().waitForNoWindow(QLatin1String(box.title))) << shownTitles();
    }

    desktop().activate(window);
    desktop().key(QStringLiteral("alt+h"));
    EXPECT_TRUE(waitForFile(folders.data.file("opened")));

    // Alt+C checks; with the log showing, whose Close shares the key, it checks again.
    const QString log = folders.dataFile("log.rtf");
    for (int check = 1; check <= 2; ++check) {
        SCOPED_TRACE(check);
        desktop().activate(window);
        desktop().key(QStringLiteral("alt+c"));
        ASSERT_TRUE(waitForFile(log.toStdString()));
        desktop().screenshot(QStringLiteral("check-%1").arg(check));
        QFile::remove(log);
    }

    desktop().activate(window);
    desktop().key(QStringLiteral("alt+x"));
    EXPECT_TRUE(corvane.waitForExit()) << shownTitles();
}

TEST(DesktopWindow, TheListHasTheKeyboardAtStart) {
    GameFolders folders;
    const std::string first = folders.addGame("Alpha", "player1.trn").turnFile;
    const std::string second = folders.addGame("Beta", "player2.trn").turnFile;
    const std::string third = folders.addGame("Gamma", "player3.trn").turnFile;
    folders.save();
    CorvaneProcess corvane(folders.dataPath());
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << shownTitles();

    // Down selects the first row, Tab keeps the focus on the list, the next Down selects
    // the second row; Alt+D asks to delete it, and Return answers Yes.
    desktop().key(QStringLiteral("Down"));
    desktop().key(QStringLiteral("Tab"));
    desktop().key(QStringLiteral("Down"));
    desktop().key(QStringLiteral("alt+d"));
    ASSERT_FALSE(desktop().waitForFocusedWindow(QStringLiteral("^Confirm$")).isEmpty())
        << shownTitles();
    desktop().key(QStringLiteral("Return"));
    ASSERT_TRUE(desktop().waitForNoWindow(QStringLiteral("^Confirm$"))) << shownTitles();
    desktop().screenshot(QStringLiteral("deleted"));
    desktop().activate(window);
    desktop().key(QStringLiteral("alt+x"));
    ASSERT_TRUE(corvane.waitForExit()) << shownTitles();

    const std::string written = folders.listFileBytes();
    EXPECT_NE(written.find(first), std::string::npos);
    EXPECT_EQ(written.find(second), std::string::npos);
    EXPECT_NE(written.find(third), std::string::npos);
}

TEST(DesktopWindow, DoubleClickOnAnEmptyPartLaunchesTheSelectedGame) {
    GameFolders folders;
    folders.addGame("Alpha", "a/player1.trn").clientFolder =
        folders.addProgram("alpha", "alpha-ran");
    folders.addGame("Beta", "b/player2.trn").clientFolder = folders.addProgram("beta", "beta-ran");
    folders.save();
    CorvaneProcess corvane(folders.dataPath());
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << shownTitles();

    desktop().key(QStringLiteral("Down"));
    desktop().key(QStringLiteral("Down"));
    // Well below the two rows.
    const QRect row = windowLayout().firstRow;
    desktop().click(window, row.center().x(), row.bottom() + 6 * row.height(), 2);
    ASSERT_TRUE(waitForFile(folders.data.file("beta-ran"))) << shownTitles();
    EXPECT_FALSE(QFileInfo::exists(folders.dataFile("alpha-ran")));

    // The window is back once the game program has ended.
    ASSERT_FALSE(corvane.showMainWindow().isEmpty()) << shownTitles();
    desktop().key(QStringLiteral("alt+x"));
    EXPECT_TRUE(corvane.waitForExit()) << shownTitles();
}

// A strip of a row on the screen: from a column's left edge, 20 pixels wide.
QImage rowStrip(const QImage& screen, const QRect& client, int row, int left) {
    const WindowLayout& l = windowLayout();
    return screen.copy(client.left() + left,
                       client.top() + l.firstRow.top() + row * l.firstRow.height(), 20,
                       l.firstRow.height());
}

bool hasTextPixels(const QImage& strip) {
    const QRgb fill = strip.pixel(strip.width() - 1, 0);
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if (strip.pixel(x, y) != fill)
                return true;
    return false;
}

TEST(DesktopWindow, RowTextsCoverWhatRunsIntoThem) {
    GameFolders folders;
    const std::string longFolder =
        "a-folder-with-a-long-name-that-runs-on-under-the-issue-and-the-date/";
    folders.addGame("Long", longFolder + "player1.trn");
    folders.addGame("Short", "player2.trn");
    for (const char* name : {"player3.trn", "player4.trn"}) {
        GameEntry& sent =
            folders.addGame("Sent", (name == std::string("player3.trn") ? longFolder : "") + name);
        sent.lastSent = 73051.5; // 1 January 2100, after the files' age: drawn as sent
        sent.issue = 12345;
    }
    folders.save();
    CorvaneProcess corvane(folders.dataPath());
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << shownTitles();
    const QImage screen = desktop().screenshot(QStringLiteral("rows"));
    const QRect client = desktop().geometry(window);
    const WindowLayout& l = windowLayout();

    // A text drawn over a long path looks as it does where nothing runs under it.
    const struct {
        int longRow, shortRow, section;
        const char* what;
    } strips[] = {
        {0, 1, 3, "Never!"},
        {2, 3, 2, "issue"},
        {2, 3, 3, "last send"},
    };
    for (const auto& s : strips) {
        SCOPED_TRACE(s.what);
        const QImage over = rowStrip(screen, client, s.longRow, l.sectionLeft[s.section]);
        const QImage alone = rowStrip(screen, client, s.shortRow, l.sectionLeft[s.section]);
        EXPECT_TRUE(hasTextPixels(alone));
        EXPECT_EQ(over, alone);
    }
    desktop().key(QStringLiteral("alt+x"));
    EXPECT_TRUE(corvane.waitForExit()) << shownTitles();
}

// The header above the rows does not scroll, so neither may the rows: a list longer than
// the window, scrolled sideways with the mouse's wheel, stays under its header.
TEST(DesktopWindow, ALongListStaysUnderItsHeaderWhenScrolledSideways) {
    GameFolders folders;
    for (int n = 0; n < 60; ++n)
        folders.addGame("Game " + std::to_string(n), "game" + std::to_string(n) + "/player3.trn");
    folders.save();
    CorvaneProcess corvane(folders.dataPath());
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << shownTitles();
    ASSERT_TRUE(corvane.waitUntilIdle(window));
    const WindowLayout& l = windowLayout();
    const QRect client = desktop().geometry(window);
    const QPoint overTheList = l.firstRow.center() + QPoint(0, 3 * l.firstRow.height());
    desktop().xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                       QString::number(client.left() + overTheList.x()),
                       QString::number(client.top() + overTheList.y())});
    const QImage before = desktop().screenshot(QStringLiteral("long-list"));
    ASSERT_TRUE(hasTextPixels(rowStrip(before, client, 2, l.sectionLeft[0])));

    // The wheel turned to the right, then Down, whose selection of the first row shows once
    // the wheel's events before it were handled.
    desktop().xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("5"),
                       QStringLiteral("7")});
    desktop().key(QStringLiteral("Down"));
    QImage after;
    ASSERT_TRUE(eventually([&] {
        after = desktop().screenshot(QStringLiteral("long-list-scrolled"));
        return rowStrip(after, client, 0, l.sectionLeft[3]) !=
               rowStrip(before, client, 0, l.sectionLeft[3]);
    })) << "the first row was not selected";
    for (int section = 0; section < 4; ++section)
        EXPECT_EQ(rowStrip(after, client, 2, l.sectionLeft[section]),
                  rowStrip(before, client, 2, l.sectionLeft[section]))
            << "section " << section;
    desktop().key(QStringLiteral("alt+x"));
    EXPECT_TRUE(corvane.waitForExit()) << shownTitles();
}

// The desktop's tool tip window of the program, once one shows; empty when none does
// within timeoutMs.
QString waitForToolTip(int timeoutMs = 10000) {
    const QDeadlineTimer deadline(timeoutMs);
    do {
        const QString ids =
            desktop().xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--class"), QStringLiteral("corvane")});
        for (const QString& id : ids.split(u'\n', Qt::SkipEmptyParts))
            if (x11Tool(QStringLiteral("xprop"),
                        {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")})
                    .contains(QLatin1String("_NET_WM_WINDOW_TYPE_TOOLTIP")))
                return id;
    } while (!deadline.hasExpired());
    return {};
}

TEST(DesktopWindow, AStatusTextThatDoesNotFitShowsWholeInItsToolTip) {
    GameFolders folders;
    GameEntry& game = folders.addGame(
        "Alpha", "a-folder-with-a-name-far-too-long-for-the-activity-panel/player1.trn");
    game.hostAddress = "host@example.org";
    // A server that takes the connection and never greets (this thread runs no event loop:
    // the connection waits in its backlog): the send waits for its greeting with
    // "Sending " + path in the activity panel.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    game.smtpServer = "127.0.0.1:" + std::to_string(silent.serverPort());
    folders.save();
    CorvaneProcess corvane(folders.dataPath());
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << shownTitles();

    clickButton(window, "buSend");
    const QPoint panel = windowLayout().activityPanel.center();
    desktop().xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                       QStringLiteral("--window"), window, QString::number(panel.x()),
                       QString::number(panel.y())});
    const QString tip = waitForToolTip();
    desktop().screenshot(QStringLiteral("tool-tip"));
    EXPECT_FALSE(tip.isEmpty()) << shownTitles();
    // The tip is wider than the panel: it holds the whole text.
    EXPECT_GT(desktop().geometry(tip).width(), windowLayout().activityPanel.width());

    // The greeting's wait ends the send: its box is titled with the program's name.
    ASSERT_FALSE(desktop().waitForFocusedWindow(QStringLiteral("^Corvane$"), 20000).isEmpty())
        << shownTitles();
    desktop().key(QStringLiteral("Return"));
    ASSERT_TRUE(desktop().waitForNoWindow(QStringLiteral("^Corvane$"))) << shownTitles();
    desktop().activate(window);
    desktop().key(QStringLiteral("alt+x"));
    EXPECT_TRUE(corvane.waitForExit()) << shownTitles();
}

// The test desktop's window manager gives new windows no focus while this lives, as a
// desktop with focus-stealing prevention does.
class NewWindowsGetNoFocus {
public:
    NewWindowsGetNoFocus()
        : m_config(desktop().environment().value(QStringLiteral("XDG_CONFIG_HOME")) +
                   QStringLiteral("/openbox/rc.xml")) {
        QDir().mkpath(QFileInfo(m_config).absolutePath());
        QFile rc(m_config);
        EXPECT_TRUE(rc.open(QIODevice::WriteOnly));
        // Another theme too: its name on the root window shows when openbox has read this.
        rc.write("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                 "<theme><name>Onyx</name></theme><focus><focusNew>no</focusNew></focus>"
                 "</openbox_config>\n");
        rc.close();
        EXPECT_TRUE(reconfigure()) << "openbox did not read " << m_config.toStdString();
    }
    ~NewWindowsGetNoFocus() {
        QFile::remove(m_config);
        EXPECT_TRUE(reconfigure()) << "openbox did not go back to its own settings";
    }

private:
    // Has openbox read its settings again; true once its theme has changed.
    bool reconfigure() const {
        const QString before = theme();
        x11Tool(QStringLiteral("openbox"), {QStringLiteral("--reconfigure")});
        const QDeadlineTimer deadline(10000);
        while (theme() == before)
            if (deadline.hasExpired())
                return false;
        return true;
    }
    static QString theme() {
        return x11Tool(QStringLiteral("xprop"),
                       {QStringLiteral("-root"), QStringLiteral("_OB_THEME")});
    }
    QString m_config;
};

TEST(DesktopWindow, FirstActivationStepsRunWhenTheWindowGetsNoFocus) {
    GameFolders folders;
    const NewWindowsGetNoFocus noFocus;
    const QString marker = folders.dataFile("wrapped-ran");
    CorvaneProcess corvane(folders.dataPath(), {QStringLiteral("sh"), QStringLiteral("-c"),
                                                QStringLiteral("echo ran > '%1'").arg(marker)});
    // No turn is pending: after the wrapped command the program ends without saving.
    ASSERT_TRUE(corvane.waitForExit()) << shownTitles() << corvane.errors().toStdString();
    EXPECT_EQ(corvane.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(folders.dataFile("Corvane.adf")));
}

} // namespace
