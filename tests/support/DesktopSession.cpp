/*
 * Runs a virtual X display with a window manager, and the real program on it. DesktopSession
 * starts Xvfb and then openbox, and works on windows through command line tools that each run to
 * their end in the desktop's own environment. CorvaneProcess adds the data folder to that
 * environment, and a PrivateBus unless the caller names a bus, before it starts the program. The
 * waits for windows and texts ask again and again through pollUntil(). The order of the starts
 * matters: later X clients need the display's number, and the program needs the bus address.
 */
#include "DesktopSession.h"

#include "ScreenReader.h"
#include "ServerProcess.h"
#include "WindowManagerProbe.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRect>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// X clients of the desktop get this much time for one call.
constexpr int toolTimeoutMs = 10000;

// Runs a program to its end; its standard output, or a test failure when it did not end.
QByteArray run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               int* exitCode = nullptr) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    // Also false when the program could not be started, so a missing tool is reported here too.
    // After the kill the second wait collects the process, and whatever it had written is still
    // returned.
    if (!process.waitForFinished(toolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString()
                      << " did not end";
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// A session bus that starts nothing on demand: the machine's service files (a keyring, a
// notification daemon) are not read.
const char* const busConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

QString currentTestName() {
    // Null outside a running test, for example while a shared environment is set up; the name is
    // then "desktop".
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised test's name holds a "/": the file stays in the one folder.
    return info ? QStringLiteral("%1.%2")
                      .arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()))
                      .replace(u'/', u'.')
                : QStringLiteral("desktop");
}

} // namespace

// The condition is tried before the deadline is looked at, so it runs at least once even with a
// timeout of 0. Its own running time counts too: a slow last call can end after the deadline, and
// its success is still taken.
bool pollUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(pollIntervalMs);
    }
    return true;
}

PrivateBus::PrivateBus() : m_daemon(std::make_unique<QProcess>()) {
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + config.toStdString());
    // The replacement is case-sensitive and DIR occurs once in the text, so the "dir=" before it
    // stays. The socket is thus created inside this object's own temporary folder.
    file.write(QByteArray(busConfig).replace("DIR", m_dir.path().toUtf8()));
    // Closed before the daemon starts, so that the daemon reads the whole file and not what a
    // buffer has let through.
    file.close();
    startInOwnSession(*m_daemon);
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
    if (!m_daemon->waitForStarted())
        throw std::runtime_error("dbus-daemon cannot be started");
    // Output may arrive in parts, so the loop goes on until a whole line is there; a shorter read
    // could cut the address.
    while (!m_daemon->canReadLine())
        if (!m_daemon->waitForReadyRead(toolTimeoutMs))
            throw std::runtime_error("dbus-daemon printed no address: " +
                                     m_daemon->readAllStandardError().toStdString());
    m_address = QString::fromUtf8(m_daemon->readLine().trimmed());
    // Comes last because the launcher is started with the address read just above.
    startAccessibilityLauncher();
}

// at-spi-bus-launcher owns org.a11y.Bus on this bus and starts the accessibility bus when a
// program asks for it; without DISPLAY it leaves the X server's root window alone, so the
// other programs of the desktop stay on buses of their own.
void PrivateBus::startAccessibilityLauncher() {
    m_accessibility = std::make_unique<QProcess>();
    // Starts out empty instead of copying the test's environment, which is what keeps DISPLAY away
    // from the launcher.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.insert(environment());
    m_accessibility->setProcessEnvironment(env);
    startInOwnSession(*m_accessibility);
    m_accessibility->start(QStringLiteral(CORVANE_ACCESSIBILITY_LAUNCHER), {});
    if (!m_accessibility->waitForStarted())
        throw std::runtime_error("at-spi-bus-launcher cannot be started (install at-spi2-core)");
    // Qt keeps connections under their names for the whole process. With the address in the name,
    // two private buses never share one.
    const QString connection = QStringLiteral("launcher-wait ") + m_address;
    bool taken = false;
    {
        // The inner block destroys this handle before the named connection is closed below. A
        // started process does not yet own its name on the bus, hence the poll.
        const QDBusConnection bus = QDBusConnection::connectToBus(m_address, connection);
        const QString name = QStringLiteral("org.a11y.Bus");
        taken = pollUntil([&] { return bus.interface()->isServiceRegistered(name).value(); },
                          toolTimeoutMs);
    }
    // Closed before the result is looked at, so the connection is given up on failure as well.
    QDBusConnection::disconnectFromBus(connection);
    if (!taken)
        throw std::runtime_error("at-spi-bus-launcher did not take org.a11y.Bus");
}

