#pragma once

#include <string>
#include <vector>

class GameList;

// What the wrapper mode does to the main window around the wrapped command.
class WrapperWindow {
public:
    virtual ~WrapperWindow() = default;
    virtual void minimise() = 0;
    virtual void restore() = 0;
    // Ends the program at once without the closing step, so the list file keeps its bytes.
    virtual void endWithoutSaving() = 0;
};

// The command the wrapper mode runs: the arguments up to the first empty one.
std::vector<std::string> wrapperCommand(const std::vector<std::string>& arguments);

// The wrapper mode: with an empty command nothing happens. Otherwise the window is
// minimised, the command runs (its program looked up on the PATH) and is waited for;
// then the window is restored when a turn is pending, and the program ends without
// saving when none is.
void runWrapperMode(const std::vector<std::string>& arguments, const GameList& list,
                    WrapperWindow& window);
