#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// A session bus of its own for a program on the test desktop (or for a test's own
// service): a dbus-daemon that starts no service on demand, so a program on it meets only
// the daemons a test put there (no keyring, no notification service of the machine), and
// the accessibility bus's launcher, through which a test reads the program's texts
// (ScreenReader.h). Started by the constructor (a test fails loudly when it cannot start),
// stopped when it goes.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address() const { return m_address; }
    // DBUS_SESSION_BUS_ADDRESS naming this bus.
    QProcessEnvironment environment() const;

private:
    void startAccessibilityLauncher();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QProcess> m_accessibility;
    QString m_address;
};

// Looks again every pollIntervalMs until done() holds or timeoutMs have passed; false
// then. For what X offers no event a test process could wait on ("a window with this
// title is mapped", a daemon's state).
bool pollUntil(const std::function<bool()>& done, int timeoutMs);
inline constexpr int pollIntervalMs = 20;

// A real X desktop for tests that drive the real program as a user does: one Xvfb server
// (1280x800, 96 dpi) with the openbox window manager per test binary, started on first
// use and stopped at exit. Keys and clicks go through xdotool (XTEST, so the program sees
// real input events); screenshots of the whole screen are saved as build artefacts in
// <build folder>/artifacts/screenshots/<Suite>.<Test>-<name>.png.
//
// Window ids are X window ids as xdotool prints them (decimal text).
class DesktopSession {
public:
    // The one desktop of this test binary; starts Xvfb and openbox on the first call
    // (a test fails loudly when they cannot start).
    static DesktopSession& instance();
    // Another desktop of the same kind (its own Xvfb, openbox and home), for a test that
    // must break its display: the one shared desktop serves the binary's other tests.
    static std::unique_ptr<DesktopSession> startAnother();
    ~DesktopSession();

    QString display() const { return m_display; }
    // The environment of a program on this desktop: DISPLAY, the xcb platform, a fixed
    // language, time zone and scale, no session bus (CorvaneProcess gives each program a
    // private one), and HOME and the XDG folders in a private folder of this desktop (so
    // no user setting of the machine leaks in).
    QProcessEnvironment environment() const;
    // Ends the X server at once (SIGKILL), as a display that goes away: every client's
    // connection breaks.
    void killDisplay();

    // Runs xdotool with the arguments on this desktop; its standard output, trimmed.
    QString xdotool(const QStringList& args) const;

    // The first visible window whose title matches the regular expression (anchored by the
    // caller: "^Confirm$"), once it is mapped; empty when none appears within timeoutMs.
    QString waitForWindow(const QString& titlePattern, int timeoutMs = 10000) const;
    // The window that has the focus once its title matches the pattern; empty when none
    // does within timeoutMs. Keys pressed for a box that has just opened wait for this:
    // a box is on the screen a moment before the window manager hands it the focus, and
    // keys pressed in between go to the window behind it.
    QString waitForFocusedWindow(const QString& titlePattern, int timeoutMs = 10000) const;
    // True once no visible window matches the pattern any more (within timeoutMs).
    bool waitForNoWindow(const QString& titlePattern, int timeoutMs = 10000) const;
    // Every visible window's title, for failure messages.
    QStringList windowTitles() const;
    QString windowTitle(const QString& windowId) const;
    QString activeWindowTitle() const;
    // True once the window that has the focus has a title matching the pattern.
    bool waitForActiveWindow(const QString& titlePattern, int timeoutMs = 10000) const;

    // Gives the window the focus (through the window manager) and waits until it has it.
    void activate(const QString& windowId) const;
    // Presses keys in xdotool's names ("alt+s", "Down", "Return", "Escape") on the window
    // that has the focus.
    void key(const QString& keys) const;
    // Types text into the window that has the focus.
    void type(const QString& text) const;
    // Clicks (count times: 2 is a double-click) at x, y inside the window.
    void click(const QString& windowId, int x, int y, int count = 1) const;

    // Where the window's contents lie on the screen (without the frame), as a screenshot
    // shows them.
    QRect geometry(const QString& windowId) const;
    // The whole screen now, also saved as <Suite>.<Test>-<name>.png under the artefacts.
    QImage screenshot(const QString& name) const;

private:
    DesktopSession();
    void startXvfb();
    void startWindowManager();

    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_windowManager;
    QString m_display;
};

// The real corvane executable of this build (or a copy of it at `program`), started on the
// test desktop with its own data folder (CORVANE_HOME; an empty one leaves the program to
// choose), its accessibility on, and the given arguments; killed at the end of the test if still
// running. Unless the extra environment names a DBUS_SESSION_BUS_ADDRESS (then that one is used),
// the program gets a PrivateBus of its own, stopped with it, so it never reaches a bus of
// the machine nor one Qt would start.
class CorvaneProcess {
public:
    explicit CorvaneProcess(const QString& dataFolder, const QStringList& arguments = {},
                            const QProcessEnvironment& extraEnvironment = {},
                            const QString& program = executable());
    // The same on another desktop (DesktopSession::startAnother).
    CorvaneProcess(const DesktopSession& desktop, const QString& dataFolder,
                   const QStringList& arguments = {},
                   const QProcessEnvironment& extraEnvironment = {});
    ~CorvaneProcess();

    // The main window once it shows (its title begins with "Corvane v": the tray's icon is
    // a window of the program too, titled with its tool tip); empty when it does not appear
    // within timeoutMs.
    QString waitForMainWindow(int timeoutMs = 15000) const;
    // The main window once it shows, given the focus; empty when it does not appear.
    QString showMainWindow() const;
    // True once the main window's tool bar is drawn enabled (its labels black), as it is
    // whenever no command runs. A key for the tool bar (Alt+X) waits for this after a
    // command: pressed while the command still ends (its mailbox session closing, the
    // keyring answering), the tool bar is off and the key is lost.
    bool waitUntilIdle(const QString& mainWindow, int timeoutMs = 15000) const;
    // True when the program ended within timeoutMs.
    bool waitForExit(int timeoutMs = 15000);
    int exitCode() const { return m_process.exitCode(); }
    // True when the program ended by a signal (a crash, or a kill).
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }
    // Sends SIGTERM, as the system does when the session ends.
    void terminate() { m_process.terminate(); }
    // Every text its windows show, as a screen reader reads them (ScreenReader.h); empty
    // until its windows are there.
    QStringList accessibleTexts() const;
    // The first of those texts that holds `part`, once one does; empty when none does within
    // timeoutMs.
    QString waitForAccessibleText(const QString& part, int timeoutMs = 10000) const;
    // What the program wrote to its standard output and error so far.
    QByteArray output();
    QByteArray errors();

    static QString executable();

private:
    void start(const QString& dataFolder, const QStringList& arguments,
               const QProcessEnvironment& extraEnvironment, const QString& program);

    const DesktopSession* m_desktop;
    std::unique_ptr<PrivateBus> m_bus; // outlives the process
    QString m_busAddress;
    QProcess m_process;
};
