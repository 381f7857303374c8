#pragma once

#include <QCoro/QCoroTask>

#include <string>
#include <vector>

// How the first entry of a runAndWait argument vector names the program.
enum class ProgramLookup {
    ExactPath,  // it is the program's path as it stands (relative to the current folder)
    SearchPath, // a name without "/" is looked up on the PATH, as a shell would
};

// Starts arguments[0] with the arguments that follow, in a new process group, with this
// program's environment, current folder and standard input and output, and no open files
// beyond the standard three. With wait true the task ends when the process has ended; the
// event loop runs meanwhile (the tray, timers and notifications go on). With wait false it
// ends once the process is started. A start that fails (a missing program, an empty
// vector) is silent: the task ends at once. The process is never ended by this program:
// it runs on when this program ends first.
QCoro::Task<> runAndWait(std::vector<std::string> arguments, bool wait,
                         ProgramLookup lookup = ProgramLookup::ExactPath);

// The argument vector that runs the program file at `path`, one exact path never split at
// blanks. A Windows program (a regular file whose name ends in ".exe" in any case and
// that is not executable here) runs through the `wine` found on the PATH, with the path
// as its one argument; with no `wine` there the vector is empty, so nothing starts.
std::vector<std::string> programFileCommand(const std::string& path);
