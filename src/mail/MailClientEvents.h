#pragma once

#include <functional>
#include <string>

// The events both mail clients raise, each assigned by whoever reports on them (the main
// window's MailReporting). An event left unassigned is not raised.
struct TMailClientEvents {
    std::function<void()> OnHostResolved;
    std::function<void(bool& handled)> OnInvalidHost;
    std::function<void(const std::string& server)> OnConnectionFailed; // "host:port"
    std::function<void()> OnConnect;
    std::function<void()> OnDisconnect;
    std::function<void()> OnSuccess;
    std::function<void()> OnFailure;
    std::function<void(bool& handled)> OnAuthenticationFailed;
};
