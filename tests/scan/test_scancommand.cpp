/*
 * Tests the scan that walks folders for turn files and adds the unknown ones to a game list, and
 * the rows that describe the drives to scan. The scan tests build a real folder tree in a
 * temporary directory, run a ScanCommand over it through the Scan fixture, and compare the list,
 * the recorded interface calls and the finder with what they expect. The drive tests check
 * driveRows() by its properties alone, because volumes differ between machines, and driveRow()
 * against fixed values.
 */
#include "gamelist/GameList.h"
#include "scan/DriveList.h"
#include "scan/ScanCommand.h"
#include "support/RecordingReport.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A scan with what it reports recorded, and the wait panel's state.
struct Scan {
    GameList list;
    RecordingReport ui;
    FileFinder finder;
    bool waitShown = false;
    // The wait panel's state each time a folder was shown.
    std::vector<bool> waitWhileWalking;

    Scan() {
        finder.yieldToEventLoop = false;
        // A text that ends in a slash is a folder being walked, while "Scanning ...." and "Done"
        // end otherwise. The test for an empty text comes first because back() needs at least one
        // character.
        ui.onActivity = [this](const std::string& text) {
            if (!text.empty() && text.back() == '/')
                waitWhileWalking.push_back(waitShown);
        };
        ui.onEntryAdded = [this](int slot) {
            // The row's entry is live and counted by the time its row appears.
            EXPECT_LT(slot, list.usedSlots);
            EXPECT_TRUE(list.entries[size_t(slot)].live());
        };
    }
    // Checked here so that every test with this fixture also fails on an unexpected message box,
    // with the box's text in the failure.
    ~Scan() { EXPECT_TRUE(ui.boxes.shown.empty()) << ::testing::PrintToString(ui.boxes.texts()); }

    // The command lives for this one call, so afterwards a test sees only what it left behind in
    // the list, the finder and the recorder.
    void walk(const std::vector<std::string>& roots) {
        ScanCommand scan(finder, list, ui, [this](bool visible) { waitShown = visible; });
        waitForTask(scan.walk(roots));
    }

    std::vector<std::string> trnFiles() const {
        std::vector<std::string> out;
        for (std::int32_t s : list.liveSlots())
            out.push_back(list.entries[size_t(s)].turnFile);
        return out;
    }
};

