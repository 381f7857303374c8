#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <string>

// An event whose handler may show a box and wait for the user's answer. It answers
// whether it handled the trouble, so the operation tries again.
using AnsweredEvent = std::function<QCoro::Task<bool>()>;

// The events both mail clients raise, each assigned by whoever reports on them (the main
// window's MailReporting). An event left unassigned is not raised.
struct MailClientEvents {
    std::function<void()> onHostResolved;
    AnsweredEvent onInvalidHost;
    std::function<QCoro::Task<>(const std::string& server)> onConnectionFailed; // "host:port"
    std::function<void()> onConnect;
    std::function<void()> onDisconnect;
    std::function<void()> onSuccess;
    std::function<void()> onFailure;
    AnsweredEvent onAuthenticationFailed;
};

// Raises an event that carries nothing, when it is assigned.
inline void raiseEvent(const std::function<void()>& event) {
    if (event)
        event();
}

// Raises an answered event, when it is assigned; false when it is not.
inline QCoro::Task<bool> raiseAnswered(const AnsweredEvent& event) {
    if (!event)
        co_return false;
    co_return co_await event();
}
