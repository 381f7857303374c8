#include "editors/AllyList.h"

#include <gtest/gtest.h>

namespace {

TTRNData entryWithAllies(int live, int flagged) {
    TTRNData entry;
    for (int i = 0; i < live + flagged; ++i)
        addAllySlot(entry);
    for (int i = live; i < live + flagged; ++i)
        toggleAllyFlag(entry, i);
    return entry;
}

TEST(AllyList, AddingGrowsTheArrayByExactlyOneLiveSlot) {
    TTRNData entry = entryWithAllies(1, 1);
    entry.Allies[0].Ally = "first@example.org";
    EXPECT_EQ(addAllySlot(entry), 2);
    EXPECT_EQ(entry.AllySlots, 3);
    EXPECT_EQ(entry.Allies.size(), 3u);
    EXPECT_EQ(entry.AllyCount, 2);
    EXPECT_EQ(entry.Allies[0].Ally, "first@example.org");
    EXPECT_EQ(entry.Allies[2].Forward, fwNever);
    EXPECT_FALSE(entry.Allies[2].Deleted);
}

TEST(AllyList, FlaggingTwiceRestoresAndKeepsTheCountExact) {
    TTRNData entry = entryWithAllies(3, 0);
    ASSERT_TRUE(toggleAllyFlag(entry, 1));
    EXPECT_TRUE(entry.Allies[1].Deleted);
    EXPECT_EQ(entry.AllyCount, 2);
    ASSERT_TRUE(toggleAllyFlag(entry, 1));
    EXPECT_FALSE(entry.Allies[1].Deleted);
    EXPECT_EQ(entry.AllyCount, 3);

    // Restoring touches flagged allies only.
    toggleAllyFlag(entry, 2);
    restoreAlly(entry, 2);
    restoreAlly(entry, 2);
    restoreAlly(entry, 0);
    EXPECT_EQ(entry.AllyCount, 3);
    EXPECT_FALSE(entry.Allies[2].Deleted);
}

TEST(AllyList, SlotsOutsideTheUsedOnesAreNotTouched) {
    TTRNData entry = entryWithAllies(1, 0);
    // An array longer than the used slots: the slot past AllySlots is not an ally.
    entry.Allies.resize(4);
    for (int s : {-1, 1, 3, 4}) {
        EXPECT_EQ(allySlot(entry, s), nullptr) << s;
        EXPECT_FALSE(toggleAllyFlag(entry, s)) << s;
    }
    EXPECT_EQ(entry.AllyCount, 1);
    // An add still leaves the array exactly as long as the used slots.
    addAllySlot(entry);
    EXPECT_EQ(entry.Allies.size(), 2u);
}

TEST(AllyList, RowTextsNameTheForwardModeOrNothing) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, "Never"}, {1, "Ask"}, {2, "Always"}, {3, ""}, {255, ""}};
    for (auto [forward, text] : cases) {
        const TAllies ally{"a@example.org", "player5", "Result", forward, false};
        const AllyRowTexts row = allyRowTexts(ally);
        EXPECT_EQ(row.forward, text) << int(forward);
        EXPECT_EQ(row.ally, "a@example.org");
        EXPECT_EQ(row.file, "player5");
        EXPECT_EQ(row.subject, "Result");
    }
}

TEST(AllyList, FlaggedAlliesAreRedOrYellowWhenSelected) {
    TAllies ally;
    EXPECT_EQ(allyTextColor(ally, false), clWindowText);
    EXPECT_EQ(allyTextColor(ally, true), clHighlightText);
    ally.Deleted = true;
    EXPECT_EQ(allyTextColor(ally, false), clRed);
    EXPECT_EQ(allyTextColor(ally, true), clYellow);
}

} // namespace
