#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <utility>

// What a task waits for: any of the signals it was told of. `co_await wakeup` suspends the
// task until one of them fires (at once when one fired since the last wait), and the task
// resumes from the event loop, never inside the signal's emission, so it may delete the
// signal's sender. The task looks afterwards at what changed; a signal says only "look".
class Wakeup {
public:
    Wakeup() {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { wake(); });
    }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    template <typename Sender, typename Signal> void on(const Sender* sender, Signal signal) {
        QObject::connect(sender, signal, &m_context, [this] { wake(); });
    }
    // Wakes the task once, after ms milliseconds.
    void after(int ms) {
        m_timer.start(std::max(0, ms));
        m_timing = true;
    }
    // True when the time set by after() has passed.
    bool timedOut() const { return m_timing && !m_timer.isActive(); }

    void wake() {
        if (!m_waiting) {
            m_pending = true;
            return;
        }
        if (m_posted)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_posted = false;
                if (auto waiting = std::exchange(m_waiting, {}))
                    waiting.resume();
            },
            Qt::QueuedConnection);
    }

    struct Awaiter {
        Wakeup& wakeup;
        bool await_ready() { return std::exchange(wakeup.m_pending, false); }
        void await_suspend(std::coroutine_handle<> waiting) { wakeup.m_waiting = waiting; }
        void await_resume() {}
    };
    Awaiter operator co_await() { return {*this}; }

private:
    QObject m_context; // every connection and posted resume ends with the wakeup
    QTimer m_timer;
    std::coroutine_handle<> m_waiting;
    bool m_timing = false;
    bool m_pending = false;
    bool m_posted = false;
};
