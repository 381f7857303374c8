#include "RunAndWait.h"

#include "platform/Ascii.h"
#include "platform/FileSystem.h"
#include "platform/Wakeup.h"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Runs in the child between fork and exec, so only async-signal-safe calls: a process
// group of its own (a Ctrl+C or a hang-up meant for this program does not reach the game),
// no blocked signals, default actions for the signals a desktop program may ignore, and
// every descriptor past stderr closed at the exec. They are marked rather than closed, as
// the toolkit's own pipe that reports a failed exec must stay open until then.
void prepareChild() {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        ::sigaction(signal, &byDefault, nullptr);
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? limit.rlim_cur
                            : 65536;
    for (rlim_t fd = 3; fd < last; ++fd)
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
}

// The program as QProcess is to start it. QProcess looks a name without "/" up on the
// PATH; an exact path names a file in the current folder then.
QString programFor(const std::string& first, ProgramLookup lookup) {
    const QString program = QString::fromStdString(first);
    if (lookup == ProgramLookup::ExactPath && !program.contains(QLatin1Char('/')))
        return QStringLiteral("./") + program;
    return program;
}

} // namespace

QCoro::Task<> runAndWait(std::vector<std::string> arguments, bool wait, ProgramLookup lookup) {
    if (arguments.empty() || arguments.front().empty())
        co_return;
    // Without a parent, and deleted only once the process has ended: destroying a QProcess
    // kills its running child, and the game must outlive this program's windows and the
    // program itself. Ending first, this program leaves it to the system.
    auto* process = new QProcess;
    process->setProgram(programFor(arguments.front(), lookup));
    QStringList rest;
    for (auto it = arguments.begin() + 1; it != arguments.end(); ++it)
        rest << QString::fromStdString(*it);
    process->setArguments(rest);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->setChildProcessModifier(prepareChild);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             process->deleteLater();
                     });

    const QPointer<QProcess> running(process);
    Wakeup ended;
    ended.on(process, &QProcess::finished);
    ended.on(process, &QProcess::errorOccurred);
    process->start();
    if (!wait)
        co_return;
    while (running && running->state() != QProcess::NotRunning)
        co_await ended;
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
