#pragma once

#include <QCoro/QCoroTask>
#include <QLockFile>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;

// Keeps one running copy of the program per data folder, so two copies never write the
// list file over each other's changes. The copy that holds the lock file in the data folder
// listens on a private local socket; a later copy reaches it there to bring its window to
// the front. A lock left by a process that has died is taken over.
class InstanceLock : public QObject {
    Q_OBJECT
public:
    // `folder` is the data folder (ending in "/"); it is created when missing.
    explicit InstanceLock(const std::string& folder);
    ~InstanceLock() override;

    // Takes the lock; false only when another running copy holds it. A folder that cannot
    // hold a lock file at all (read-only, say) does not stop the program: the list file's
    // save then fails with its own message.
    bool acquire();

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

    QLockFile m_lockFile;
    QString m_socketPath;
    QLocalServer* m_server = nullptr;
    std::unique_ptr<QLocalSocket> m_holder;
};
