#pragma once

#include <QString>

// "Start Corvane when I log in": an XDG autostart entry for this program in the user's
// autostart folder (~/.config/autostart), which the desktop runs at each login.
namespace LoginStart {
// The entry's path.
QString entryPath();
// True while the entry is there.
bool chosen();
// Writes the entry, or removes it; false (and nothing changed) when that failed.
bool choose(bool start);
} // namespace LoginStart
