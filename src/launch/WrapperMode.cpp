/*
 * Runs a command around a minimised main window, then lets the game list decide whether the window
 * comes back or the program ends.
 */
#include "WrapperMode.h"

#include "RunAndWait.h"
#include "gamelist/GameList.h"

#include <algorithm>

std::vector<std::string> wrapperCommand(const std::vector<std::string>& arguments) {
    // Without an empty argument the whole vector is the command; {"a", "", "b"} gives {"a"}.
    const auto firstEmpty = std::find(arguments.begin(), arguments.end(), std::string());
    return {arguments.begin(), firstEmpty};
}

void runWrapperMode(const std::vector<std::string>& arguments, const GameList& list,
                    LaunchWindow& window) {
    const std::vector<std::string> command = wrapperCommand(arguments);
    if (command.empty())
        return;
    window.minimise();
    runAndWait(command, true, ProgramLookup::SearchPath);
    if (list.turnPending())
        window.restore();
    else
        window.endWithoutSaving();
}
