/*
 * Tests the list of games in memory and the checks that look at the disk: whether a turn file is
 * newer than its last sending, and whether result files wait in a folder. Lists come either from
 * loadedList, which passes fixture bytes through the real reader, or from keep, which appends
 * entries one at a time. Tests of the disk use a temporary folder and set file times explicitly,
 * so their outcome does not depend on when they run.
 */
#include "ListFileFixtures.h"

#include "gamelist/GameList.h"
#include "gamelist/ListFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A list as a start leaves it after loading n entries.
GameList loadedList(int n) {
    // Version 7 is written because its entries also carry the allies, so no field written by the
    // fixtures is left out.
    std::vector<GameEntry> entries;
    for (int i = 0; i < n; ++i)
        entries.push_back(fullEntry("/g/p" + std::to_string(i) + ".trn"));
    GameList list;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(readListFile(fixtureFile(7, entries), list).outcome,
              ListFileReadResult::Outcome::Complete);
    return list;
}

// Adds an entry the way a confirmed Add does: the append takes the slot and keepNewEntry makes it
// live. Returns the slot number.
std::int32_t keep(GameList& list, const std::string& trn) {
    const std::int32_t s = list.appendEntry(trn);
    list.keepNewEntry();
    return s;
}

void setModified(const std::string& path, const QDateTime& local) {
    // The second element is the modification time and the first the access time. Both have zero
    // nanoseconds, so the file's time is a whole second.
    const timespec times[2] = {{local.toSecsSinceEpoch(), 0}, {local.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(GameList, AppendEntryGrowsByFourAfterTheLoadedEntries) {
    GameList list = loadedList(5);
    ASSERT_EQ(list.capacity, 5);
    // Slot 5 does not fit a capacity of 5, so it grows to 9. Slots 6 to 8 fill that room, and slot
    // 9 forces the next step, to 13.
    EXPECT_EQ(keep(list, "/g/a.trn"), 5);
    EXPECT_EQ(list.capacity, 9);
    for (int s = 6; s <= 8; ++s) {
        EXPECT_EQ(keep(list, "/g/x" + std::to_string(s) + ".trn"), s);
        EXPECT_EQ(list.capacity, 9);
    }
    EXPECT_EQ(keep(list, "/g/b.trn"), 9);
    EXPECT_EQ(list.capacity, 13);
    EXPECT_EQ(list.entries.size(), 13u);
    EXPECT_EQ(list.entries[4].turnFile, "/g/p4.trn"); // loaded slots keep their contents
    EXPECT_EQ(list.liveCount, 10);
}

TEST(GameList, NewEntryCopiesOnlyTheAccountSettingsOfTheSlotBefore) {
    GameList list;
    keep(list, "/g/first.trn");
    const GameEntry& first = list.entries[0];
    EXPECT_EQ(first.smtpServer, "");
    EXPECT_EQ(first.clientFolder, "");
    EXPECT_FALSE(first.deleteOnSuccess);

    list = loadedList(1);
    list.removeEntry(0); // an emptied slot keeps its settings and still lends them
    const std::int32_t s = keep(list, "/g/new.trn");
    ASSERT_EQ(s, 1);
    // Both references are taken after keep, because the append can grow entries and leave earlier
    // references dangling.
    const GameEntry& before = list.entries[0];
    const GameEntry& e = list.entries[1];
    EXPECT_EQ(std::tie(e.smtpServer, e.smtpUser, e.replyTo, e.clientFolder, e.resultFolder,
                       e.pop3Server, e.pop3User, e.password, e.deleteOnSuccess),
              std::tie(before.smtpServer, before.smtpUser, before.replyTo, before.clientFolder,
                       before.resultFolder, before.pop3Server, before.pop3User, before.password,
                       before.deleteOnSuccess));
    // fullEntry sets this to true and a fresh entry has false, so true here can only have been
    // copied.
    EXPECT_TRUE(e.deleteOnSuccess);
    for (const std::string* notCopied :
         {&e.game, &e.subject, &e.hostName, &e.hostAddress, &e.hostFileName, &e.fromFilter,
          &e.subjectFilter, &e.attachmentFilter, &e.toFilter})
        EXPECT_EQ(*notCopied, "");
    EXPECT_EQ(e.lastSent, 0);
    EXPECT_EQ(e.issue, 0);
    EXPECT_EQ(e.allySlots, 0);
    EXPECT_TRUE(e.allies.empty());
}

TEST(GameList, DroppedAndRemovedEntriesUseUpTheirSlots) {
    GameList list;
    keep(list, "/g/0.trn");
    keep(list, "/g/1.trn");
    list.appendEntry("/g/cancelled.trn");
    list.dropNewEntry();
    // The dropped entry had slot 2, so the next one gets slot 3.
    EXPECT_EQ(keep(list, "/g/3.trn"), 3);
    EXPECT_EQ(list.liveSlots(), (std::vector<std::int32_t>{0, 1, 3}));
    EXPECT_EQ(list.liveCount, 3);
    EXPECT_EQ(list.entries[2].turnFile, "");

    list.removeEntry(1);
    list.removeEntry(1); // a second removal of the same slot changes nothing
    EXPECT_EQ(list.liveCount, 2);
    EXPECT_EQ(list.usedSlots, 4);
    EXPECT_EQ(list.liveSlots(), (std::vector<std::int32_t>{0, 3}));
}

TEST(GameList, FindTrnFoldsOnlyAsciiLettersAndSkipsEmptiedSlots) {
    GameList list;
    keep(list, "/games/vga/player3.trn");
    keep(list, "/games/\xC3\xA4/player4.trn"); // "ä"
    EXPECT_TRUE(list.hasTurnFile("/GAMES/VGA/PLAYER3.TRN"));
    EXPECT_TRUE(list.hasTurnFile("/Games/\xC3\xA4/Player4.trn"));
    // The two letters differ only in their second UTF-8 byte, A4 against 84. Neither is an ASCII
    // letter, so folding leaves them different.
    EXPECT_FALSE(list.hasTurnFile("/games/\xC3\x84/player4.trn")); // "Ä" is not folded
    EXPECT_FALSE(list.hasTurnFile("/games/vga//player3.trn"));     // no path normalisation

    list.removeEntry(0);
    EXPECT_FALSE(list.hasTurnFile("/games/vga/player3.trn"));
    // The path may be listed again, but in a new slot, not in the emptied slot 0.
    EXPECT_EQ(keep(list, "/games/vga/player3.trn"), 2);
    EXPECT_TRUE(list.hasTurnFile("/games/vga/player3.trn"));
}

TEST(GameList, TrnPendingLooksAtLiveEntriesWithExistingFiles) {
    TempDir dir;
    GameList list;
    EXPECT_FALSE(list.turnPending());

    // Both entries count as never sent, so only the state of the file can keep them from being
    // pending: one is missing and the other is a folder.
    keep(list, dir.file("missing.trn"));
    list.entries[0].lastSent = 0;
    keep(list, dir.file("folder.trn"));
    dir.mkdir("folder.trn");
    EXPECT_FALSE(list.turnPending());

    // An old file never sent is pending, however recent other entries' sends are.
    const std::string old = dir.write("old.trn", "t");
    setModified(old, QDateTime(QDate(2001, 3, 3), QTime(14, 5, 9)));
    keep(list, old);
    list.entries[0].lastSent = serialNow();
    EXPECT_TRUE(list.turnPending());
    // Slot 2 held old.trn, the only entry with a real file, so nothing pending is left.
    list.removeEntry(2);
    EXPECT_FALSE(list.turnPending());
}

TEST(GameList, TurnIsNewOnlyWhenTheRoundedAgeIsLater) {
    TempDir dir;
    GameEntry e;
    e.turnFile = dir.write("player1.trn", "t");
    const QDateTime modified(QDate(2001, 3, 3), QTime(14, 5, 9));
    setModified(e.turnFile, modified);
    const SerialDateTime second = 1.0 / 86400;
    // The file was modified at 14:05:09 but its expected age is 14:05:08. A sending recorded at
    // 14:05:08 therefore already covers the file, although its real time is a second later.
    const SerialDateTime age = toTDateTime(QDateTime(QDate(2001, 3, 3), QTime(14, 5, 8)));

    const struct {
        SerialDateTime lastSent;
        bool isNew;
    } cases[] = {
        {0, true},
        {age - second / 2, true},
        {age, false},              // strictly later only
        {age + second / 2, false}, // earlier than the file's real time, but not its age
    };
    for (const auto& c : cases) {
        e.lastSent = c.lastSent;
        EXPECT_EQ(turnIsNew(e), c.isNew)
            << fromTDateTime(c.lastSent).toString(u"hh:mm:ss").toStdString();
    }
}

TEST(GameList, RstWaitingMatchesAnyEntryEndingInRst) {
    TempDir dir;
    EXPECT_FALSE(resultsWaiting(""));
    EXPECT_FALSE(resultsWaiting(dir.file("missing/")));
    dir.write("a/player1.trn", "");
    // Has ".rst" inside the name but not at its end, so it must not count.
    dir.write("a/notes.rst.txt", "");
    EXPECT_FALSE(resultsWaiting(dir.file("a/")));

    const struct {
        const char* made;
        bool isFolder;
    } cases[] = {{"b/player1.rst", false},
                 {"c/PLAYER2.RST", false},
                 {"d/.hidden.rst", false},
                 {"e/x.rst", true}};
    // Each case has a folder of its own, so a file made for an earlier case cannot satisfy a later
    // one. The folder names must stay one letter long: substr takes "b/" and then "b" from
    // "b/player1.rst".
    for (const auto& c : cases) {
        const std::string made = c.made;
        if (c.isFolder)
            dir.mkdir(made);
        else
            dir.write(made, "r");
        EXPECT_TRUE(resultsWaiting(dir.file(made.substr(0, 2)))) << made;
        EXPECT_TRUE(resultsWaiting(dir.file(made.substr(0, 1))))
            << made << ", folder typed without /";
    }
}

} // namespace
