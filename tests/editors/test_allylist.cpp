/*
 * Checks the bookkeeping of an entry's allies, where allySlots counts the used slots, flagged ones
 * included, and allyCount only the live ones. The entries are built with the same add and flag
 * calls that are under test. Row texts and colours are checked on plain Ally values.
 */
#include "editors/AllyList.h"

#include <gtest/gtest.h>

namespace {

GameEntry entryWithAllies(int live, int flagged) {
    GameEntry entry;
    for (int i = 0; i < live + flagged; ++i)
        addAllySlot(entry);
    // Flags the tail, so live allies come first: (1, 1) gives slot 0 live, slot 1 flagged,
    // allySlots 2 and allyCount 1.
    for (int i = live; i < live + flagged; ++i)
        toggleAllyFlag(entry, i);
    return entry;
}

TEST(AllyList, AddingGrowsTheArrayByExactlyOneLiveSlot) {
    GameEntry entry = entryWithAllies(1, 1);
    entry.allies[0].address = "first@example.org";
    // The flagged slot 1 is not reused; the new ally goes behind it, at index 2.
    EXPECT_EQ(addAllySlot(entry), 2);
    EXPECT_EQ(entry.allySlots, 3);
    EXPECT_EQ(entry.allies.size(), 3u);
    EXPECT_EQ(entry.allyCount, 2);
    EXPECT_EQ(entry.allies[0].address, "first@example.org");
    EXPECT_EQ(entry.allies[2].forward, forwardNever);
    EXPECT_FALSE(entry.allies[2].deleted);
}

TEST(AllyList, FlaggingTwiceRestoresAndKeepsTheCountExact) {
    GameEntry entry = entryWithAllies(3, 0);
    ASSERT_TRUE(toggleAllyFlag(entry, 1));
    EXPECT_TRUE(entry.allies[1].deleted);
    EXPECT_EQ(entry.allyCount, 2);
    ASSERT_TRUE(toggleAllyFlag(entry, 1));
    EXPECT_FALSE(entry.allies[1].deleted);
    EXPECT_EQ(entry.allyCount, 3);

    // Restoring touches flagged allies only.
    toggleAllyFlag(entry, 2);
    restoreAlly(entry, 2);
    // The first restore took the count from 2 back to 3; this one and the next meet live allies
    // and must not raise it again.
    restoreAlly(entry, 2);
    restoreAlly(entry, 0);
    EXPECT_EQ(entry.allyCount, 3);
    EXPECT_FALSE(entry.allies[2].deleted);
}

TEST(AllyList, SlotsOutsideTheUsedOnesAreNotTouched) {
    GameEntry entry = entryWithAllies(1, 0);
    // An array longer than the used slots: the slot past allySlots is not an ally.
    entry.allies.resize(4);
    // Slots 1 and 3 exist in the array of 4 but lie past the single used slot, so the bound has to
    // be allySlots, not the array's size.
    for (int s : {-1, 1, 3, 4}) {
        EXPECT_EQ(allySlot(entry, s), nullptr) << s;
        EXPECT_FALSE(toggleAllyFlag(entry, s)) << s;
    }
    EXPECT_EQ(entry.allyCount, 1);
    // An add still leaves the array exactly as long as the used slots.
    addAllySlot(entry);
    EXPECT_EQ(entry.allies.size(), 2u);
}

TEST(AllyList, RowTextsNameTheForwardModeOrNothing) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, "Never"}, {1, "Ask"}, {2, "Always"}, {3, ""}, {255, ""}};
    // 3 is the first value past the named modes and 255 the largest the type holds; both must give
    // an empty text.
    for (auto [forward, text] : cases) {
        const Ally ally{"a@example.org", "player5", "Result", forward, false};
        const AllyRowTexts row = allyRowTexts(ally);
        EXPECT_EQ(row.forward, text) << int(forward);
        EXPECT_EQ(row.ally, "a@example.org");
        EXPECT_EQ(row.file, "player5");
        EXPECT_EQ(row.subject, "Result");
    }
}

TEST(AllyList, FlaggedAlliesAreRedOrYellowWhenSelected) {
    Ally ally;
    EXPECT_EQ(allyTextColor(ally, false), colorWindowText);
    EXPECT_EQ(allyTextColor(ally, true), colorHighlightText);
    ally.deleted = true;
    EXPECT_EQ(allyTextColor(ally, false), colorRed);
    EXPECT_EQ(allyTextColor(ally, true), colorYellow);
}

} // namespace
