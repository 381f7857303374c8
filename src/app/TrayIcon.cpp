#include "TrayIcon.h"

#include "LoginStart.h"
#include "MainWindow.h"
#include "views/RowStates.h"

#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QSignalBlocker>

namespace {
const QString defaultAction = QStringLiteral("default");
const QString sendAction = QStringLiteral("send");
// The tool tip keeps the latest texts only.
constexpr int toolTipLines = 8;

QString everyText(int minutes) {
    return minutes == 0 ? QStringLiteral("&Off") : QStringLiteral("Every %1 minutes").arg(minutes);
}
} // namespace

// One result for the game "Nova" gives "1 result filed: Nova". The names are filled in last, so a
// "%1" inside a game's name is not taken for a place to fill.
QString resultsFiledText(const QStringList& games, int count) {
    return QStringLiteral("%1 %2 filed: %3")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("result") : QStringLiteral("results"))
        .arg(games.join(QStringLiteral(", ")));
}

TrayIcon::TrayIcon(MainWindow& window, NotificationSender& notifications, QObject* parent)
    : QObject(parent), m_window(window), m_notifications(notifications), m_automaticCheck(this),
      m_mailboxIdling(window, m_automaticCheck, this),
      m_icon(
          QIcon::fromTheme(QStringLiteral("corvane"), QIcon(QStringLiteral(":/icons/corvane.svg"))),
          this) {
    buildMenu();
    m_icon.setContextMenu(&m_menu);
    updateToolTip();
    connect(&m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                    m_window.showFromTray(false);
            });
    connect(&m_automaticCheck, &AutomaticCheck::due, this, &TrayIcon::onCheckDue);
    connect(&m_automaticCheck, &AutomaticCheck::changed, this, &TrayIcon::keepInTrayAsChosen);
    connect(&m_window, &MainWindow::resultsFiled, this, &TrayIcon::onResultsFiled);
    connect(&m_window, &MainWindow::questionWaiting, this, &TrayIcon::onQuestionWaiting);
    connect(&m_window, &MainWindow::commandFailed, this, &TrayIcon::onCommandFailed);
    connect(&m_mailboxIdling, &MailboxIdling::loginRefused, this, &TrayIcon::onLoginRefused);
    // A status area may come or go while the program runs.
    m_trayWatch.setInterval(trayWatchMs);
    connect(&m_trayWatch, &QTimer::timeout, this, &TrayIcon::followStatusArea);
    m_trayWatch.start();
    connect(&m_window.rowStates(), &RowStates::turnBecameReady, this, &TrayIcon::onTurnBecameReady);
    m_window.installEventFilter(this);
    keepInTrayAsChosen();
    m_icon.show();
}

// The automatic check's choices and the start at login are on the tray's menu and on the
// Check button's, the same actions in both: a desktop without a status area has them too.
void TrayIcon::buildMenu() {
    m_automaticMenu.setTitle(QStringLiteral("&Automatic check"));
    auto* group = new QActionGroup(&m_automaticMenu);
    for (int minutes : AutomaticCheck::choices) {
        QAction* choice = m_automaticMenu.addAction(
            everyText(minutes), this, [this, minutes] { m_automaticCheck.setMinutes(minutes); });
        choice->setCheckable(true);
        choice->setChecked(minutes == m_automaticCheck.minutes());
        group->addAction(choice);
    }
    QAction* loginStart = new QAction(QStringLiteral("S&tart Corvane when I log in"), this);
    loginStart->setCheckable(true);
    loginStart->setChecked(LoginStart::chosen());
    connect(loginStart, &QAction::toggled, this, [loginStart](bool start) {
        if (!LoginStart::choose(start)) {
            const QSignalBlocker quiet(loginStart);
            loginStart->setChecked(LoginStart::chosen());
        }
    });
    m_checkMenu.addMenu(&m_automaticMenu);
    m_checkMenu.addAction(loginStart);
    m_window.setCheckMenu(&m_checkMenu);

    // While a command runs (a dialog open among them) these wait for it.
    m_menu.addAction(QStringLiteral("&Check now"), &m_window, &MainWindow::requestCheck);
    m_menu.addAction(QStringLiteral("&Send now"), &m_window, &MainWindow::requestSend);
    m_menu.addMenu(&m_automaticMenu);
    m_menu.addAction(loginStart);
    m_menu.addSeparator();
    m_menu.addAction(QStringLiteral("S&how Corvane"), this,
                     [this] { m_window.showFromTray(false); });
    m_menu.addAction(QStringLiteral("&Quit"), &m_window, &MainWindow::quitFromTray);
}

