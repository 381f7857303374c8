// Times the start of the real program on a real desktop (Xvfb with openbox), once with an
// empty list and once with a list of 10,000 entries whose turn files and result folders
// exist, in turns, and reads each run's peak resident size. Two moments are taken:
//   - the first paint: the first "Flushing top level" line of Qt's own painting log
//     (qt.widgets.painting), when the window's pixels went to the X server;
//   - the answer: once the window has painted, the pointer is moved onto the Scan button
//     (XTEST, as a user's mouse); the window answers when the button's hover look is
//     flushed. Work the program does after its first paint (the rows' looks, watching the
//     game folders) delays this, as it delays a user's first click.
// Time stamps and the start are read from the same monotonic clock.
//   bench_startup [runs] [entries] [corvane executable]

#include "support/DesktopSession.h"
#include "support/LargeList.h"

#include "gamelist/ListFile.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

struct StartUp {
    double msToFirstPaint = 0;
    double msToAnswer = 0;
    qint64 peakKiB = 0;
};

// Where the pointer is moved once the window has painted: inside the Scan button, the first
// of the tool bar, in the window's own coordinates.
constexpr QPoint hoverPoint(25, 24);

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

// One line of the painting log: its monotonic time stamp (seconds) and its message.
struct LogLine {
    double seconds = 0;
    QByteArray message;
};

// Reads the program's painting log line by line as it comes.
class PaintingLog {
public:
    explicit PaintingLog(QProcess& process) : m_process(process) {}

    // The next whole line; false when none comes within 30 s.
    bool next(LogLine& line) {
        while (!m_pending.contains('\n')) {
            if (!m_process.waitForReadyRead(30000))
                return false;
            m_pending += m_process.readAllStandardError();
        }
        const qsizetype end = m_pending.indexOf('\n');
        const QByteArray text = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        const qsizetype space = text.indexOf(' ');
        line = {text.left(space).toDouble(), text.mid(space + 1)};
        return true;
    }

private:
    QProcess& m_process;
    QByteArray m_pending;
};

// The bounds of the region a "Flushing top level QRegion(...)" message names, in the
// window's coordinates: "QRegion(4,4 46x41)" or "QRegion(size=2, bounds=(62,11 427x64) - ...".
QRect flushedBounds(const QByteArray& message) {
    static const QRegularExpression bounds(QStringLiteral(R"(\((\d+),(\d+) (\d+)x(\d+)\))"));
    const QRegularExpressionMatch m = bounds.match(QString::fromLatin1(message));
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
            m.captured(4).toInt()};
}

bool isFlush(const LogLine& line) {
    return line.message.startsWith("Flushing top level");
}

double nowSeconds(const QElapsedTimer& clock) {
    return double(clock.msecsSinceReference()) / 1000;
}

// Moves the pointer to `to` on the desktop, without waiting for xdotool to end: the
// program's log is read meanwhile.
void movePointer(QProcess& xdotool, QPoint to) {
    xdotool.setProcessEnvironment(DesktopSession::instance().environment());
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(to.x()),
                                              QString::number(to.y())});
}

// The program's main window once it shows, on the screen (without the frame).
QRect mainWindowGeometry() {
    const QString window = DesktopSession::instance().waitForWindow(QStringLiteral("^Corvane v"));
    if (window.isEmpty())
        throw std::runtime_error("the main window did not show");
    return DesktopSession::instance().geometry(window);
}

