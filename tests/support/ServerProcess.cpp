/*
 * Finds free local ports, and starts and stops server processes together with their children.
 * stopGroup() depends on startInOwnSession(): setsid() makes the process id the group id as well,
 * so a kill() on the negated id reaches the whole group.
 */
#include "ServerProcess.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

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

bool greets(int port, const char* greetingStart) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!probe.waitForConnected(200))
        return false;
    // Each wait for more bytes lasts at most a second; a server that stays silent or hangs up
    // before a full line gives false.
    while (!probe.canReadLine())
        if (!probe.waitForReadyRead(1000))
            return false;
    return probe.readLine().startsWith(greetingStart);
}
