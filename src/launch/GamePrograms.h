#pragma once

#include "LaunchWindow.h"
#include "gamelist/GameEntry.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

class MessageBoxes;

// The per-player file offered as xyplan.dat: the TRN file's folder + "xyplan" + the
// seventh character of its name + ".dat" (player3.trn: xyplan3.dat). None when the name
// is shorter than seven characters, as the candidate would be xyplan.dat itself.
std::optional<std::string> xyplanCandidate(const std::string& trnFile);

// The client command for a game entry: warns when clientFolder is not set; otherwise offers
// to copy the xyplan candidate over xyplan.dat, then runs clientFolder + "winplan.exe" with the
// window hidden, and ends when the program has ended; the event loop runs meanwhile.
// Nothing of the entry is read once the program has started.
QCoro::Task<> launchClient(const GameEntry& entry, MessageBoxes& boxes, LaunchWindow& window);

// The ship tool command: as the client command, with "ships.exe" and no xyplan step.
QCoro::Task<> launchShipTool(const GameEntry& entry, MessageBoxes& boxes, LaunchWindow& window);
