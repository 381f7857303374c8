#pragma once

#include "TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A private session bus with an unlocked GNOME keyring, both with their own home and
// runtime folders, started once for a test binary that registers it:
//     int registered = (::testing::AddGlobalTestEnvironment(new PrivateKeyring), 0);
// It sets DBUS_SESSION_BUS_ADDRESS and the XDG folders of the test process.
class PrivateKeyring : public ::testing::Environment {
public:
    // replyTimeOutMs: when set, the bus gives up on a call unanswered for that long and
    // answers it with its NoReply error itself, as D-Bus does after 25 seconds.
    explicit PrivateKeyring(int replyTimeOutMs = 0) : m_replyTimeOutMs(replyTimeOutMs) {}

    void SetUp() override;
    // Ends the keyring daemon and its session bus.
    void TearDown() override;

    // What another process (secret-tool) finds in the keyring for a Corvane account; empty
    // when there is no entry.
    static std::string passwordOf(const std::string& account);

    // While it lives, the keyring's daemon is stopped (SIGSTOP): it keeps its name on the
    // bus and is sent every call, but answers none, as a hung daemon would. It answers
    // what it was sent once it goes on.
    class Hung {
    public:
        Hung();
        ~Hung();
        Hung(const Hung&) = delete;
        Hung& operator=(const Hung&) = delete;

    private:
        qint64 m_pid = 0;
    };

private:
    void setFolder(const char* variable, const char* name);

    int m_replyTimeOutMs;
    std::unique_ptr<TempDir> m_home;
    QProcess m_bus;
};
