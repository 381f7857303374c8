#pragma once

#include <functional>
#include <string>

// The events both mail clients raise, each assigned by whoever reports on them (the main
// window's MailReporting). An event left unassigned is not raised.
struct MailClientEvents {
    std::function<void()> onHostResolved;
    std::function<void(bool& handled)> onInvalidHost;
    std::function<void(const std::string& server)> onConnectionFailed; // "host:port"
    std::function<void()> onConnect;
    std::function<void()> onDisconnect;
    std::function<void()> onSuccess;
    std::function<void()> onFailure;
    std::function<void(bool& handled)> onAuthenticationFailed;
};

// Raises an event that carries nothing, when it is assigned.
inline void raiseEvent(const std::function<void()>& event) {
    if (event)
        event();
}
