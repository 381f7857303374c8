// A desktop keyring that never answers, for the desktop tests: it owns the Secret
// Service's name on the session bus (DBUS_SESSION_BUS_ADDRESS) and takes every call made
// to it without a reply, as a keyring whose unlock prompt nobody answers. It prints
// "ready" once it owns the name, then one line "call <interface>.<member>" per call taken.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {
class SilentService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Taken: QtDBus sends no reply of its own for a handled call.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        std::printf("call %s.%s\n", qPrintable(message.interface()), qPrintable(message.member()));
        std::fflush(stdout);
        return true;
    }
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    SilentService service;
    if (!bus.isConnected() ||
        !bus.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.secrets"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.secrets: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
