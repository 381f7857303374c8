#include "FilterMatch.h"

#include "platform/Ascii.h"
#include "platform/CommandUi.h"

bool FilterHit(const std::string& text, const std::string& filter) {
    return filter.empty() || asciiLower(text).find(asciiLower(filter)) != std::string::npos;
}

bool FilterMatch(CommandUi& ui, const std::string& text, const std::string& filter,
                 const std::string& where) {
    if (filter.empty())
        return true;
    if (!FilterHit(text, filter))
        return false;
    ui.logEvent("    Found " + filter + " in " + where, fsBold, clMaroon);
    return true;
}
