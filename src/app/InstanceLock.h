#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;

// Keeps one running copy of the program per data folder, so two copies never write the
// list file over each other's changes. The copy that holds the lock file in the data folder
// keeps it locked (flock) and names itself in it (process, program, host); it listens on a
// private local socket, where a later copy reaches it to bring its window to the front.
// The lock of a copy that has ended is released by the system, so a lock file left behind
// (by a crash, a power cut: empty, damaged, naming a process long gone) is taken over. One
// that names another host may belong to a copy running there on a shared folder: whether
// it still runs only the user can say (takeOver).
class InstanceLock : public QObject {
    Q_OBJECT
public:
    // `folder` is the data folder (ending in "/"); it is made (0700) when missing.
    explicit InstanceLock(const std::string& folder);
    ~InstanceLock() override;

    enum class Acquired {
        Taken,         // this copy holds the data folder
        HeldHere,      // a running copy on this host holds it
        HeldElsewhere, // the lock names another host (holderHost, heldSince)
    };
    // Takes the lock unless another copy holds it. A folder that cannot hold a lock file
    // at all (read-only, say) does not stop the program: the list file's save then fails
    // with its own message.
    Acquired acquire();
    // Takes the lock that named another host, which the user said no copy holds any more.
    void takeOver();
    // The host named in a lock held elsewhere, and since when it was held.
    const std::string& holderHost() const { return m_holderHost; }
    const QDateTime& heldSince() const { return m_heldSince; }

    // Connects to the copy that holds the lock; false when it does not answer.
    QCoro::Task<bool> reachHolder();
    // Asks the copy reached to bring its window to the front.
    QCoro::Task<> askHolderToComeForward();

Q_SIGNALS:
    // A later copy asked this one, the holder, to bring its window to the front.
    void comeForwardAsked();

private:
    void listen();
    // Waits, a short while at most, until done() holds for the connection to the holder.
    QCoro::Task<> waitForHolder(std::function<bool()> done);

    // Writes this copy's name into the lock file it holds.
    void claim();

    std::string m_path;
    int m_fd = -1; // the lock file, locked while this copy holds it
    bool m_taken = false;
    std::string m_holderHost;
    QDateTime m_heldSince;
    QString m_socketPath;
    QLocalServer* m_server = nullptr;
    std::unique_ptr<QLocalSocket> m_holder;
};
