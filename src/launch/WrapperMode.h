#pragma once

#include "LaunchWindow.h"

#include <QCoro/QCoroTask>

#include <string>
#include <vector>

class GameList;

// The command the wrapper mode runs: the arguments up to the first empty one.
std::vector<std::string> wrapperCommand(const std::vector<std::string>& arguments);

// What a lone "--help" (the usage, naming the wrapper mode) or "--version" asks to be
// printed; empty for every other argument list, which is the wrapper mode's command.
std::string startInformation(const std::vector<std::string>& arguments);

// The wrapper mode: with an empty command nothing happens. Otherwise the window is
// minimised, the command runs (its program looked up on the PATH) and the task waits for
// its end on the event loop; then the window is restored when a turn is pending, and the
// program ends without saving when none is.
QCoro::Task<> runWrapperMode(std::vector<std::string> arguments, const GameList& list,
                             LaunchWindow& window);
