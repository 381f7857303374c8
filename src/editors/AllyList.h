#pragma once

#include "gamelist/GameEntry.h"
#include "platform/Colors.h"

#include <cstdint>
#include <string>

// The state changes of a game's allies. Slots are only ever added, never reused or
// removed while a run lasts; a removal is a flag that the next save honours. allyCount
// stays the number of unflagged slots below allySlots, since the list file records it
// ahead of exactly those allies.

// The ally in slot s (below allySlots and inside the array), or nullptr.
Ally* allySlot(GameEntry& entry, std::int32_t s);
const Ally* allySlot(const GameEntry& entry, std::int32_t s);

// Adds one empty ally slot at the end (Forward Never, not flagged): allySlots and
// allyCount rise by one and the array is exactly allySlots long. Returns the new slot.
std::int32_t addAllySlot(GameEntry& entry);

// Flips the ally's deletion flag, moving allyCount with it. False for no such slot.
bool toggleAllyFlag(GameEntry& entry, std::int32_t s);

// Clears the deletion flag of a flagged ally, raising allyCount; a live ally is left
// as it is.
void restoreAlly(GameEntry& entry, std::int32_t s);

// "Never", "Ask", "Always" for 0, 1, 2; empty for any other value.
std::string forwardText(std::uint8_t forward);

// The texts of an ally row's four columns: address, file filter, subject filter and
// forward mode.
struct AllyRowTexts {
    std::string ally, file, subject, forward;
};
AllyRowTexts allyRowTexts(const Ally& ally);

// An ally row's text colour: flagged allies yellow when selected and red otherwise, the
// list's own colours else.
Color allyTextColor(const Ally& ally, bool selected);
