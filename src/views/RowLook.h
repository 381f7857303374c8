#pragma once

#include "gamelist/TTRNData.h"
#include "platform/Colors.h"

// How a row of the game list view looks, decided from the entry and the file system
// (the first rule that applies): TRN file missing (grey/silver), results waiting (bold
// blue/aqua), turn not sent (bold red/yellow), otherwise the list's own colours.
struct RowLook {
    bool bold = false;
    TColor color = clWindowText;
};

RowLook rowLookFor(const TTRNData& entry, bool selected);

// The texts of a row's four columns: game, TRN path, issue (empty when never sent) and
// the last send ("Never!" when never sent).
struct RowTexts {
    std::string game, file, issue, lastSent;
};

RowTexts rowTextsFor(const TTRNData& entry);

// The last-send column's pattern.
inline constexpr const char* lastSentPattern = "dddd, dd mmm yyyy \"at\" hh:mm:ss";
