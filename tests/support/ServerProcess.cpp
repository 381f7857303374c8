#include "ServerProcess.h"

#include <QProcess>
#include <QTcpServer>

#include <signal.h>
#include <unistd.h>

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void startInOwnSession(QProcess& process) {
    process.setChildProcessModifier([] { ::setsid(); });
}

// SIGTERM to the whole group (a master alone lingers), SIGKILL when it does not end.
void stopGroup(QProcess* process) {
    if (!process || process->state() == QProcess::NotRunning)
        return;
    ::kill(-pid_t(process->processId()), SIGTERM);
    if (!process->waitForFinished(3000)) {
        ::kill(-pid_t(process->processId()), SIGKILL);
        process->waitForFinished(1000);
    }
}