// The launcher is a client of the daemon, so it is stopped first.
PrivateBus::~PrivateBus() {
    stopGroup(m_accessibility.get());
    stopGroup(m_daemon.get());
}

// Holds the bus address alone, so that it can be merged into another environment without changing
// anything else there.
QProcessEnvironment PrivateBus::environment() const {
    QProcessEnvironment env;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return env;
}

DesktopSession& DesktopSession::instance() {
    return oneUntilTheApplicationEnds<DesktopSession>([] { return new DesktopSession; });
}

// The caller owns this desktop, with a display and folders of its own, so killDisplay() on it
// leaves the shared one running.
std::unique_ptr<DesktopSession> DesktopSession::startAnother() {
    return std::unique_ptr<DesktopSession>(new DesktopSession);
}

DesktopSession::DesktopSession()
    : m_home(QDir::tempPath() + QStringLiteral("/corvane-desktop-XXXXXX")) {
    for (const char* folder : {"home", "config", "data", "cache", "runtime"})
        QDir().mkpath(m_home.filePath(QLatin1String(folder)));
    // The XDG rules want the runtime folder open to its owner alone, and programs may complain
    // about or refuse a folder with wider access.
    QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The window manager's environment contains the display name that startXvfb() finds out, so
    // the two calls cannot be swapped.
    startXvfb();
    startWindowManager();
}

DesktopSession::~DesktopSession() {
    stopGroup(m_windowManager.get());
    stopGroup(m_xvfb.get());
}

// Ends the X server abruptly, so its clients lose their connection. The process object is kept,
// and a second call finds it not running and does nothing.
void DesktopSession::killDisplay() {
    if (m_xvfb && m_xvfb->state() != QProcess::NotRunning) {
        m_xvfb->kill();
        m_xvfb->waitForFinished();
    }
}

