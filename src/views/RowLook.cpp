#include "RowLook.h"

#include "gamelist/GameList.h"
#include "platform/FileSystem.h"

RowLook rowLookFor(const TTRNData& entry, bool selected) {
    if (!fileExists(entry.TRNFile))
        return {false, selected ? clSilver : clGray};
    if (!entry.RST.empty() && RSTWaiting(entry.RST))
        return {true, selected ? clAqua : clBlue};
    if (turnIsNew(entry))
        return {true, selected ? clYellow : clRed};
    return {false, selected ? clHighlightText : clWindowText};
}

RowTexts rowTextsFor(const TTRNData& entry) {
    RowTexts t{entry.Game, entry.TRNFile, {}, "Never!"};
    if (entry.LastSent != 0) {
        t.issue = std::to_string(entry.Issue);
        t.lastSent = FormatDateTime(lastSentPattern, entry.LastSent);
    }
    return t;
}
