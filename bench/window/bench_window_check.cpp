// Times the check of one mailbox of 1,000 mails (10 of them results) in the real program's
// window on a desktop (Xvfb with openbox), from the key that starts it to log.rtf written,
// against the same check without a window: the window's clients and hand-off in this
// process, reporting to a report that only records. Each run has fresh data and RST
// folders, and the mails stay on the server, so every run files the same results.
//   bench_window_check [runs] [messages]

#include "support/WindowlessCheck.h"

#include "gamelist/GameList.h"
#include "gamelist/ListFile.h"
#include "platform/FileSystem.h"
#include "support/DesktopSession.h"
#include "support/MailServers.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

const char* const user = "windowbench";
const char* const password = "secret";

double elapsedMs(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

double windowlessCheck() {
    const TempDir data, rst;
    const resultMailbox::TimedCheck check =
        resultMailbox::checkWithoutAWindow(user, password, data.path(), rst.path());
    if (QDir(QString::fromStdString(rst.path())).isEmpty())
        throw std::runtime_error("the windowless check filed nothing");
    return check.ms;
}

// How long each key press took (xdotool's run), part of the window's times.
std::vector<double> keyMs;

double windowCheck() {
    const TempDir data, rst;
    waitForTask(saveListFile(data.file("Corvane.adf"),
                             resultMailbox::listOfOneGame(user, password, data.path(), rst.path(),
                                                          MailServers::instance().pop3Port())));
    CorvaneProcess corvane(QString::fromStdString(data.path()));
    const QString window = corvane.showMainWindow();
    if (window.isEmpty() || !corvane.waitUntilIdle(window))
        throw std::runtime_error("no idle main window");
    const std::string log = data.file("log.rtf");
    QElapsedTimer clock;
    clock.start();
    // Pressed at once (DesktopSession::key waits 40 ms between a chord's keys).
    DesktopSession::instance().xdotool({QStringLiteral("key"), QStringLiteral("--delay"),
                                        QStringLiteral("0"), QStringLiteral("alt+c")});
    keyMs.push_back(elapsedMs(clock));
    while (!fileExists(log)) {
        if (clock.elapsed() > 60000)
            throw std::runtime_error("the check in the window did not end");
        QThread::usleep(200);
    }
    const double ms = elapsedMs(clock);
    if (QDir(QString::fromStdString(rst.path())).isEmpty())
        throw std::runtime_error("the check in the window filed nothing");
    corvane.waitUntilIdle(window);
    DesktopSession::instance().key(QStringLiteral("alt+x"));
    corvane.waitForExit();
    return ms;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // The program runs on the desktop; this process needs no display of its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;

    MailServers& servers = MailServers::instance();
    resultMailbox::fillMailbox(servers, user, password, count);
    // The passwords are sealed with the desktop's own key, as the program will find it.
    qputenv(
        "XDG_CONFIG_HOME",
        DesktopSession::instance().environment().value(QStringLiteral("XDG_CONFIG_HOME")).toUtf8());
    // Dovecot reads the user file at most once a second and indexes the mailbox on first use.
    QThread::sleep(1);
    windowlessCheck();
    windowCheck();

    std::vector<double> windowless, windowed, ratios;
    for (int i = 0; i < runs; ++i) {
        windowless.push_back(windowlessCheck());
        windowed.push_back(windowCheck());
        ratios.push_back(windowed.back() / windowless.back());
    }
    std::printf("check of %d mails (%d results), %d runs of each, medians\n", count,
                resultMailbox::passing, runs);
    std::printf("without a window %.1f ms, in the window %.1f ms, ratio %.2f (pairwise median "
                "%.2f)\n",
                median(windowless), median(windowed), median(windowed) / median(windowless),
                median(ratios));
    std::printf("of the window's time, pressing the key (an xdotool run) %.1f ms\n", median(keyMs));
    return 0;
}
