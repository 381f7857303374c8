#include "StandIn.h"
#include "app/MainWindow.h"
#include "gamelist/ListFile.h"
#include "support/MainWindowFixture.h"
#include "support/WaitForTask.h"
#include "views/GameListModel.h"

#include <QListView>
#include <QProcess>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Lines = std::vector<std::string>;

// A main window on a private data folder, with scripted boxes, whose entries each have
// their own program folder with stand-in programs recording into "record".
struct Fixture : MainWindowFixture {
    Fixture() { form->show(); }

    // An entry whose TRN file exists; its programs live in folder "programs<slot>/".
    int addEntry(const std::string& game, bool withPrograms = true) {
        const int s = MainWindowFixture::addEntry(home.write(game + "/player1.trn", "turn"), game);
        GameEntry& entry = form->gameList().entries[size_t(s)];
        entry.clientFolder.clear(); // a new entry takes the settings of the one before
        if (withPrograms) {
            entry.clientFolder = home.path() + game + "-programs/";
            writeStandIn(home, game + "-programs/winplan.exe", record(game));
            writeStandIn(home, game + "-programs/ships.exe", record(game));
        }
        return s;
    }
    std::string record(const std::string& game) const { return home.file(game + "-record"); }
    // The program a game's stand-in was started as, or "".
    std::string started(const std::string& game) const {
        const Lines lines = recordLines(record(game));
        return lines.empty() ? std::string() : lines.front();
    }
    std::string program(const std::string& game, const char* name) const {
        return home.path() + game + "-programs/" + name;
    }
    QToolButton& vgaButton() const { return button("ToolButton2"); }
    QToolButton& shipsButton() const { return button("ToolButton7"); }
    // A double-click as a person makes it: QTest's double-click alone lacks the first press.
    void doubleClickAt(QPoint point) {
        QWidget* viewport = listView().viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
    }
    QRect rowRect(int row) const { return listView().visualRect(rows().index(row)); }
    void selectRow(int row) const { listView().setCurrentIndex(rows().index(row)); }
};

TEST(LaunchWindow, WithoutASelectedRowNothingHappens) {
    Fixture f;
    f.addEntry("Alpha", false); // acting on it would warn
    f.addEntry("Beta");
    ASSERT_TRUE(f.listView().selectionModel()->selectedIndexes().isEmpty());

    f.vgaButton().click();
    f.finishCommands();

    f.shipsButton().click();
    f.finishCommands();
    f.doubleClickAt(f.rowRect(1).center() + QPoint(0, 40)); // below the last row
    f.finishCommands();

    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_EQ(f.started("Beta"), "");
}

TEST(LaunchWindow, ADoubleClickDuringAnotherCommandDoesNothing) {
    Fixture f;
    f.addEntry("Alpha");
    f.form->runCommand([&]() -> QCoro::Task<> {
        f.doubleClickAt(f.rowRect(0).center());
        co_return;
    });
    f.finishCommands();
    EXPECT_EQ(f.started("Alpha"), "");
    f.doubleClickAt(f.rowRect(0).center());
    f.finishCommands();
    EXPECT_EQ(f.started("Alpha"), f.program("Alpha", "winplan.exe"));
}

TEST(LaunchWindow, CommandsActOnTheSlotOfTheSelectedRowAfterDeletes) {
    Fixture f;
    f.addEntry("Alpha");
    f.addEntry("Beta");
    f.addEntry("Gamma");
    f.form->gameList().removeEntry(0); // its clientFolder stays in the emptied slot
    f.rows().removeRow(0);

    f.selectRow(0); // shows slot 1
    f.shipsButton().click();
    f.finishCommands();
    EXPECT_EQ(f.started("Beta"), f.program("Beta", "ships.exe"));

    f.doubleClickAt(f.rowRect(1).center()); // the row shows slot 2
    f.finishCommands();
    EXPECT_EQ(f.started("Gamma"), f.program("Gamma", "winplan.exe"));

    f.selectRow(0);
    f.vgaButton().click();
    f.finishCommands();
    EXPECT_EQ(f.started("Beta"), f.program("Beta", "winplan.exe"));

    EXPECT_EQ(f.started("Alpha"), "");
    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_TRUE(f.form->isVisible());
    EXPECT_TRUE(f.toolBar().isEnabled());
}

TEST(LaunchWindow, TheWarningNamesTheSelectedGame) {
    Fixture f;
    f.addEntry("Alpha");
    f.addEntry("Beta", false);
    f.selectRow(1);

    f.vgaButton().click();
    f.finishCommands();

    f.shipsButton().click();
    f.finishCommands();

    EXPECT_EQ(f.boxes.texts(), (Lines{"Beta does not have a valid WINPLAN.EXE set",
                                      "Beta does not have a valid SHIPS.EXE set"}));
}

TEST(LaunchWindow, WrapperModeWithoutArgumentsLeavesTheWindowAlone) {
    Fixture f;
    waitForTask(f.form->runWrapperMode({}));
    waitForTask(f.form->runWrapperMode({"", "dropped"}));
    EXPECT_TRUE(f.form->isVisible());
    EXPECT_FALSE(f.form->isMinimized());
}

TEST(LaunchWindow, WrapperModeRestoresTheWindowWhenATurnWasNeverSent) {
    Fixture f;
    f.addEntry("Alpha", false); // an existing TRN file, lastSent 0
    const std::string program = writeStandIn(f.home, "wrapped", f.record("wrapped"));

    waitForTask(f.form->runWrapperMode({program, "a b"}));

    EXPECT_EQ(recordLines(f.record("wrapped"))[1], "<a b>");
    EXPECT_TRUE(f.form->isVisible());
    EXPECT_EQ(f.form->windowState(), Qt::WindowNoState);
}

// The real program, started with a list file whose only game has no pending turn, runs
// its arguments and ends without writing the list file.
TEST(LaunchWindow, ProgramEndsAfterTheWrappedCommandWithoutWritingTheListFile) {
    TempDir home;
    GameList list;
    list.appendEntry(home.file("gone/player1.trn")); // no TRN file: nothing pending
    list.entries[0].game = "Alpha";
    list.keepNewEntry();
    const std::string listFile = home.file("Corvane.adf");
    waitForTask(saveListFile(listFile, list));
    const std::string before = readFileBytes(listFile);
    struct stat old {};
    ASSERT_EQ(::stat(listFile.c_str(), &old), 0);

    const std::string folder = home.path().substr(0, home.path().size() - 1); // no "/" at the end
    const std::string record = home.file("record");
    const std::string wrapped = writeStandIn(home, "wrapped", record);
    QProcess corvane;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVANE_HOME"), QString::fromStdString(home.path()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home.path() + "config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PATH"),
               QString::fromStdString(folder) + ':' + env.value(QStringLiteral("PATH")));
    corvane.setProcessEnvironment(env);
    corvane.setWorkingDirectory(QString::fromStdString(folder));
    corvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    corvane.start(QStringLiteral(CORVANE_EXECUTABLE),
                  {QStringLiteral("wrapped"), QStringLiteral("two words"), QStringLiteral("*"),
                   QString(), QStringLiteral("dropped")});
    ASSERT_TRUE(corvane.waitForFinished(60000));

    EXPECT_EQ(corvane.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(corvane.exitCode(), 0);
    const Lines lines = recordLines(record);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4),
              (Lines{wrapped, "<two words>", "<*>", folder}));
    EXPECT_EQ(readFileBytes(listFile), before);
    struct stat now {};
    ASSERT_EQ(::stat(listFile.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, old.st_ino); // not even rewritten with the same bytes
}

} // namespace
