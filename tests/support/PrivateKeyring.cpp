/*
 * Runs a D-Bus session bus and a GNOME keyring for the test process and ends both. The folders and
 * variables come first because child processes inherit the environment, then the bus, whose
 * printed address the keyring and later clients need. The keyring's process id is asked of the bus
 * whenever the daemon is to be signalled.
 */
#include "PrivateKeyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>

#include <csignal>

void PrivateKeyring::SetUp() {
    m_home = std::make_unique<TempDir>();
    for (const char* folder : {"run", "data", "config", "cache"})
        m_home->mkdir(folder);
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(QString::fromStdString(m_home->file("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setFolder("HOME", "");
    setFolder("XDG_RUNTIME_DIR", "run");
    setFolder("XDG_DATA_HOME", "data");
    setFolder("XDG_CONFIG_HOME", "config");
    setFolder("XDG_CACHE_HOME", "cache");

    // A positive limit needs a configuration of its own: 2000 writes a reply_timeout of 2000 ms
    // after including the stock session settings. Otherwise the stock session bus is used.
    QStringList bus{"--session"};
    if (m_replyTimeOutMs > 0)
        bus = {"--config-file=" + QString::fromStdString(m_home->write("bus.conf", R"(<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <limit name="reply_timeout">)" + std::to_string(m_replyTimeOutMs) + R"(</limit>
</busconfig>
)"))};
    // With --nofork the bus stays the child that m_bus holds, so terminate() in TearDown reaches
    // it.
    m_bus.start("dbus-daemon", bus << "--nofork"
                                   << "--print-address=1");
    ASSERT_TRUE(m_bus.waitForStarted()) << "dbus-daemon cannot be started";
    // Output may arrive in pieces, so this waits for a whole line before the address is read.
    while (!m_bus.canReadLine())
        ASSERT_TRUE(m_bus.waitForReadyRead()) << "dbus-daemon printed no address";
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());

    QProcess keyring;
    keyring.start("gnome-keyring-daemon", {"--unlock", "--components=secrets"});
    keyring.write("unlock-password\n");
    // Closing the channel marks the end of the input. The process started here then finishes while
    // the daemon stays, which is why its id must come from the bus later.
    keyring.closeWriteChannel();
    ASSERT_TRUE(keyring.waitForFinished()) << "gnome-keyring-daemon did not start";
    ASSERT_EQ(keyring.exitCode(), 0) << keyring.readAllStandardError().toStdString();
}

namespace {
// The keyring daemon's process id, as the session bus knows it; 0 when none runs.
qint64 keyringDaemon() {
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus ? qint64(bus->servicePid(QStringLiteral("org.freedesktop.secrets")).value()) : 0;
}
} // namespace

void PrivateKeyring::TearDown() {
    // The daemon mostly leaves with its bus, not always: it is ended by its process id too.
    const qint64 daemon = keyringDaemon();
    m_bus.terminate();
    m_bus.waitForFinished();
    if (daemon > 0)
        ::kill(pid_t(daemon), SIGTERM);
    m_home.reset();
}

// The exit code is not looked at: a lookup that fails gives an empty text, just like a missing
// entry.
std::string PrivateKeyring::passwordOf(const std::string& account) {
    QProcess tool;
    tool.start("secret-tool",
               {"lookup", "server", "Corvane", "user", QString::fromStdString(account)});
    tool.waitForFinished();
    return tool.readAllStandardOutput().toStdString();
}

void PrivateKeyring::setFolder(const char* variable, const char* name) {
    qputenv(variable, QByteArray::fromStdString(m_home->file(name)));
}

PrivateKeyring::Hung::Hung() {
    m_pid = keyringDaemon();
    // The check matters: kill() with process id 0 would signal the test's whole process group.
    // Without a daemon m_pid stays 0 and the destructor sends nothing either.
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGSTOP);
    else
        ADD_FAILURE() << "no keyring daemon owns org.freedesktop.secrets";
}

PrivateKeyring::Hung::~Hung() {
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGCONT);
}