// Starts the program once. `screenOrigin` is where the window's contents lie on the screen
// (the window opens at the same place each time); without it the run takes no answer time.
StartUp startOnce(const QString& executable, const QString& dataFolder,
                  std::optional<QPoint> screenOrigin) {
    DesktopSession::instance().xdotool(
        {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    QProcessEnvironment env = DesktopSession::instance().environment();
    env.insert(QStringLiteral("CORVANE_HOME"), dataFolder);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time boot} %{message}"));
    QProcess corvane;
    corvane.setProcessEnvironment(env);
    corvane.setReadChannel(QProcess::StandardError);
    PaintingLog log(corvane);
    LogLine line;

    QElapsedTimer clock;
    clock.start();
    const double startedSeconds = nowSeconds(clock);
    corvane.start(executable, {});
    while (log.next(line) && !isFlush(line)) {
    }
    if (!isFlush(line))
        throw std::runtime_error("no painted window from " + executable.toStdString());
    StartUp run;
    run.msToFirstPaint = (line.seconds - startedSeconds) * 1000;

    if (screenOrigin) {
        // The answer: the first flush over the Scan button after it was marked for its
        // hover look (it is also repainted as the window becomes active).
        QProcess xdotool;
        const double movedSeconds = nowSeconds(clock);
        movePointer(xdotool, *screenOrigin + hoverPoint);
        bool hovered = false;
        double answeredSeconds = -1;
        while (answeredSeconds < 0 && log.next(line)) {
            if (line.seconds < movedSeconds)
                continue;
            if (line.message.contains("name=\"buScan\") dirty"))
                hovered = true;
            else if (hovered && isFlush(line) && flushedBounds(line.message).contains(hoverPoint))
                answeredSeconds = line.seconds;
        }
        if (answeredSeconds < 0)
            throw std::runtime_error("the window did not answer the pointer");
        run.msToAnswer = (answeredSeconds - startedSeconds) * 1000;
        xdotool.waitForFinished();
    }
    // The resident size once the window has settled (activation, the rows' looks).
    QThread::msleep(300);
    run.peakKiB = peakResidentKiB(corvane.processId());
    corvane.kill();
    corvane.waitForFinished();
    return run;
}

// The turn file and the result folder of every entry, as a player's games have them.
void writeGameFolders(const GameList& list) {
    for (std::int32_t s : list.liveSlots()) {
        const GameEntry& e = *list.slot(s);
        QDir().mkpath(QString::fromStdString(e.resultFolder));
        QFile turn(QString::fromStdString(e.turnFile));
        if (!turn.open(QIODevice::WriteOnly) || turn.write("turn") != 4)
            throw std::runtime_error("cannot write " + e.turnFile);
    }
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
    const GameList list = largeList(entries, folder.filePath(QStringLiteral("games/")).toStdString());
    writeGameFolders(list);
    waitForTask(saveListFile(large.toStdString() + "/Corvane.adf", list));

    std::vector<double> emptyMs, largeMs, emptyAnswerMs, largeAnswerMs, emptyKiB, largeKiB, ratios,
        answerRatios;
    // Warm-up (fonts, caches), and where the window opens.
    startOnce(executable, empty, std::nullopt);
    const QPoint origin = [&] {
        QProcess corvane;
        QProcessEnvironment env = DesktopSession::instance().environment();
        env.insert(QStringLiteral("CORVANE_HOME"), empty);
        corvane.setProcessEnvironment(env);
        corvane.start(executable, {});
        const QPoint topLeft = mainWindowGeometry().topLeft();
        corvane.kill();
        corvane.waitForFinished();
        return topLeft;
    }();
    for (int i = 0; i < runs; ++i) {
        const StartUp a = startOnce(executable, empty, origin);
        const StartUp b = startOnce(executable, large, origin);
        emptyMs.push_back(a.msToFirstPaint);
        largeMs.push_back(b.msToFirstPaint);
        emptyAnswerMs.push_back(a.msToAnswer);
        largeAnswerMs.push_back(b.msToAnswer);
        emptyKiB.push_back(double(a.peakKiB));
        largeKiB.push_back(double(b.peakKiB));
        ratios.push_back(b.msToFirstPaint / a.msToFirstPaint);
        answerRatios.push_back(b.msToAnswer / a.msToAnswer);
    }
    std::printf("%s, %d runs of each, medians\n", qPrintable(executable), runs);
    std::printf("start-up to the first painted window: empty %.1f ms, %d entries %.1f ms, "
                "ratio %.2f (pairwise median %.2f)\n",
                median(emptyMs), entries, median(largeMs), median(largeMs) / median(emptyMs),
                median(ratios));
    std::printf("start-up to the window's answer to the pointer: empty %.1f ms, %d entries %.1f "
                "ms, ratio %.2f (pairwise median %.2f)\n",
                median(emptyAnswerMs), entries, median(largeAnswerMs),
                median(largeAnswerMs) / median(emptyAnswerMs), median(answerRatios));
    std::printf("peak resident size: empty %.1f MiB, %d entries %.1f MiB, ratio %.2f\n",
                median(emptyKiB) / 1024, entries, median(largeKiB) / 1024,
                median(largeKiB) / median(emptyKiB));
    return 0;
}
