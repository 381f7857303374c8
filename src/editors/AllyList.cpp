#include "AllyList.h"

TAllies* allySlot(TTRNData& entry, std::int32_t s) {
    return (s >= 0 && s < entry.AllySlots && size_t(s) < entry.Allies.size())
               ? &entry.Allies[size_t(s)]
               : nullptr;
}

const TAllies* allySlot(const TTRNData& entry, std::int32_t s) {
    return allySlot(const_cast<TTRNData&>(entry), s);
}

std::int32_t addAllySlot(TTRNData& entry) {
    const std::int32_t s = entry.AllySlots;
    ++entry.AllySlots;
    ++entry.AllyCount;
    entry.Allies.resize(size_t(entry.AllySlots));
    entry.Allies[size_t(s)] = TAllies{};
    return s;
}

bool toggleAllyFlag(TTRNData& entry, std::int32_t s) {
    TAllies* ally = allySlot(entry, s);
    if (!ally)
        return false;
    entry.AllyCount += ally->Deleted ? 1 : -1;
    ally->Deleted = !ally->Deleted;
    return true;
}

void restoreAlly(TTRNData& entry, std::int32_t s) {
    TAllies* ally = allySlot(entry, s);
    if (ally && ally->Deleted)
        toggleAllyFlag(entry, s);
}

std::string forwardText(std::uint8_t forward) {
    switch (forward) {
    case fwNever:
        return "Never";
    case fwAsk:
        return "Ask";
    case fwAlways:
        return "Always";
    default:
        return {};
    }
}

AllyRowTexts allyRowTexts(const TAllies& ally) {
    return {ally.Ally, ally.File, ally.SubjectFilter, forwardText(ally.Forward)};
}

TColor allyTextColor(const TAllies& ally, bool selected) {
    if (ally.Deleted)
        return selected ? clYellow : clRed;
    return selected ? clHighlightText : clWindowText;
}
