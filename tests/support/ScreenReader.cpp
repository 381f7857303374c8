/*
 * Collects the texts a running program offers to assistive tools, read over D-Bus as a screen
 * reader would. The session bus gives the address of the separate accessibility bus; there the
 * program's connection is found by process id and its object tree is walked from the root. A
 * failed call yields an empty list, which is taken as nothing there, so a program that cannot be
 * reached gives no texts instead of an error.
 */
#include "ScreenReader.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QSet>
#include <QUuid>

#include <utility>
#include <vector>

namespace {

// The limit holds for one call, not for the whole walk, which makes several calls per object.
constexpr int callTimeoutMs = 5000;
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

// A connection of its own to the bus at the address, closed when it goes.
class BusConnection {
public:
    // Qt keeps connections in a process-wide table by name, so a fresh UUID keeps two of these,
    // open at once, apart.
    explicit BusConnection(const QString& address)
        : m_name(QUuid::createUuid().toString()),
          m_connection(QDBusConnection::connectToBus(address, m_name)) {}
    ~BusConnection() { QDBusConnection::disconnectFromBus(m_name); }
    // A copy would close the shared connection under the other's feet when it goes.
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    QList<QVariant> call(const QString& service, const QString& path, const QString& interface,
                         const QString& method, const QList<QVariant>& arguments = {}) const {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // Blocks without running the event loop, so the calling thread does nothing else until the
        // reply or the time limit.
        const QDBusMessage reply = m_connection.call(message, QDBus::Block, callTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments() : QList<QVariant>();
    }
    QVariant property(const QString& service, const QString& path, const QString& interface,
                      const QString& name) const {
        const QList<QVariant> reply =
            call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {interface, name});
        // Get wraps its value in a D-Bus variant, which is taken off here.
        return reply.isEmpty() ? QVariant() : reply[0].value<QDBusVariant>().variant();
    }
    QDBusConnection& connection() { return m_connection; }

private:
    // Must stay declared before m_connection, whose initializer uses it.
    QString m_name;
    QDBusConnection m_connection;
};

using Object = std::pair<QString, QString>; // service, path

std::vector<Object> childrenOf(const BusConnection& bus, const Object& object) {
    const QList<QVariant> reply =
        bus.call(object.first, object.second, accessibleInterface, QStringLiteral("GetChildren"));
    std::vector<Object> children;
    if (reply.isEmpty())
        return children;
    // An array of (service, path) structures, unpacked by hand. It is const because QDBusArgument
    // picks its reading functions by that; the non-const ones are for writing.
    const QDBusArgument list = reply[0].value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString service;
        QDBusObjectPath path;
        list.beginStructure();
        list >> service >> path;
        list.endStructure();
        children.emplace_back(service, path.path());
    }
    list.endArray();
    return children;
}

QStringList textsOf(const BusConnection& bus, const Object& object) {
    QStringList texts;
    const QString name =
        bus.property(object.first, object.second, accessibleInterface, QStringLiteral("Name"))
            .toString();
    if (!name.isEmpty())
        texts << name;
    const QList<QVariant> interfaces =
        bus.call(object.first, object.second, accessibleInterface, QStringLiteral("GetInterfaces"));
    // Text is asked only of objects that list the interface.
    if (!interfaces.isEmpty() &&
        interfaces[0].toStringList().contains(QStringLiteral("org.a11y.atspi.Text"))) {
        // From offset 0 to -1, the end of the text. A text equal to the name is dropped: a label
        // "OK" whose text is "OK" too gives one entry.
        const QList<QVariant> text =
            bus.call(object.first, object.second, QStringLiteral("org.a11y.atspi.Text"),
                     QStringLiteral("GetText"), {0, -1});
        if (!text.isEmpty() && !text[0].toString().isEmpty() && text[0].toString() != name)
            texts << text[0].toString();
    }
    return texts;
}

// The program's own connection to the accessibility bus, found by its process id.
QString connectionOf(BusConnection& bus, qint64 pid) {
    QDBusConnectionInterface* daemon = bus.connection().interface();
    if (!daemon)
        return {};
    const QStringList names = daemon->registeredServiceNames().value();
    for (const QString& name : names)
        if (name.startsWith(u':') && qint64(daemon->servicePid(name).value()) == pid)
            return name;
    return {};
}

} // namespace

QStringList accessibleTexts(const QString& busAddress, qint64 pid) {
    const BusConnection session(busAddress);
    const QList<QVariant> address =
        session.call(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                     QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    if (address.isEmpty())
        return {};
    BusConnection accessibility(address[0].toString());
    const QString program = connectionOf(accessibility, pid);
    if (program.isEmpty())
        return {};
    QStringList texts;
    QSet<QString> seen;
    std::vector<Object> pending{{program, QStringLiteral("/org/a11y/atspi/accessible/root")}};
    while (!pending.empty()) {
        const Object object = pending.back();
        pending.pop_back();
        // An object reachable twice is read once, and a loop in the tree cannot keep the walk
        // going.
        if (seen.contains(object.second))
            continue;
        seen.insert(object.second);
        texts << textsOf(accessibility, object);
        const std::vector<Object> children = childrenOf(accessibility, object);
        // Pushed in reverse so that the first child is popped first. With children A and B under
        // the root and A1 under A, the order is root, A, A1, B.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return texts;
}
