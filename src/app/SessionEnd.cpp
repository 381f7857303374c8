/*
 * Turns SIGTERM, SIGINT and the desktop's commit-data request into calls of endSession(), the
 * signals by way of a socket pair that the event loop watches.
 */
#include "SessionEnd.h"

#include "MainWindow.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed; the
// socket is non-blocking, so a full one cannot hang it.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}
} // namespace

SessionEnd::SessionEnd(MainWindow* mainWindow) : QObject(mainWindow), m_mainWindow(mainWindow) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) == 0) {
        m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char buffer[16];
            // Drained until the non-blocking read fails, so signals arriving together, say three
            // bytes, end the session once.
            while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            m_mainWindow->endSession();
        });
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { m_mainWindow->endSession(); });
}

SessionEnd::~SessionEnd() {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
}
