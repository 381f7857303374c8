/*
 * Adds to the test desktop what a tray program needs around it: a private session bus, the dunst
 * notification daemon and the trayer system tray. The constructor brings them up in that order and
 * waits until each daemon responds. After that, tests ask dunst about notifications through its
 * dunstctl tool, while windows, the pointer and clicks go through the desktop's xdotool. Most
 * answers come from polling these tools, as the daemons run in processes of their own.
 */
#include "TrayDesktop.h"

#include "DesktopSession.h"
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {
// Limits a single dunstctl call and also each daemon's start; openIconMenu() divides it among its
// clicks.
constexpr int toolTimeoutMs = 10000;
// Notifications stay until closed; a left click runs the default action; the context
// menu's "dmenu" picks the line the test names in the file beside it.
const char* const dunstConfig = R"([global]
    origin = top-right
    offset = 20x40
    width = 360
    font = DejaVu Sans 10
    frame_width = 2
    frame_color = "#333333"
    mouse_left_click = do_action, close_current
    mouse_middle_click = close_current
    mouse_right_click = close_all
    dmenu = "DIR/pick"
    idle_threshold = 0
    show_indicators = no
    history_length = 50
[urgency_low]
    background = "#ffffff"
    foreground = "#000000"
    timeout = 0
[urgency_normal]
    background = "#ffffff"
    foreground = "#000000"
    timeout = 0
[urgency_critical]
    background = "#ffffff"
    foreground = "#000000"
    timeout = 0
)";

} // namespace

TrayDesktop& TrayDesktop::instance() {
    return oneUntilTheApplicationEnds<TrayDesktop>([] { return new TrayDesktop; });
}

TrayDesktop::TrayDesktop() {
    // The desktop comes first because both daemons take their environment from it, and the bus
    // comes before dunst, whose environment() call reads m_bus.
    DesktopSession::instance();
    m_bus = std::make_unique<PrivateBus>();
    startDunst();
    startTray();
}

TrayDesktop::~TrayDesktop() {
    // Both daemons are stopped in the destructor's body, while m_bus still exists, so dunst does
    // not lose its bus while running.
    stopGroup(m_tray.get());
    stopGroup(m_dunst.get());
}

QProcessEnvironment TrayDesktop::environment() const {
    return m_bus->environment();
}

