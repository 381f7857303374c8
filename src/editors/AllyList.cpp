/*
 * Looks up, adds, flags and formats the allies of a game entry. Changes to an existing slot go
 * through allySlot, so a number out of range changes nothing. The deletion flag and allyCount
 * change together in toggleAllyFlag, which restoreAlly also uses.
 */
#include "AllyList.h"

Ally* allySlot(GameEntry& entry, std::int32_t s) {
    return (s >= 0 && s < entry.allySlots && size_t(s) < entry.allies.size())
               ? &entry.allies[size_t(s)]
               : nullptr;
}

const Ally* allySlot(const GameEntry& entry, std::int32_t s) {
    return allySlot(const_cast<GameEntry&>(entry), s);
}

std::int32_t addAllySlot(GameEntry& entry) {
    const std::int32_t s = entry.allySlots;
    ++entry.allySlots;
    ++entry.allyCount;
    entry.allies.resize(size_t(entry.allySlots));
    // The array may have been longer than allySlots, so the slot could hold old values that resize
    // keeps.
    entry.allies[size_t(s)] = Ally{};
    return s;
}

bool toggleAllyFlag(GameEntry& entry, std::int32_t s) {
    Ally* ally = allySlot(entry, s);
    if (!ally)
        return false;
    // This reads the flag before it flips: flagging one of 3 live allies makes the count 2.
    entry.allyCount += ally->deleted ? 1 : -1;
    ally->deleted = !ally->deleted;
    return true;
}

void restoreAlly(GameEntry& entry, std::int32_t s) {
    Ally* ally = allySlot(entry, s);
    if (ally && ally->deleted)
        toggleAllyFlag(entry, s);
}

std::string forwardText(std::uint8_t forward) {
    switch (forward) {
    case forwardNever:
        return "Never";
    case forwardAsk:
        return "Ask";
    case forwardAlways:
        return "Always";
    default:
        return {};
    }
}

AllyRowTexts allyRowTexts(const Ally& ally) {
    return {ally.address, ally.attachmentFilter, ally.subjectFilter, forwardText(ally.forward)};
}

Color allyTextColor(const Ally& ally, bool selected) {
    if (ally.deleted)
        return selected ? colorYellow : colorRed;
    return selected ? colorHighlightText : colorWindowText;
}
