#include "FilterMatch.h"

#include "platform/Ascii.h"
#include "platform/CommandUi.h"

bool filterHit(const std::string& text, const std::string& filter) {
    return filter.empty() || asciiLower(text).find(asciiLower(filter)) != std::string::npos;
}

bool filterMatch(CommandUi& ui, const std::string& text, const std::string& filter,
                 const std::string& where) {
    if (filter.empty())
        return true;
    if (!filterHit(text, filter))
        return false;
    ui.logEvent("    Found " + filter + " in " + where, fontBold, colorMaroon);
    return true;
}