void DesktopSession::startXvfb() {
    m_xvfb = std::make_unique<QProcess>();
    startInOwnSession(*m_xvfb);
    // -displayfd 1: Xvfb picks a free display and prints its number once it accepts clients.
    m_xvfb->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-dpi"),
                   QStringLiteral("96"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // Collected across the polls, because the digits and the line feed may come in separate reads.
    QByteArray number;
    const bool ready = pollUntil(
        [&] {
            // QProcess fetches output only in an event loop or in one of its own waits, and no
            // loop runs here. An Xvfb that has ended also stops the poll, which spares the rest of
            // the timeout.
            m_xvfb->waitForReadyRead(pollIntervalMs);
            number += m_xvfb->readAllStandardOutput();
            return number.contains('\n') || m_xvfb->state() == QProcess::NotRunning;
        },
        toolTimeoutMs);
    // The poll also succeeds when the process has ended, so the line feed is what proves that a
    // number came.
    if (!ready || !number.contains('\n'))
        throw std::runtime_error("Xvfb did not start: " +
                                 m_xvfb->readAllStandardError().toStdString());
    // The text "99" with its line feed becomes ":99", the form DISPLAY takes.
    m_display = u':' + QString::fromLatin1(number.trimmed());
}

// The probe is mapped before openbox starts: see WindowManagerProbe for why.
void DesktopSession::startWindowManager() {
    m_windowManager = std::make_unique<QProcess>();
    startInOwnSession(*m_windowManager);
    m_windowManager->setProcessEnvironment(environment());
    WindowManagerProbe probe(m_display);
    m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // An empty answer means that the window manager is at work. Any other answer names what was
    // still missing and goes into the error message.
    const std::string awaited = probe.waitUntilManaged(toolTimeoutMs);
    if (awaited.empty())
        return;
    // What openbox wrote is still in its pipe: nothing here read it yet.
    m_windowManager->setReadChannel(QProcess::StandardError);
    m_windowManager->waitForReadyRead(100);
    throw std::runtime_error(
        "openbox did not start on " + m_display.toStdString() + ": waited for " + awaited +
        (m_windowManager->state() == QProcess::NotRunning ? " (it ended)" : "") +
        "; it said: " + m_windowManager->readAllStandardError().toStdString() +
        "; windows: " + windowTitles().join(u'|').toStdString());
}

QProcessEnvironment DesktopSession::environment() const {
    // Starts out empty, so the display, bus and settings of the session that runs the tests do not
    // reach the programs; PATH alone is taken over. The fixed scale, language and time zone keep
    // pictures and shown times independent of the machine's settings.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("HOME"), m_home.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    return env;
}

// The exit code is not looked at: a search without a match prints nothing, so callers take an
// empty string as "no such window".
QString DesktopSession::xdotool(const QStringList& args) const {
    return QString::fromUtf8(run(QStringLiteral("xdotool"), args, environment())).trimmed();
}

QString DesktopSession::waitForWindow(const QString& titlePattern, int timeoutMs) const {
    QString found;
    pollUntil(
        [&] {
            // The search prints one window id per line; the first is taken when several titles
            // match.
            found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--name"), titlePattern})
                        .section(u'\n', 0, 0);
            return !found.isEmpty();
        },
        timeoutMs);
    return found;
}

QString DesktopSession::waitForFocusedWindow(const QString& titlePattern, int timeoutMs) const {
    const QRegularExpression pattern(titlePattern);
    QString found;
    // When the time runs out, found may still hold the id of an active window with another title,
    // so it is returned only after a match.
    const bool focused = pollUntil(
        [&] {
            found = xdotool({QStringLiteral("getactivewindow")});
            return !found.isEmpty() && pattern.match(windowTitle(found)).hasMatch();
        },
        timeoutMs);
    return focused ? found : QString();
}

// Also true at once for a window that never appeared. A test that waits for a window to close has
// to see it open first.
bool DesktopSession::waitForNoWindow(const QString& titlePattern, int timeoutMs) const {
    return pollUntil(
        [&] {
            return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--name"), titlePattern})
                .isEmpty();
        },
        timeoutMs);
}

QStringList DesktopSession::windowTitles() const {
    QStringList titles;
    // The pattern "." matches a title of at least one character, so windows without a title are
    // left out.
    const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--name"), QStringLiteral(".")});
    for (const QString& id : ids.split(u'\n', Qt::SkipEmptyParts))
        titles << windowTitle(id);
    return titles;
}

QString DesktopSession::windowTitle(const QString& windowId) const {
    return xdotool({QStringLiteral("getwindowname"), windowId});
}

QString DesktopSession::activeWindowTitle() const {
    // One xdotool run does both steps: the window found by the first command is the one the second
    // command names.
    return xdotool({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
}

bool DesktopSession::waitForActiveWindow(const QString& titlePattern, int timeoutMs) const {
    const QRegularExpression pattern(titlePattern);
    return pollUntil([&] { return pattern.match(activeWindowTitle()).hasMatch(); }, timeoutMs);
}

void DesktopSession::activate(const QString& windowId) const {
    // With --sync the tool returns only once the window is active, so keys sent next reach it.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowId});
}

void DesktopSession::key(const QString& keys) const {
    // No window is named, so the keys go to whichever has the focus; activate the right one first.
    // Modifiers still held down are lifted for the time of the call, or they would alter the keys.
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
             QStringLiteral("40"), keys});
}

void DesktopSession::type(const QString& text) const {
    xdotool({QStringLiteral("type"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
             QStringLiteral("20"), text});
}

void DesktopSession::click(const QString& windowId, int x, int y, int count) const {
    // A synced move waits for the pointer to move, and never ends when it already stands
    // at the target (a second click at the same place): it starts from the screen's corner.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    // The position counts from the window's upper left corner. Move and clicks are one run of the
    // tool, so nothing comes between them; a count of 2 gives two clicks 80 ms apart, as for a
    // double click.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
             windowId, QString::number(x), QString::number(y), QStringLiteral("click"),
             QStringLiteral("--repeat"), QString::number(count), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
}

QRect DesktopSession::geometry(const QString& windowId) const {
    // xwininfo's absolute position is where the window's contents are on the screen;
    // xdotool's adds the window manager's frame offset once more.
    QRect rect;
    const QString info = QString::fromUtf8(
        run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId}, environment()));
    for (const QString& line : info.split(u'\n')) {
        // A line such as "Width: 640" is cut at its first colon into the name "Width" and the
        // value 640. Moving an edge keeps the size, so the four values may come in any order. If
        // none is found, as for a window that is gone, the result is the null rectangle.
        const QString name = line.section(u':', 0, 0).trimmed();
        const int value = line.section(u':', 1).trimmed().toInt();
        if (name == QLatin1String("Absolute upper-left X"))
            rect.moveLeft(value);
        else if (name == QLatin1String("Absolute upper-left Y"))
            rect.moveTop(value);
        else if (name == QLatin1String("Width"))
            rect.setWidth(value);
        else if (name == QLatin1String("Height"))
            rect.setHeight(value);
    }
    return rect;
}

