#pragma once

#include <QMutex>
#include <QThread>

#include <memory>
#include <utility>
#include <vector>

// A TCP proxy on 127.0.0.1 that forwards to one local port and holds every piece of data
// for a fixed delay in each direction, as a distant server would. It runs on a thread of
// its own, so blocking clients and child processes see the same delay.
class DelayProxy {
public:
    DelayProxy(int targetPort, int delayMs);
    ~DelayProxy();

    int port() const { return m_port; }
    // When each connection was open, in milliseconds of the monotonic clock
    // (QElapsedTimer::msecsSinceReference): from its accept to its close.
    std::vector<std::pair<qint64, qint64>> connectionSpans() const;

private:
    class Worker;
    void noteSpan(qint64 opened, qint64 closed);
    mutable QMutex m_spansLock;
    std::vector<std::pair<qint64, qint64>> m_spans;
    QThread m_thread;
    Worker* m_worker = nullptr;
    int m_port = 0;
};
