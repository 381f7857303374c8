#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <utility>
#include <vector>

// One short message for the desktop: a summary line, a body, and the actions the user may
// pick ("default" is a click on the message itself).
struct Notification {
    QString summary;
    QString body;
    std::vector<std::pair<QString, QString>> actions; // key, label
};

// How the program puts a message on the desktop. onAction gets the key of the action the
// user picked; it is never called when the message was closed or no service showed it.
class NotificationSender {
public:
    virtual ~NotificationSender() = default;
    virtual void send(const Notification& note, std::function<void(const QString&)> onAction) = 0;
};

// The freedesktop notification service on the session bus. Sending never waits for the
// service: without one (no bus, no daemon) the message is simply not shown.
class DesktopNotifications : public QObject, public NotificationSender {
    Q_OBJECT
public:
    explicit DesktopNotifications(QObject* parent = nullptr);
    void send(const Notification& note, std::function<void(const QString&)> onAction) override;

private Q_SLOTS:
    // The service's signals, connected by name as D-Bus signals are.
    void onActionInvoked(uint id, const QString& key);
    void onNotificationClosed(uint id, uint reason);

private:
    std::map<uint, std::function<void(const QString&)>> m_waiting; // by the service's id
};