QImage DesktopSession::screenshot(const QString& name) const {
    const QString folder = QStringLiteral(CORVANE_ARTIFACTS_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString file = folder + u'/' + currentTestName() + u'-' + name + QStringLiteral(".png");
    // Written aside and renamed, so a reader never meets half a picture.
    const QString partial = file + u'.' + QString::number(QCoreApplication::applicationPid());
    // The partial file's name ends in the process id and not in .png, so the format is stated in
    // front of it. The id also keeps test processes that run side by side from writing to the same
    // partial file.
    run(QStringLiteral("import"),
        {QStringLiteral("-display"), m_display, QStringLiteral("-window"), QStringLiteral("root"),
         QStringLiteral("png:") + partial},
        environment());
    // QFile::rename() does not replace an existing file, so the old picture has to go first. The
    // same name used twice within one test keeps only the later picture.
    QFile::remove(file);
    QFile::rename(partial, file);
    QImage image(file);
    EXPECT_FALSE(image.isNull()) << "no screenshot in " << file.toStdString();
    return image;
}

CorvaneProcess::CorvaneProcess(const QString& dataFolder, const QStringList& arguments,
                               const QProcessEnvironment& extraEnvironment, const QString& program)
    : m_desktop(&DesktopSession::instance()) {
    start(dataFolder, arguments, extraEnvironment, program);
}

CorvaneProcess::CorvaneProcess(const DesktopSession& desktop, const QString& dataFolder,
                               const QStringList& arguments,
                               const QProcessEnvironment& extraEnvironment)
    : m_desktop(&desktop) {
    start(dataFolder, arguments, extraEnvironment, executable());
}

void CorvaneProcess::start(const QString& dataFolder, const QStringList& arguments,
                           const QProcessEnvironment& extraEnvironment, const QString& program) {
    // Later entries replace earlier ones: first the desktop's variables, then the data folder and
    // the private bus, then the caller's own. A caller's XDG_CONFIG_HOME therefore wins over the
    // desktop's, while the accessibility switch, set last, cannot be turned off.
    QProcessEnvironment env = m_desktop->environment();
    env.insert(QStringLiteral("CORVANE_HOME"), dataFolder);
    const QString busVariable = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
    if (!extraEnvironment.contains(busVariable)) {
        // Owned by this object and kept as long as it lives. A caller that passes an address
        // brings its own bus, which other programs can then share, and none is started here.
        m_bus = std::make_unique<PrivateBus>();
        env.insert(m_bus->environment());
    }
    env.insert(extraEnvironment);
    // The widgets go on the accessibility bus whether or not a screen reader runs.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // Read back from the finished environment, because the address can come from the private bus
    // or from the caller.
    m_busAddress = env.value(busVariable);
    m_process.setProcessEnvironment(env);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted())
        ADD_FAILURE() << "cannot start " << program.toStdString();
}

