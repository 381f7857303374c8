#include "WrapperMode.h"

#include "RunAndWait.h"
#include "gamelist/GameList.h"

#include <algorithm>

std::vector<std::string> wrapperCommand(const std::vector<std::string>& arguments) {
    const auto firstEmpty = std::find(arguments.begin(), arguments.end(), std::string());
    return {arguments.begin(), firstEmpty};
}

QCoro::Task<> runWrapperMode(std::vector<std::string> arguments, const GameList& list,
                             LaunchWindow& window) {
    std::vector<std::string> command = wrapperCommand(arguments);
    if (command.empty())
        co_return;
    window.minimise();
    co_await runAndWait(std::move(command), true, ProgramLookup::SearchPath);
    if (list.turnPending())
        window.restore();
    else
        window.endWithoutSaving();
}
