#pragma once

#include "AutomaticCheck.h"
#include "DesktopNotifications.h"
#include "MailboxIdling.h"

#include <QMenu>
#include <QObject>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

class QAction;
class MainWindow;

// The program's icon in the desktop's status area and its menu: Check now, Send now, the
// automatic check (off, every 5, 15, 30 or 60 minutes), the start at login, Show Corvane
// and Quit; the automatic check and the start at login are on the Check button's menu too. It runs
// the automatic check and tells the desktop what a check filed, which turn became ready to send and
// when a command waits for an answer; its tool tip keeps these texts as well, until the window is
// next active, so nothing is lost without a notification service.
//
// The icon shows whenever the desktop has a status area, so that the automatic check can
// be turned on; while it is off, closing the window still ends the program.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(MainWindow& window, NotificationSender& notifications, QObject* parent = nullptr);

    QMenu& menu() { return m_menu; }
    QString toolTip() const { return m_icon.toolTip(); }
    AutomaticCheck& automaticCheck() { return m_automaticCheck; }
    MailboxIdling& mailboxIdling() { return m_mailboxIdling; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    void keepInTrayAsChosen();
    void onCheckDue();
    void onResultsFiled(const QStringList& games, int count);
    void onTurnBecameReady(int slot);
    void onQuestionWaiting();
    void onCommandFailed(const QString& text);
    void onLoginRefused(const QString& text);
    void onSendNowPicked();
    void followStatusArea();
    // Shows the note on the desktop and adds its text to the tool tip.
    void tell(const Notification& note, std::function<void(const QString&)> onAction);
    void updateToolTip();
    static constexpr int trayWatchMs = 2000;

    MainWindow& m_window;
    NotificationSender& m_notifications;
    AutomaticCheck m_automaticCheck;
    MailboxIdling m_mailboxIdling; // the automatic check's wait on IMAP mailboxes
    QMenu m_automaticMenu;         // the automatic check's choices
    QMenu m_checkMenu;             // the Check button's
    QMenu m_menu;
    QSystemTrayIcon m_icon;
    QStringList m_untold; // texts told since the window was last active
    QTimer m_trayWatch;
    bool m_statusAreaSeen = QSystemTrayIcon::isSystemTrayAvailable();
};

// The text of the notification after a check that filed results.
QString resultsFiledText(const QStringList& games, int count);
