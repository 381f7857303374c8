/*
 * Checks how a game list row looks and what it says. The look tests put real turn and result files
 * with chosen times into a temporary folder, pass the entry through rowStateFor and then
 * rowLookFor, and compare bold and colour. The text test needs no files and checks the strings
 * from rowTextsFor before and after a send time is set.
 */
#include "gamelist/GameList.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "views/RowLook.h"

#include <gtest/gtest.h>

#include <utime.h>

namespace {

// Sets a file's modification time to a local date-time.
void setMTime(const std::string& path, const QDateTime& local) {
    utimbuf times{};
    // Only whole seconds fit here, so a fraction in the given time is lost.
    times.actime = times.modtime = local.toSecsSinceEpoch();
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

struct LookCase {
    const char* name;
    bool trnExists;
    bool rstWaiting;
    // Counted from the file's time, 14:05:08: -10 means sent at 14:04:58, before the turn was
    // written, so the row is unsent.
    int sentSecondsAfterFile; // INT32_MIN: never sent
    bool selected;
    bool bold;
    Color color;
};

class RowLookTest : public ::testing::TestWithParam<LookCase> {};

TEST_P(RowLookTest, FirstRuleThatAppliesDecides) {
    const LookCase& c = GetParam();
    TempDir dir;
    GameEntry entry;
    entry.turnFile = dir.file("player3.trn");
    // An even second, so rounding the file's age down to a two-second step changes nothing and the
    // offset 0 compares equal times.
    const QDateTime fileTime(QDate(2001, 3, 3), QTime(14, 5, 8));
    if (c.trnExists) {
        dir.write("player3.trn", "turn");
        setMTime(entry.turnFile, fileTime);
    }
    entry.resultFolder = dir.file("rst/");
    dir.mkdir("rst");
    // The extension is in capitals on purpose: the result must be found whatever its case.
    if (c.rstWaiting)
        dir.write("rst/player3.RST", "result");
    // Otherwise lastSent keeps its initial value, which must count as never sent.
    if (c.sentSecondsAfterFile != INT32_MIN)
        entry.lastSent = toTDateTime(fileTime.addSecs(c.sentSecondsAfterFile));

    const RowLook look = rowLookFor(rowStateFor(entry), c.selected);
    EXPECT_EQ(look.bold, c.bold);
    EXPECT_EQ(look.color, c.color);
    entry.resultFolder = dir.file("rst"); // as typed in the editor, without the final "/"
    EXPECT_EQ(rowLookFor(rowStateFor(entry), c.selected).color, c.color);
}

constexpr int never = INT32_MIN;
// The order tested is missing turn file, waiting results, unsent turn, then normal. Cases where
// two rules apply prove it: a missing file with a result waiting is gray, not blue. The names
// become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, RowLookTest,
    ::testing::Values(
        LookCase{"MissingBeatsEverything", false, true, never, false, false, colorGray},
        LookCase{"MissingSelected", false, true, never, true, false, colorSilver},
        LookCase{"ResultsBeatUnsent", true, true, never, false, true, colorBlue},
        LookCase{"ResultsSelected", true, true, 10, true, true, colorAqua},
        LookCase{"NeverSent", true, false, never, false, true, colorRed},
        LookCase{"NeverSentSelected", true, false, never, true, true, colorYellow},
        LookCase{"ChangedAfterSend", true, false, -10, false, true, colorRed},
        LookCase{"SentAfterChange", true, false, 10, false, false, colorWindowText},
        LookCase{"SentAfterChangeSelected", true, false, 10, true, false, colorHighlightText},
        LookCase{"SentAtSameMoment", true, false, 0, false, false, colorWindowText}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RowLook, WrittenWithinTheSameTwoSecondStepAfterTheSendCountsAsSent) {
    TempDir dir;
    GameEntry entry;
    entry.turnFile = dir.write("player1.trn", "turn");
    // Sent at :08.5, written again at :09: the age rounds down to :08.
    setMTime(entry.turnFile, QDateTime(QDate(2001, 3, 3), QTime(14, 5, 9)));
    // Compared unrounded, :09 would be later than :08.5 and the row would turn bold; rounded to
    // :08 it is earlier, so the turn counts as sent.
    entry.lastSent = toTDateTime(QDateTime(QDate(2001, 3, 3), QTime(14, 5, 8, 500)));
    EXPECT_FALSE(rowLookFor(rowStateFor(entry), false).bold);
}

TEST(RowLook, TextsShowNeverOrIssueAndDate) {
    GameEntry entry;
    entry.game = "Alpha";
    entry.turnFile = "/g/player3.trn";
    // Set before the first check to show that the issue stays blank until there is a send time.
    entry.issue = 7;
    const RowTexts never = rowTextsFor(entry);
    EXPECT_EQ(never.issue, "");
    EXPECT_EQ(never.lastSent, "Never!");

    entry.lastSent = toTDateTime(QDateTime(QDate(2001, 3, 3), QTime(14, 5, 9)));
    const RowTexts sent = rowTextsFor(entry);
    EXPECT_EQ(sent.game, "Alpha");
    EXPECT_EQ(sent.file, "/g/player3.trn");
    EXPECT_EQ(sent.issue, "7");
    EXPECT_EQ(sent.lastSent, "Saturday, 03 Mar 2001 at 14:05:09");
}

} // namespace
