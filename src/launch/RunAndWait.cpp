/*
 * Starts other programs as child processes and reaps them when they end. runAndWait turns the
 * argument strings into a C argument array, applies SpawnSettings to the child, then waits on the
 * calling thread or hands the wait to a detached one. programFileCommand prepares the vector for a
 * program file, and the empty vector it may return makes runAndWait start nothing.
 */
#include "RunAndWait.h"

#include "platform/Ascii.h"
#include "platform/FileSystem.h"

#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

void waitForEnd(pid_t pid) {
    int status = 0;
    // A signal handled in this process can interrupt waitpid with EINTR, so the wait is repeated;
    // any other error ends it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The child starts with no blocked signals, default actions for the signals a
// desktop program may ignore, and none of this program's descriptors past stderr.
struct SpawnSettings {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t fileActions;

    SpawnSettings() {
        posix_spawnattr_init(&attributes);
        // Group 0 makes the child the leader of a new group numbered by its own pid.
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t none, defaults;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        // The group, mask and default actions set above take effect only through these flags.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_init(&fileActions);
        posix_spawn_file_actions_addclosefrom_np(&fileActions, 3);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&fileActions);
        posix_spawnattr_destroy(&attributes);
    }
    // A copy would make two destructors destroy the same attributes and file actions.
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

} // namespace

void runAndWait(const std::vector<std::string>& arguments, bool wait, ProgramLookup lookup) {
    if (arguments.empty())
        return;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // The pointers refer to the caller's strings, which must stay unchanged until the spawn call
    // returns.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnSettings settings;
    pid_t pid = 0;
    const auto spawn = lookup == ProgramLookup::SearchPath ? ::posix_spawnp : ::posix_spawn;
    // The spawn functions return an error number, and pid is meaningful only when that is 0.
    if (spawn(&pid, argv[0], &settings.fileActions, &settings.attributes, argv.data(), environ) !=
        0)
        return;
    if (wait)
        waitForEnd(pid);
    else
        std::thread(waitForEnd, pid).detach(); // reaped when it ends, so it leaves no zombie
}

std::vector<std::string> programFileCommand(const std::string& path) {
    const bool windowsProgram = asciiEqualNoCase(extensionOf(path), ".exe") && fileExists(path) &&
                                ::access(path.c_str(), X_OK) != 0;
    if (!windowsProgram)
        return {path};
    const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (wine.isEmpty())
        return {};
    return {wine.toStdString(), path};
}
