#include "FilterMatch.h"

#include "platform/Ascii.h"
#include "platform/CommandUi.h"

bool FilterMatch(CommandUi& ui, const std::string& text, const std::string& filter,
                 const std::string& where) {
    if (filter.empty())
        return true;
    if (asciiLower(text).find(asciiLower(filter)) == std::string::npos)
        return false;
    ui.logEvent("    Found " + filter + " in " + where, fsBold, clMaroon);
    return true;
}
