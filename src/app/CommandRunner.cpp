#include "CommandRunner.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>

bool CommandRunner::waiting(const QString& kind) const {
    return std::any_of(m_waiting.begin(), m_waiting.end(),
                       [&](const Waiting& w) { return w.kind == kind; });
}

bool CommandRunner::startNow(Command command) {
    if (m_running || m_ending)
        return false;
    run(std::move(command));
    return true;
}

bool CommandRunner::request(const QString& kind, Command command) {
    if (m_ending || waiting(kind))
        return false;
    if (!m_running)
        return startNow(std::move(command));
    m_waiting.push_back({kind, std::move(command)});
    return true;
}

void CommandRunner::end(Command finish) {
    if (m_ending)
        return;
    m_ending = true;
    m_waiting.clear();
    m_finish = std::move(finish);
    if (!m_running)
        runNext();
}

// A command handles its own failures (the window shows them); one that escapes anyway
// must not end the program without its final save.
QCoro::Task<> CommandRunner::run(Command command) {
    m_running = true;
    Q_EMIT busyChanged();
    try {
        co_await command();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: %s\n", e.what());
    }
    m_running = false;
    Q_EMIT busyChanged();
    // The next one starts from the event loop, not inside the end of this one.
    QTimer::singleShot(0, this, &CommandRunner::runNext);
}

void CommandRunner::runNext() {
    if (m_running)
        return;
    if (m_ending) {
        if (!m_finish)
            return;
        runFinal(std::exchange(m_finish, {}));
        return;
    }
    if (m_waiting.empty())
        return;
    Command next = std::move(m_waiting.front().command);
    m_waiting.pop_front();
    run(std::move(next));
}

QCoro::Task<> CommandRunner::runFinal(Command finish) {
    co_await run(std::move(finish));
    Q_EMIT ended();
}