// While the automatic check is on, closing the window keeps the program: in the tray when
// there is one to come back from, else minimised.
void TrayIcon::keepInTrayAsChosen() {
    using CloseBox = MainWindow::CloseBox;
    m_window.setCloseBox(!m_automaticCheck.on()                     ? CloseBox::Ends
                         : QSystemTrayIcon::isSystemTrayAvailable() ? CloseBox::HidesInTray
                                                                    : CloseBox::Minimises);
}

// The tray's own status area went away while the window was hidden there: nothing
// would bring it back, so it comes back now.
void TrayIcon::followStatusArea() {
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available == m_statusAreaSeen)
        return;
    m_statusAreaSeen = available;
    keepInTrayAsChosen();
    if (available)
        m_icon.show();
    else if (m_window.isHidden())
        m_window.showFromTray(false);
}

void TrayIcon::onCheckDue() {
    m_window.requestCheck(); // after the command running, if there is one
}

void TrayIcon::onCommandFailed(const QString& text) {
    tell({text, QString(), {{defaultAction, QStringLiteral("Show")}}},
         [this](const QString&) { m_window.showFromTray(true); });
}

void TrayIcon::onLoginRefused(const QString& text) {
    tell({text, QString(), {{defaultAction, QStringLiteral("Show")}}},
         [this](const QString&) { m_window.showFromTray(true); });
}

void TrayIcon::onResultsFiled(const QStringList& games, int count) {
    tell({resultsFiledText(games, count), QString(), {{defaultAction, QStringLiteral("Show")}}},
         [this](const QString&) { m_window.showFromTray(true); });
}

// The slot may hold no entry; then nothing is told.
void TrayIcon::onTurnBecameReady(int slot) {
    const GameEntry* entry = m_window.gameList().slot(slot);
    if (!entry)
        return;
    tell({QStringLiteral("Turn ready to send: %1").arg(QString::fromStdString(entry->game)),
          QString::fromStdString(entry->turnFile),
          {{defaultAction, QStringLiteral("Show")}, {sendAction, QStringLiteral("Send now")}}},
         [this](const QString& action) {
             // Every action other than "Send now" just shows the window.
             if (action == sendAction)
                 onSendNowPicked();
             else
                 m_window.showFromTray(false);
         });
}

void TrayIcon::onSendNowPicked() {
    m_window.requestSend(); // after the command running, if there is one
}

// Offers only to show the window: a question has to be answered there, and no new command is
// started from this note.
void TrayIcon::onQuestionWaiting() {
    tell({QStringLiteral("Corvane is waiting for your answer"),
          QStringLiteral("Open the window to answer its question."),
          {{defaultAction, QStringLiteral("Show")}}},
         [this](const QString&) { m_window.showFromTray(false); });
}

// A note with an empty body is recorded as its summary alone. With eight texts already held, a
// ninth pushes out the oldest, so the tool tip stays short. The record is made before sending and
// does not depend on what becomes of the notification.
void TrayIcon::tell(const Notification& note, std::function<void(const QString&)> onAction) {
    m_untold << (note.body.isEmpty() ? note.summary : note.summary + u' ' + note.body);
    while (m_untold.size() > toolTipLines)
        m_untold.removeFirst();
    updateToolTip();
    m_notifications.send(note, std::move(onAction));
}

void TrayIcon::updateToolTip() {
    // The program's name is the first line, followed by one line per text, oldest first.
    m_icon.setToolTip((QStringList{QStringLiteral("Corvane")} + m_untold).join(u'\n'));
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_window && event->type() == QEvent::WindowActivate && !m_untold.isEmpty()) {
        m_untold.clear(); // the user has the window, and its log, before them
        updateToolTip();
    }
    // The event is only observed: the base class's answer is passed on, so the window still
    // handles its activation.
    return QObject::eventFilter(watched, event);
}
