#include "RowLook.h"

#include "gamelist/GameList.h"
#include "platform/FileSystem.h"

RowState rowStateFor(const TTRNData& entry) {
    const std::optional<TDateTime> age = fileAge(entry.TRNFile);
    if (!age)
        return RowState::TurnFileMissing;
    if (!entry.RST.empty() && RSTWaiting(entry.RST))
        return RowState::ResultsWaiting;
    if (turnIsNewer(*age, entry.LastSent))
        return RowState::TurnNotSent;
    return RowState::Normal;
}

RowLook rowLookFor(RowState state, bool selected) {
    switch (state) {
    case RowState::TurnFileMissing:
        return {false, selected ? clSilver : clGray};
    case RowState::ResultsWaiting:
        return {true, selected ? clAqua : clBlue};
    case RowState::TurnNotSent:
        return {true, selected ? clYellow : clRed};
    case RowState::Normal:
        break;
    }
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
