#include "ListFileFixtures.h"

#include "app/MainWindow.h"
#include "gamelist/ListFile.h"
#include "support/MainWindowFixture.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"
#include "views/GameListModel.h"

#include <QListView>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A list file that stopped part way, through the main window: the entries read whole
// get rows, the failure shows in the default error box, and the close writes a file
// that reads back cleanly while the damaged one is kept aside.
TEST(ListFileWindow, PartlyReadFileOpensWithItsWholeEntriesAndIsKeptAside) {
    TempDir home;
    qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.file("config")));
    MainWindow form;
    ScriptedMessageBoxes boxes;
    form.setMessageBoxes(&boxes);

    const std::string good = fixtureEntry(fullEntry("/g/a.trn"), 7);
    const std::string broken = fixtureHead(7, 3) + good + good + good.substr(0, 30);
    home.write("Corvane.adf", broken);
    waitForTask(form.onCreated());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].defaultError);
    EXPECT_EQ(boxes.shown[0].text, "Stream read error.");
    const GameListModel& rows = rowsOf(form);
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.index(1).data().toString(), "1");
    EXPECT_EQ(form.gameList().liveCount, 2);

    QSignalSpy closed(&form, &MainWindow::closed);
    form.close();
    finishCommands(form);
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(readFileBytes(home.file("Corvane.adf.damaged")), broken);
    GameList again;
    ScriptedMessageBoxes quiet;
    waitForTask(loadListFile(home.file("Corvane.adf"), again, quiet));
    EXPECT_TRUE(quiet.shown.empty());
    EXPECT_EQ(again.liveCount, 2);
}

} // namespace
