// The game client's xyplan step in the real program on a real desktop.
#include "StandIn.h"
#include "gamelist/ListFile.h"
#include "support/DesktopSession.h"
#include "support/ScreenSearch.h"
#include "support/StandInOpener.h"
#include "support/WaitForTask.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// xyplan.dat is a link to the player's xyplan3.dat: answering Yes must not delete the only
// copy of the player's data.
TEST(LaunchDesktop, YesOnAnXyplanThatIsTheCandidateKeepsThePlayersData) {
    TempDir data;
    const std::string candidate = data.write("alpha/xyplan3.dat", "per player");
    const std::string target = data.file("alpha/xyplan.dat");
    ASSERT_EQ(::symlink(candidate.c_str(), target.c_str()), 0);
    const std::string record = data.file("record");
    writeStandIn(data, "programs/winplan.exe", record);
    GameList list;
    list.appendEntry(data.write("alpha/player3.trn", "turn"));
    list.entries[0].game = "Alpha";
    list.entries[0].clientFolder = data.file("programs/");
    list.keepNewEntry();
    waitForTask(saveListFile(data.file("Corvane.adf"), list));

    CorvaneProcess corvane(QString::fromStdString(data.path()));
    DesktopSession& desktop = DesktopSession::instance();
    const auto titles = [&] { return desktop.windowTitles().join(u'|').toStdString(); };
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << titles();
    // Down selects the row; a double-click anywhere on the list launches it.
    desktop.key(QStringLiteral("Down"));
    const QRect area = desktop.geometry(window);
    desktop.click(window, area.width() / 2, area.height() / 2, 2);
    ASSERT_FALSE(desktop.waitForFocusedWindow(QStringLiteral("^Confirm$")).isEmpty()) << titles();
    desktop.screenshot(QStringLiteral("xyplan-question"));
    desktop.key(QStringLiteral("alt+y"));

    // The client ran, and has ended once the main window is back.
    ASSERT_TRUE(waitForFile(record)) << titles();
    ASSERT_FALSE(corvane.waitForMainWindow().isEmpty()) << titles();
    const std::vector<std::string> started = recordLines(record);
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.front(), data.file("programs/winplan.exe"));
    EXPECT_EQ(readFileBytes(candidate), "per player");
    EXPECT_EQ(readFileBytes(target), "per player");
}

} // namespace
