/*
 * Splits a row's appearance into three steps: the state from the files, the look from the state,
 * and the texts from the entry alone. Only the first reads the disk.
 */
#include "RowLook.h"

#include "gamelist/GameList.h"
#include "platform/FileSystem.h"

#include <QLocale>

RowState rowStateFor(const GameEntry& entry) {
    const std::optional<SerialDateTime> age = fileAge(entry.turnFile);
    if (!age)
        return RowState::TurnFileMissing;
    // Tested before the send time, so an entry with both waiting results and an unsent turn counts
    // as ResultsWaiting. An empty folder name skips the listing.
    if (!entry.resultFolder.empty() && resultsWaiting(entry.resultFolder))
        return RowState::ResultsWaiting;
    if (turnIsNewer(*age, entry.lastSent))
        return RowState::TurnNotSent;
    return RowState::Normal;
}

RowLook rowLookFor(RowState state, bool selected) {
    switch (state) {
    case RowState::TurnFileMissing:
        return {false, selected ? colorSilver : colorGray};
    case RowState::ResultsWaiting:
        return {true, selected ? colorAqua : colorBlue};
    case RowState::TurnNotSent:
        return {true, selected ? colorYellow : colorRed};
    case RowState::Normal:
        break;
    }
    return {false, selected ? colorHighlightText : colorWindowText};
}

RowTexts rowTextsFor(const GameEntry& entry) {
    RowTexts t{entry.game, entry.turnFile, {}, "Never!"};
    // A lastSent of 0 means never sent: the issue stays empty even if the entry holds a number.
    if (entry.lastSent != 0) {
        t.issue = std::to_string(entry.issue);
        t.lastSent = QLocale()
                         .toString(fromTDateTime(entry.lastSent), QLatin1String(lastSentFormat))
                         .toStdString();
    }
    return t;
}