CorvaneProcess::~CorvaneProcess() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The program gets no chance to save or ask anything. This body runs before the members are
    // destroyed, so the program has ended before its private bus is stopped.
    m_process.kill();
    m_process.waitForFinished();
}

QStringList CorvaneProcess::accessibleTexts() const {
    // The leading colons pick the free function; without them the member would be looked up and
    // the call would not fit it.
    return ::accessibleTexts(m_busAddress, m_process.processId());
}

QString CorvaneProcess::waitForAccessibleText(const QString& part, int timeoutMs) const {
    QString found;
    pollUntil(
        [&] {
            // The filter keeps texts that contain the part, with case respected. value(0) gives an
            // empty string when none is left, where plain indexing would be out of range.
            const QStringList texts = accessibleTexts().filter(part);
            found = texts.value(0);
            return !found.isEmpty();
        },
        timeoutMs);
    return found;
}

QString CorvaneProcess::executable() {
    return QStringLiteral(CORVANE_EXECUTABLE);
}

QString CorvaneProcess::waitForMainWindow(int timeoutMs) const {
    const DesktopSession& desktop = *m_desktop;
    const QString pid = QString::number(m_process.processId());
    QString found;
    pollUntil(
        [&] {
            // With --all a window must match both the process id and the title. By default either
            // would do, and another window of the program or another copy of it could be taken.
            found = desktop
                        .xdotool({QStringLiteral("search"), QStringLiteral("--all"),
                                  QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid,
                                  QStringLiteral("--name"), QStringLiteral("^Corvane v")})
                        .section(u'\n', 0, 0);
            // A program that has ended stops the wait as well; the empty id then tells the caller
            // that there is no window.
            return !found.isEmpty() || m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

QString CorvaneProcess::showMainWindow() const {
    const QString window = waitForMainWindow();
    // An empty id is handed on without activation, so the caller has to check it.
    if (!window.isEmpty())
        m_desktop->activate(window);
    return window;
}

bool CorvaneProcess::waitUntilIdle(const QString& mainWindow, int timeoutMs) const {
    const DesktopSession& desktop = *m_desktop;
    return pollUntil(
        [&] {
            // The band of the tool buttons' labels: black when enabled, grey when not.
            const QRect area = desktop.geometry(mainWindow);
            const QImage shot = desktop.screenshot(QStringLiteral("idle"));
            const QRect labels =
                QRect(area.left(), area.top() + 28, area.width(), 22) & shot.rect();
            // The band covers rows 28 to 49 below the window's top, cut to the picture so that
            // pixel() stays in range. Pixels with a grey value under 62 count as dark, and more
            // than 200 of them are taken as enabled labels. A window that is gone has an empty
            // band and counts 0.
            int dark = 0;
            for (int y = labels.top(); y <= labels.bottom(); ++y)
                for (int x = labels.left(); x <= labels.right(); ++x)
                    dark += qGray(shot.pixel(x, y)) < 62;
            return dark > 200;
        },
        timeoutMs);
}

bool CorvaneProcess::waitForExit(int timeoutMs) {
    // QProcess also answers false here when it has already noticed the end, so a true result comes
    // once.
    return m_process.waitForFinished(timeoutMs);
}

QByteArray CorvaneProcess::output() {
    // Returns what has arrived since the last call and removes it, so repeated calls give
    // successive parts.
    return m_process.readAllStandardOutput();
}

QByteArray CorvaneProcess::errors() {
    return m_process.readAllStandardError();
}