void TrayDesktop::startDunst() {
    const QString config = m_dir.filePath(QStringLiteral("dunstrc"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + config.toStdString());
    // dunst gets the full path of the pick script, as the folder's name is known only at run time.
    file.write(QByteArray(dunstConfig).replace("DIR", m_dir.path().toUtf8()));
    file.close();
    QFile pick(m_dir.filePath(QStringLiteral("pick")));
    pick.open(QIODevice::WriteOnly);
    // dunst writes its menu lines to this script's input and takes the printed line as the choice.
    // With -F the label is plain text and not a pattern, and -m1 stops at the first line
    // containing it. The label is read at each run, so a test can change it without restarting
    // dunst.
    pick.write("#!/bin/sh\n"
               "# The context menu of the daemon: the first line of the label the test chose.\n"
               "exec grep -m1 -F \"$(cat \"$(dirname \"$0\")/label\")\"\n");
    pick.close();
    pick.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_dunst = std::make_unique<QProcess>();
    startInOwnSession(*m_dunst);
    QProcessEnvironment env = DesktopSession::instance().environment();
    // Laid over the desktop's variables, so the private bus's address wins where both name one.
    env.insert(environment());
    m_dunst->setProcessEnvironment(env);
    m_dunst->start(QStringLiteral("dunst"), {QStringLiteral("-config"), config});
    // Ready once it answers on the bus.
    if (!pollUntil(
            [&] { return dunstctl({QStringLiteral("is-paused")}) == QLatin1String("false"); },
            toolTimeoutMs))
        throw std::runtime_error("dunst did not start: " +
                                 m_dunst->readAllStandardError().toStdString());
}

// trayer gets the desktop's environment without the private bus, since it embeds icons through X.
// It sits at the bottom right, away from the notifications at the top right, and its width follows
// its icons.
void TrayDesktop::startTray() {
    m_tray = std::make_unique<QProcess>();
    startInOwnSession(*m_tray);
    m_tray->setProcessEnvironment(DesktopSession::instance().environment());
    m_tray->start(QStringLiteral("trayer"),
                  {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                   QStringLiteral("right"), QStringLiteral("--widthtype"),
                   QStringLiteral("request"), QStringLiteral("--heighttype"),
                   QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("32"),
                   QStringLiteral("--SetDockType"), QStringLiteral("true"),
                   QStringLiteral("--transparent"), QStringLiteral("false")});
    if (!pollUntil([&] { return !trayWindow().isEmpty(); }, toolTimeoutMs))
        throw std::runtime_error("trayer did not start: " +
                                 m_tray->readAllStandardError().toStdString());
}

// Runs one dunstctl command on the private bus and returns its output without surrounding white
// space. A call that does not end in time is killed and marks the test as failed, but the caller
// still gets whatever was printed.
QString TrayDesktop::dunstctl(const QStringList& args) const {
    QProcess tool;
    QProcessEnvironment env = DesktopSession::instance().environment();
    env.insert(environment());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("dunstctl"), args);
    if (!tool.waitForFinished(toolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        ADD_FAILURE() << "dunstctl " << args.join(u' ').toStdString() << " did not end";
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Waits for at least this many notifications. Output that is not a number counts as 0, so a count
// of 0 is met at the first check and cannot be used to wait until they are gone.
bool TrayDesktop::waitForShown(int count, int timeoutMs) const {
    return pollUntil(
        [&] {
            return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).toInt() >=
                   count;
        },
        timeoutMs);
}

void TrayDesktop::closeAll() const {
    dunstctl({QStringLiteral("close-all")});
}

// Returns one "summary|body" text for each notification dunst has put in its history, which
// happens when it closes; those still showing are not included. The configuration keeps at most
// 50.
QStringList TrayDesktop::history() const {
    const QJsonDocument doc =
        QJsonDocument::fromJson(dunstctl({QStringLiteral("history")}).toUtf8());
    QStringList notes;
    // The notifications are in the first array inside "data", and each of their fields is an
    // object with its value under its own "data". A summary of "Hi" without a body gives "Hi|",
    // and unreadable JSON gives an empty list.
    for (const QJsonValue& note :
         doc.object().value(QLatin1String("data")).toArray().at(0).toArray()) {
        const QJsonObject fields = note.toObject();
        auto text = [&](const char* name) {
            return fields.value(QLatin1String(name))
                .toObject()
                .value(QLatin1String("data"))
                .toString();
        };
        notes << text("summary") + u'|' + text("body");
    }
    return notes;
}

// The label has to be written and closed before the context command, which makes dunst run the
// pick script that reads it. Part of a line is enough: "Open" takes the first line containing it,
// even "Open folder".
void TrayDesktop::pickAction(const QString& label) const {
    QFile chosen(m_dir.filePath(QStringLiteral("label")));
    chosen.open(QIODevice::WriteOnly);
    chosen.write(label.toUtf8());
    chosen.close();
    dunstctl({QStringLiteral("context")});
}

QString TrayDesktop::notificationWindow() const {
    // xdotool prints one window id a line; the first is taken, and no match gives an empty string.
    return DesktopSession::instance()
        .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--class"), QStringLiteral("Dunst")})
        .section(u'\n', 0, 0);
}

QString TrayDesktop::trayWindow() const {
    return DesktopSession::instance()
        .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--class"), QStringLiteral("trayer")})
        .section(u'\n', 0, 0);
}

// The program's menus on the screen: windows of its own, taller than a tool tip, that are
// neither its main window nor the tray's icon.
qsizetype TrayDesktop::menusShown(qint64 processId) const {
    const DesktopSession& desktop = DesktopSession::instance();
    // With --all a window must match both the process id and the class; xdotool otherwise accepts
    // either.
    const QString ids = desktop.xdotool({QStringLiteral("search"), QStringLiteral("--all"),
                                         QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                         QString::number(processId), QStringLiteral("--class"),
                                         QStringLiteral("corvane")});
    qsizetype menus = 0;
    // Each comparison adds 0 or 1. An icon in the 32 pixel tray fails the height test, and a
    // window of exactly 80 pixels is not counted either.
    for (const QString& id : ids.split(u'\n', Qt::SkipEmptyParts))
        menus += !desktop.windowTitle(id).startsWith(QLatin1String("Corvane")) &&
                 desktop.geometry(id).height() > 80;
    return menus;
}

// Right-clicks the middle of the tray and waits for a new menu of the process. The middle is on
// the program's icon when that is the only one in the tray; with two icons of equal width it would
// fall between them.
bool TrayDesktop::openIconMenu(qint64 processId) const {
    const DesktopSession& desktop = DesktopSession::instance();
    const QString tray = trayWindow();
    if (tray.isEmpty())
        return false;
    const QRect area = desktop.geometry(tray);
    // A menu that is already open is part of this count, so only one more than before is a
    // success.
    const qsizetype before = menusShown(processId);
    // A click that comes just after the icon's last menu closed may be taken by nothing:
    // it is given again while no menu shows.
    constexpr int clicks = 4;
    for (int i = 0; i < clicks; ++i) {
        // From the screen's corner, so the pointer moves (and enters the icon) every time.
        desktop.xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        // --sync holds the click back until the pointer has arrived; button 3 is the right one.
        desktop.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                         QString::number(area.center().x()), QString::number(area.center().y()),
                         QStringLiteral("click"), QStringLiteral("3")});
        // Each of the four clicks gets 10000 / 4 = 2500 ms, so the waiting adds up to the usual
        // ten seconds.
        if (pollUntil([&] { return menusShown(processId) > before; }, toolTimeoutMs / clicks))
            return true;
    }
    // Taken before returning, while the screen still shows why no menu came.
    desktop.screenshot(QStringLiteral("no-tray-menu"));
    return false;
}
