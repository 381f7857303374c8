#pragma once

#include "gamelist/GameEntry.h"
#include "platform/Colors.h"

// What a row tells of its entry's files, by the first rule that applies: the TRN file is
// missing, results wait in the RST folder, the turn is not sent, or none of these.
enum class RowState { TurnFileMissing, ResultsWaiting, TurnNotSent, Normal };

// Works the state out from the file system: one status query of the TRN file and, when it
// exists, one listing of the RST folder.
RowState rowStateFor(const GameEntry& entry);

// How a row of the game list view looks in its state: TRN file missing (grey/silver),
// results waiting (bold blue/aqua), turn not sent (bold red/yellow), otherwise the list's
// own colours. It touches no file, so painting never waits on the disk.
struct RowLook {
    bool bold = false;
    Color color = colorWindowText;
};

RowLook rowLookFor(RowState state, bool selected);

// The texts of a row's four columns: game, TRN path, issue (empty when never sent) and
// the last send ("Never!" when never sent).
struct RowTexts {
    std::string game, file, issue, lastSent;
};

RowTexts rowTextsFor(const GameEntry& entry);

// The last-send column's format for QLocale, with the user's day and month names.
inline constexpr char lastSentFormat[] = "dddd, dd MMM yyyy 'at' hh:mm:ss";
