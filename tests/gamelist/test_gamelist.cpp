#include "ListFileFixtures.h"

#include "gamelist/GameList.h"
#include "gamelist/ListFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A list as a start leaves it after loading n entries.
TGameList loadedList(int n) {
    std::vector<TTRNData> entries;
    for (int i = 0; i < n; ++i)
        entries.push_back(fullEntry("/g/p" + std::to_string(i) + ".trn"));
    TGameList list;
    EXPECT_EQ(readListFile(fixtureFile(7, entries), list).outcome,
              TListFileRead::Outcome::Complete);
    return list;
}

std::int32_t keep(TGameList& list, const std::string& trn) {
    const std::int32_t s = list.AppendEntry(trn);
    list.keepNewEntry();
    return s;
}

void setModified(const std::string& path, const QDateTime& local) {
    const timespec times[2] = {{local.toSecsSinceEpoch(), 0}, {local.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(GameList, AppendEntryGrowsByFourAfterTheLoadedEntries) {
    TGameList list = loadedList(5);
    ASSERT_EQ(list.TRNCapacity, 5);
    EXPECT_EQ(keep(list, "/g/a.trn"), 5);
    EXPECT_EQ(list.TRNCapacity, 9);
    for (int s = 6; s <= 8; ++s) {
        EXPECT_EQ(keep(list, "/g/x" + std::to_string(s) + ".trn"), s);
        EXPECT_EQ(list.TRNCapacity, 9);
    }
    EXPECT_EQ(keep(list, "/g/b.trn"), 9);
    EXPECT_EQ(list.TRNCapacity, 13);
    EXPECT_EQ(list.TRNData.size(), 13u);
    EXPECT_EQ(list.TRNData[4].TRNFile, "/g/p4.trn"); // loaded slots keep their contents
    EXPECT_EQ(list.TRNCount, 10);
}

TEST(GameList, NewEntryCopiesOnlyTheAccountSettingsOfTheSlotBefore) {
    TGameList list;
    keep(list, "/g/first.trn");
    const TTRNData& first = list.TRNData[0];
    EXPECT_EQ(first.SMTP, "");
    EXPECT_EQ(first.WINPLAN, "");
    EXPECT_FALSE(first.DeleteOnSuccess);

    list = loadedList(1);
    list.removeEntry(0); // an emptied slot keeps its settings and still lends them
    const std::int32_t s = keep(list, "/g/new.trn");
    ASSERT_EQ(s, 1);
    const TTRNData& before = list.TRNData[0];
    const TTRNData& e = list.TRNData[1];
    EXPECT_EQ(std::tie(e.SMTP, e.SMTPID, e.Replyto, e.WINPLAN, e.RST, e.POP3, e.POP3ID, e.Psswrd,
                       e.DeleteOnSuccess),
              std::tie(before.SMTP, before.SMTPID, before.Replyto, before.WINPLAN, before.RST,
                       before.POP3, before.POP3ID, before.Psswrd, before.DeleteOnSuccess));
    EXPECT_TRUE(e.DeleteOnSuccess);
    for (const std::string* notCopied :
         {&e.Game, &e.Subject, &e.Hostname, &e.HostEmail, &e.HostFile, &e.FROMFilter,
          &e.SubjectFilter, &e.AttachedFilter, &e.ToFilter})
        EXPECT_EQ(*notCopied, "");
    EXPECT_EQ(e.LastSent, 0);
    EXPECT_EQ(e.Issue, 0);
    EXPECT_EQ(e.AllySlots, 0);
    EXPECT_TRUE(e.Allies.empty());
}

TEST(GameList, DroppedAndRemovedEntriesUseUpTheirSlots) {
    TGameList list;
    keep(list, "/g/0.trn");
    keep(list, "/g/1.trn");
    list.AppendEntry("/g/cancelled.trn");
    list.dropNewEntry();
    EXPECT_EQ(keep(list, "/g/3.trn"), 3);
    EXPECT_EQ(list.liveSlots(), (std::vector<std::int32_t>{0, 1, 3}));
    EXPECT_EQ(list.TRNCount, 3);
    EXPECT_EQ(list.TRNData[2].TRNFile, "");

    list.removeEntry(1);
    list.removeEntry(1); // a second removal of the same slot changes nothing
    EXPECT_EQ(list.TRNCount, 2);
    EXPECT_EQ(list.TRNSlots, 4);
    EXPECT_EQ(list.liveSlots(), (std::vector<std::int32_t>{0, 3}));
}

TEST(GameList, FindTrnFoldsOnlyAsciiLettersAndSkipsEmptiedSlots) {
    TGameList list;
    keep(list, "/games/vga/player3.trn");
    keep(list, "/games/\xC3\xA4/player4.trn"); // "ä"
    EXPECT_TRUE(list.FindTRN("/GAMES/VGA/PLAYER3.TRN"));
    EXPECT_TRUE(list.FindTRN("/Games/\xC3\xA4/Player4.trn"));
    EXPECT_FALSE(list.FindTRN("/games/\xC3\x84/player4.trn")); // "Ä" is not folded
    EXPECT_FALSE(list.FindTRN("/games/vga//player3.trn"));     // no path normalisation

    list.removeEntry(0);
    EXPECT_FALSE(list.FindTRN("/games/vga/player3.trn"));
    EXPECT_EQ(keep(list, "/games/vga/player3.trn"), 2);
    EXPECT_TRUE(list.FindTRN("/games/vga/player3.trn"));
}

TEST(GameList, TrnPendingLooksAtLiveEntriesWithExistingFiles) {
    TempDir dir;
    TGameList list;
    EXPECT_FALSE(list.TRNPending());

    keep(list, dir.file("missing.trn"));
    list.TRNData[0].LastSent = 0;
    keep(list, dir.file("folder.trn"));
    dir.mkdir("folder.trn");
    EXPECT_FALSE(list.TRNPending());

    // An old file never sent is pending, however recent other entries' sends are.
    const std::string old = dir.write("old.trn", "t");
    setModified(old, QDateTime(QDate(2001, 3, 3), QTime(14, 5, 9)));
    keep(list, old);
    list.TRNData[0].LastSent = Now();
    EXPECT_TRUE(list.TRNPending());
    list.removeEntry(2);
    EXPECT_FALSE(list.TRNPending());
}

TEST(GameList, TurnIsNewOnlyWhenTheRoundedAgeIsLater) {
    TempDir dir;
    TTRNData e;
    e.TRNFile = dir.write("player1.trn", "t");
    const QDateTime modified(QDate(2001, 3, 3), QTime(14, 5, 9));
    setModified(e.TRNFile, modified);
    const TDateTime second = 1.0 / 86400;
    const TDateTime age = toTDateTime(QDateTime(QDate(2001, 3, 3), QTime(14, 5, 8)));

    const struct {
        TDateTime lastSent;
        bool isNew;
    } cases[] = {
        {0, true},
        {age - second / 2, true},
        {age, false},              // strictly later only
        {age + second / 2, false}, // earlier than the file's real time, but not its age
    };
    for (const auto& c : cases) {
        e.LastSent = c.lastSent;
        EXPECT_EQ(turnIsNew(e), c.isNew) << FormatDateTime("hh:mm:ss", c.lastSent);
    }
}

TEST(GameList, RstWaitingMatchesAnyEntryEndingInRst) {
    TempDir dir;
    EXPECT_FALSE(RSTWaiting(""));
    EXPECT_FALSE(RSTWaiting(dir.file("missing/")));
    dir.write("a/player1.trn", "");
    dir.write("a/notes.rst.txt", "");
    EXPECT_FALSE(RSTWaiting(dir.file("a/")));

    const struct {
        const char* made;
        bool isFolder;
    } cases[] = {{"b/player1.rst", false},
                 {"c/PLAYER2.RST", false},
                 {"d/.hidden.rst", false},
                 {"e/x.rst", true}};
    for (const auto& c : cases) {
        const std::string made = c.made;
        if (c.isFolder)
            dir.mkdir(made);
        else
            dir.write(made, "r");
        EXPECT_TRUE(RSTWaiting(dir.file(made.substr(0, 2)))) << made;
        EXPECT_TRUE(RSTWaiting(dir.file(made.substr(0, 1)))) << made << ", folder typed without /";
    }
}

} // namespace
