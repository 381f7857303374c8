/*
 * Looks for a filter in a text after lowering both, so "Turn" is found in "RETURN"; filterMatch()
 * adds the log line to filterHit().
 */
#include "FilterMatch.h"

#include "platform/Ascii.h"
#include "platform/CommandReport.h"

bool filterHit(const std::string& text, const std::string& filter) {
    return filter.empty() || asciiLower(text).find(asciiLower(filter)) != std::string::npos;
}

bool filterMatch(CommandReport& report, const std::string& text, const std::string& filter,
                 const std::string& where) {
    // Asked before filterHit(), which also passes an empty filter, so that no "Found" line is
    // logged.
    if (filter.empty())
        return true;
    if (!filterHit(text, filter))
        return false;
    report.logLine("    Found " + filter + " in " + where, fontBold, colorMaroon);
    return true;
}
