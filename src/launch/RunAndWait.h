#pragma once

#include <string>
#include <vector>

// How the first entry of a runAndWait argument vector names the program.
enum class ProgramLookup {
    ExactPath,  // it is the program's path as it stands (relative to the current folder)
    SearchPath, // a name without "/" is looked up on the PATH, as a shell would
};

// Starts arguments[0] with the arguments that follow, in a new process group, with this
// program's environment and current folder and no open files beyond the standard three.
// When wait is true it blocks until the process has ended. A start that fails (a missing
// program, an empty vector) is silent: the call returns at once.
void runAndWait(const std::vector<std::string>& arguments, bool wait,
                ProgramLookup lookup = ProgramLookup::ExactPath);

// The argument vector that runs the program file at `path`, one exact path never split at
// blanks. A Windows program (a regular file whose name ends in ".exe" in any case and
// that is not executable here) runs through the `wine` found on the PATH, with the path
// as its one argument; with no `wine` there the vector is empty, so nothing starts.
std::vector<std::string> programFileCommand(const std::string& path);
