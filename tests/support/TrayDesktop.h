#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class PrivateBus;

// The desktop's status area and notification service for tests, on the DesktopSession's X
// display: a private session bus, a real notification daemon (dunst) on it, and a real
// system tray (trayer, the XEmbed tray). Started once per test binary on first use and
// stopped at exit.
class TrayDesktop {
public:
    static TrayDesktop& instance();
    ~TrayDesktop();

    // What a program needs to reach the bus (and so the notification daemon).
    QProcessEnvironment environment() const;

    // True once count notifications are on the screen (within timeoutMs).
    bool waitForShown(int count, int timeoutMs = 20000) const;
    // Closes every notification shown; the daemon keeps them in its history.
    void closeAll() const;
    // The summaries and bodies in the daemon's history (closed ones), newest first, each
    // "summary|body".
    QStringList history() const;
    // Picks the action of the given label on the notifications shown, through the daemon's
    // context menu, as the user does.
    void pickAction(const QString& label) const;

    // The X window of the notification shown (for a click), and of the tray.
    QString notificationWindow() const;
    QString trayWindow() const;
    // Opens the menu of the tray's icon (the tray's only one) of the program with this
    // process id by a right click, as the user does; true once it shows (else the screen
    // is saved as "no-tray-menu").
    bool openIconMenu(qint64 processId) const;

private:
    TrayDesktop();
    QString dunstctl(const QStringList& args) const;
    qsizetype menusShown(qint64 processId) const;
    void startDunst();
    void startTray();

    QTemporaryDir m_dir;
    std::unique_ptr<PrivateBus> m_bus; // a bus that starts no other daemon on demand
    std::unique_ptr<QProcess> m_dunst;
    std::unique_ptr<QProcess> m_tray;
};