// The accepted names start with "player" and end with ".trn", whatever the ASCII case and whatever
// stands between the two. The last two cases put a two-byte UTF-8 letter into one of these fixed
// parts, and it must not count as the plain letter.
TEST(ScanCommand, TurnFileNames) {
    struct Case {
        const char* name;
        bool taken;
    };
    const Case cases[] = {
        {"Player3.TRN", true},         {"player.trn", true},         {"PLAYER11.Trn", true},
        {"player.x.trn", true},        {"players.trn.bak", false},   {"myplayer1.trn", false},
        {"player1.rst", false},        {"player1trn", false},        {"playe.trn", false},
        {"pl\xC3\xA4yer1.trn", false}, {"player1.tr\xC3\xB1", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isTurnFileName(c.name), c.taken) << c.name;
}

TEST(ScanCommand, AddsNewTurnFilesInWalkOrderWithARowEach) {
    TempDir dir;
    dir.write("Player3.TRN", "t");
    dir.write("players.trn.bak", "b");
    dir.write("myplayer1.trn", "m");
    dir.write("player1.rst", "r");
    dir.write("games/player.trn", "t");
    dir.mkdir("player9.trn");
    Scan s;
    s.walk({dir.path()});

    const std::string root = dir.path();
    // The folder player9.trn is taken like a file; the root's entries come before those
    // of its subfolders, whatever the order within a folder.
    const std::vector<std::string> files = s.trnFiles();
    // Fatal, because the iterators and files[2] below would run past the end of a shorter vector.
    ASSERT_EQ(files.size(), 3u);
    std::vector<std::string> rootFiles(files.begin(), files.begin() + 2);
    std::sort(rootFiles.begin(), rootFiles.end());
    EXPECT_EQ(rootFiles, (std::vector<std::string>{root + "Player3.TRN", root + "player9.trn"}));
    EXPECT_EQ(files[2], root + "games/player.trn");
    EXPECT_EQ(s.ui.addedEntries, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(s.list.liveCount, 3);
    EXPECT_EQ(s.list.usedSlots, 3);
}

TEST(ScanCommand, KnownPathsAreNotAddedAgainWhateverTheirCase) {
    TempDir dir;
    dir.write("player1.trn", "1");
    dir.write("sub/player2.trn", "2");
    Scan s;
    // Listed before under the same path in upper case, with account settings to copy.
    std::string upper = dir.file("player1.trn");
    // The cast is needed for bytes above 127: toupper() is undefined for a negative char.
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Slot 0 is filled and kept before the walk, so the scan meets player1.trn as a known path and
    // only sub/player2.trn takes a new slot, 1.
    s.list.appendEntry(upper);
    s.list.entries[0].smtpServer = "smtp.example.org";
    s.list.keepNewEntry();

    s.walk({dir.path()});
    EXPECT_EQ(s.trnFiles(), (std::vector<std::string>{upper, dir.file("sub/player2.trn")}));
    EXPECT_EQ(s.list.entries[1].smtpServer, "smtp.example.org");

    // Both paths are known by now, so the second walk leaves the count at 2 and the recorded rows
    // at the single 1 of the first walk.
    s.walk({dir.path()});
    EXPECT_EQ(s.list.liveCount, 2);
    EXPECT_EQ(s.ui.addedEntries, (std::vector<int>{1}));
}

TEST(ScanCommand, ActivityTextFollowsEachWalkWithTheWaitPanelShown) {
    TempDir a, b;
    a.write("sub/file", "f");
    Scan s;
    s.walk({a.path(), b.file("missing/")});

    // Each root gives its own "Scanning" and "Done", even the missing one, which shows no folder
    // between them. Root a shows two folders, itself and sub/, hence the two values in
    // waitWhileWalking. The empty text comes once, after the last root.
    const std::vector<std::string> expected = {"Scanning " + a.path() + "....",
                                               a.path(),
                                               a.path() + "sub/",
                                               "Done",
                                               "Scanning " + b.file("missing/") + "....",
                                               "Done",
                                               ""};
    EXPECT_EQ(s.ui.activities, expected);
    EXPECT_EQ(s.waitWhileWalking, (std::vector<bool>{true, true}));
    EXPECT_FALSE(s.waitShown);
    EXPECT_EQ(s.finder.root, b.file("missing/"));
}

TEST(ScanCommand, NoRootsOnlyEmptiesTheActivityText) {
    Scan s;
    s.walk({});
    EXPECT_EQ(s.ui.activities, (std::vector<std::string>{""}));
    EXPECT_FALSE(s.finder.onFileFound) << "the handler is released with the command";
}

TEST(DriveList, HomeFolderFirstThenRealVolumes) {
    const std::vector<DriveRow> rows = driveRows();
    ASSERT_FALSE(rows.empty());
    const std::string home = QDir::homePath().toStdString();
    EXPECT_EQ(rows[0].root, home + "/");
    // With start position 0, rfind() can match only at the very beginning, so this is a test for a
    // prefix.
    EXPECT_EQ(rows[0].text.rfind(home + " [", 0), 0u) << rows[0].text;
    for (const DriveRow& row : rows) {
        EXPECT_TRUE(row.root.ends_with('/')) << row.root;
        EXPECT_TRUE(row.text.ends_with(']')) << row.text;
        for (const char* pseudo : {"/proc/", "/sys/", "/dev/", "/run/"})
            EXPECT_NE(row.root, pseudo);
        // Every volume has a label or a device: the brackets are never empty for one.
        if (!QStorageInfo(QString::fromStdString(row.root)).device().isEmpty()) {
            EXPECT_FALSE(row.text.ends_with("[]")) << row.text;
        }
    }
}

// A label is shown in lower case and a device as it is written. The root gains a slash only where
// it has none: "/mnt/games" becomes "/mnt/games/", but "/" stays "/".
TEST(DriveList, RowNamesTheLabelElseTheDevice) {
    const struct {
        const char *folder, *label, *device, *text, *root;
    } cases[] = {
        {"/media/Stick", "USB Stick", "/dev/sdb1", "/media/Stick [usb stick]", "/media/Stick/"},
        {"/", "", "/dev/sda2", "/ [/dev/sda2]", "/"},
        {"/mnt/games", "", "Server:/Export", "/mnt/games [Server:/Export]", "/mnt/games/"},
        {"/", "", "", "/ []", "/"},
    };
    for (const auto& c : cases) {
        const DriveRow row = driveRow(c.folder, c.label, c.device);
        EXPECT_EQ(row.text, c.text);
        EXPECT_EQ(row.root, c.root);
    }
}

} // namespace
