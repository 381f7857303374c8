// Times the start of the real program on a real desktop (Xvfb with openbox): from the
// start of the process to the first painted main window, once with an empty list and
// once with a list of 10,000 entries, in turns, and reads each run's peak resident size.
//   bench_startup [runs] [entries] [corvane executable]
//
// The first paint is taken from Qt's own painting log (qt.widgets.painting): the first
// "Flushing top level" line is the moment the window's pixels went to the X server. Its
// time stamp and the start are read from the same monotonic clock.

#include "support/DesktopSession.h"
#include "support/LargeList.h"

#include "gamelist/ListFile.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

struct StartUp {
    double msToFirstPaint = 0;
    qint64 peakKiB = 0;
};

// VmHWM of a running process, in KiB.
qint64 peakResidentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// The monotonic time stamp (seconds) of the first flush of a top-level window in the
// painting log, or a negative number when the log has none yet.
double firstFlushSeconds(const QByteArray& log) {
    for (const QByteArray& line : log.split('\n'))
        if (line.contains("Flushing top level"))
            return line.trimmed().split(' ').first().toDouble();
    return -1;
}

StartUp startOnce(const QString& executable, const QString& dataFolder) {
    QProcessEnvironment env = DesktopSession::instance().environment();
    env.insert(QStringLiteral("CORVANE_HOME"), dataFolder);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time boot} %{message}"));
    QProcess corvane;
    corvane.setProcessEnvironment(env);
    corvane.setReadChannel(QProcess::StandardError);

    QElapsedTimer clock;
    clock.start();
    const double startedSeconds = double(clock.msecsSinceReference()) / 1000;
    corvane.start(executable, {});
    QByteArray log;
    double flushed = -1;
    while (flushed < 0 && corvane.waitForReadyRead(30000)) {
        log += corvane.readAllStandardError();
        flushed = firstFlushSeconds(log);
    }
    if (flushed < 0)
        throw std::runtime_error("no painted window from " + executable.toStdString());
    // The resident size once the window has settled (activation, the rows' looks).
    QThread::msleep(300);
    StartUp run{(flushed - startedSeconds) * 1000, peakResidentKiB(corvane.processId())};
    corvane.kill();
    corvane.waitForFinished();
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const int entries = argc > 2 ? atoi(argv[2]) : 10000;
    const QString executable =
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : CorvaneProcess::executable();

    QTemporaryDir folder;
    const QString empty = folder.filePath(QStringLiteral("empty"));
    const QString large = folder.filePath(QStringLiteral("large"));
    QDir().mkpath(empty);
    QDir().mkpath(large);
    // The passwords are sealed with the desktop's own key, as the program will find it.
    qputenv(
        "XDG_CONFIG_HOME",
        DesktopSession::instance().environment().value(QStringLiteral("XDG_CONFIG_HOME")).toUtf8());
    waitForTask(saveListFile(large.toStdString() + "/Corvane.adf", largeList(entries)));

    std::vector<double> emptyMs, largeMs, emptyKiB, largeKiB, ratios;
    startOnce(executable, empty); // warm-up: fonts, caches
    for (int i = 0; i < runs; ++i) {
        const StartUp a = startOnce(executable, empty);
        const StartUp b = startOnce(executable, large);
        emptyMs.push_back(a.msToFirstPaint);
        largeMs.push_back(b.msToFirstPaint);
        emptyKiB.push_back(double(a.peakKiB));
        largeKiB.push_back(double(b.peakKiB));
        ratios.push_back(b.msToFirstPaint / a.msToFirstPaint);
    }
    std::printf("%s, %d runs of each, medians\n", qPrintable(executable), runs);
    std::printf("start-up to the first painted window: empty %.1f ms, %d entries %.1f ms, "
                "ratio %.2f (pairwise median %.2f)\n",
                median(emptyMs), entries, median(largeMs), median(largeMs) / median(emptyMs),
                median(ratios));
    std::printf("peak resident size: empty %.1f MiB, %d entries %.1f MiB, ratio %.2f\n",
                median(emptyKiB) / 1024, entries, median(largeKiB) / 1024,
                median(largeKiB) / median(emptyKiB));
    return 0;
}
