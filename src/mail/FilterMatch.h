#pragma once

#include <string>

class CommandReport;

// The mail filter test: an empty filter passes silently; otherwise the filter must occur
// in the text (both UTF-8), capital and small letters the same in any script. A hit
// logs "    Found " + filter (as given) + " in " + where, bold maroon, and passes.
bool filterMatch(CommandReport& report, const std::string& text, const std::string& filter,
                 const std::string& where);

// The same test without the log line.
bool filterHit(const std::string& text, const std::string& filter);
