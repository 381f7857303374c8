/*
 * Sends each message as an asynchronous D-Bus call and, once the service replies with an id, keeps
 * the callback in m_waiting under it. The service's two signals use that id to find the entry and
 * remove it, so a callback runs at most once.
 */
#include "DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// A message stays until the service's own time-out ends it.
constexpr int serviceTimeout = -1;
} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotifications::send(const Notification& note,
                                std::function<void(const QString&)> onAction) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QStringList actions;
    // The service expects one flat list of keys and labels in turn: an action "default" labelled
    // "Open" becomes the two items "default", "Open".
    for (const auto& [key, label] : note.actions)
        actions << key << label;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The order and types must match the Notify signature, hence the explicit uint; its zero means
    // that no earlier message is replaced.
    call << QStringLiteral("Corvane") << uint(0) << QStringLiteral("corvane") << note.summary
         << note.body << actions
         << QVariantMap{{QStringLiteral("desktop-entry"),
                         QStringLiteral("io.github.corvane.Corvane")}}
         << serviceTimeout;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, onAction = std::move(onAction)](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                // An error reply has no id to wait for, so its callback is dropped.
                if (reply.isValid() && onAction)
                    m_waiting[reply.value()] = onAction;
                finished->deleteLater();
            });
}

// The signal also comes for other programs' messages; an id not in the map is ignored.
void DesktopNotifications::onActionInvoked(uint id, const QString& key) {
    const auto found = m_waiting.find(id);
    if (found == m_waiting.end())
        return;
    // Copied out before the erase, which destroys the stored function; the entry is gone before
    // the callback runs, so the callback may itself send another message.
    const auto onAction = found->second;
    m_waiting.erase(found);
    onAction(key);
}

// Erasing an id that is not there does nothing, as when an action was picked before the message
// closed.
void DesktopNotifications::onNotificationClosed(uint id, uint) {
    m_waiting.erase(id);
}
