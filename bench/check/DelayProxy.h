#pragma once

#include <QThread>

#include <memory>

// A TCP proxy on 127.0.0.1 that forwards to one local port and holds every piece of data
// for a fixed delay in each direction, as a distant server would. It runs on a thread of
// its own, so blocking clients and child processes see the same delay.
class DelayProxy {
public:
    DelayProxy(int targetPort, int delayMs);
    ~DelayProxy();

    int port() const { return m_port; }

private:
    class Worker;
    QThread m_thread;
    Worker* m_worker = nullptr;
    int m_port = 0;
};
