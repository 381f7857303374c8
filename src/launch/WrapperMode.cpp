/*
 * Decides what the program's arguments ask for: text to print for a lone option, or a command to
 * run around a minimised window. runWrapperMode cuts its command with wrapperCommand, waits for it
 * in runAndWait, and only then reads the game list to choose between restoring and ending.
 */
#include "WrapperMode.h"

#include "RunAndWait.h"
#include "gamelist/GameList.h"
#include "platform/Version.h"

#include <algorithm>

// With {"game", "-x", "", "y"} this gives {"game", "-x"}; with no empty entry the whole list is
// taken, and a leading one gives an empty command.
std::vector<std::string> wrapperCommand(const std::vector<std::string>& arguments) {
    const auto firstEmpty = std::find(arguments.begin(), arguments.end(), std::string());
    return {arguments.begin(), firstEmpty};
}

std::string startInformation(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1)
        return {};
    if (arguments.front() == "--version")
        return std::string("Corvane ") + programVersion + "\n";
    if (arguments.front() != "--help")
        return {};
    return "Usage: corvane\n"
           "       corvane COMMAND [ARGUMENT]...\n"
           "       corvane --help | --version\n"
           "\n"
           "Corvane mails the turn files of your play-by-e-mail games to their hosts and\n"
           "files the results it finds in your mailboxes. Without arguments it opens its\n"
           "window.\n"
           "\n"
           "With a command (the wrapper mode) it runs COMMAND with its arguments, the\n"
           "game's own program say, and comes back when the command has ended and a turn\n"
           "is due, to send it; with no turn due it ends.\n"
           "\n"
           "  --help     print this text and exit\n"
           "  --version  print the version and exit\n";
}

QCoro::Task<> runWrapperMode(std::vector<std::string> arguments, const GameList& list,
                             LaunchWindow& window) {
    std::vector<std::string> command = wrapperCommand(arguments);
    // Must come before minimise(): runAndWait returns at once for an empty vector, and the program
    // could then end without any command having run.
    if (command.empty())
        co_return;
    window.minimise();
    co_await runAndWait(std::move(command), true, ProgramLookup::SearchPath);
    if (list.turnPending())
        window.restore();
    else
        window.endWithoutSaving();
}
