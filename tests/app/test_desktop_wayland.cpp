// The real corvane on Wayland: a weston compositor whose output is a window on the test
// desktop (its X11 backend), so the Wayland screen is read back by the desktop's screenshots.
#include "gamelist/ListFile.h"
#include "support/DesktopSession.h"
#include "support/ScreenSearch.h"
#include "support/StandInOpener.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace {

DesktopSession& desktop() {
    return DesktopSession::instance();
}

// A weston compositor on the test desktop, its output a 1000 x 700 window there.
class Weston {
public:
    Weston() {
        const QProcessEnvironment env = desktop().environment();
        m_socket = QStringLiteral("corvane-wayland-%1").arg(::getpid());
        m_process.setChildProcessModifier([] { ::setsid(); });
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("weston"),
                        {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--use-pixman"),
                         QStringLiteral("--socket=") + m_socket, QStringLiteral("--width=1000"),
                         QStringLiteral("--height=700"), QStringLiteral("--idle-time=0")});
        const QString socketPath = env.value(QStringLiteral("XDG_RUNTIME_DIR")) + u'/' + m_socket;
        if (!m_process.waitForStarted() || !waitForFile(socketPath.toStdString()))
            fail("weston did not start");
        // weston names its output window in its log: "x11 output 1000x700, window id 4194309".
        const QRegularExpression outputLine(QStringLiteral("window id (\\d+)"));
        for (m_log += QString::fromUtf8(m_process.readAll()); !outputLine.match(m_log).hasMatch();
             m_log += QString::fromUtf8(m_process.readAll()))
            if (!m_process.waitForReadyRead(10000))
                fail("weston names no output window");
        m_output = outputLine.match(m_log).captured(1);
        // A window mapped while the window manager is still starting can be left unmapped;
        // asking again is a no-op once it shows, and waits until it does.
        desktop().xdotool({QStringLiteral("windowmap"), QStringLiteral("--sync"), m_output});
    }
    ~Weston() { stop(); }

    // What a Wayland client of this compositor needs in its environment.
    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
        return env;
    }

    // The compositor's screen now (also saved as a screenshot of the desktop).
    QImage screen(const QString& name) const {
        const QImage shot = desktop().screenshot(name);
        return shot.copy(desktop().geometry(m_output));
    }

private:
    [[noreturn]] void fail(const std::string& what) {
        m_log += QString::fromUtf8(m_process.readAll());
        stop();
        throw std::runtime_error(what + ": " + m_log.toStdString());
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(-pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(3000))
            ::kill(-pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(1000);
    }

    QProcess m_process;
    QString m_log;
    QString m_socket;
    QString m_output;
};

// The number of pure white pixels: the window's list area; weston's own desktop has none
// to speak of.
int whitePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    return count;
}

constexpr int shownWindowWhitePixels = 50000;

// True once the window shows on the compositor's screen (within timeoutMs); the screen
// has no event to wait on, so it is looked at again until then.
bool waitForShownWindow(const Weston& weston, int timeoutMs = 15000) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (whitePixels(weston.screen(QStringLiteral("waiting"))) > shownWindowWhitePixels)
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

TEST(DesktopWayland, WrapperModeBringsTheWindowBackWhenATurnIsPending) {
    Weston weston;
    TempDir data;
    TempDir games;
    GameList list;
    list.appendEntry(games.write("player1.trn", "turn")); // never sent: a turn is pending
    list.keepNewEntry();
    waitForTask(saveListFile(data.file("Corvane.adf"), list));

    // The wrapped command notes that it runs, then waits for a line on a pipe.
    const QString started = QString::fromStdString(data.file("started"));
    const std::string pipe = data.file("go");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    CorvaneProcess corvane(
        QString::fromStdString(data.path()),
        {QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral(": > '%1'; read line < '%2'").arg(started, QString::fromStdString(pipe))},
        weston.clientEnvironment());
    ASSERT_TRUE(waitForFile(started.toStdString())) << corvane.errors().toStdString();
    EXPECT_LT(whitePixels(weston.screen(QStringLiteral("while-wrapped"))), shownWindowWhitePixels);

    QFile go(QString::fromStdString(pipe));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.write("\n");
    go.close();
    EXPECT_TRUE(waitForShownWindow(weston)) << corvane.errors().toStdString();
    weston.screen(QStringLiteral("back"));
    EXPECT_TRUE(corvane.running());
}

} // namespace
