/*
 * Looks for the filter as a literal substring; filterMatch leaves the search to filterHit and adds
 * the log line.
 */
#include "FilterMatch.h"

#include "platform/CommandReport.h"

#include <QString>

bool filterHit(const std::string& text, const std::string& filter) {
    return filter.empty() || QString::fromStdString(text).contains(QString::fromStdString(filter),
                                                                   Qt::CaseInsensitive);
}

bool filterMatch(CommandReport& report, const std::string& text, const std::string& filter,
                 const std::string& where) {
    // filterHit passes an empty filter too, so without this return it would be logged as found.
    if (filter.empty())
        return true;
    if (!filterHit(text, filter))
        return false;
    report.logLine("    Found " + filter + " in " + where, fontBold, colorMaroon);
    return true;
}
