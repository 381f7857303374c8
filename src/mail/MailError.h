#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>

// The failure of a mail client operation; its text reaches the default error box.
class MailError : public std::runtime_error {
public:
    explicit MailError(const std::string& text) : std::runtime_error(text) {}
};

// A failure that spoils one message only (a header line over the limit, an attachment
// that cannot be saved): the connection is still in step with the server, so a check
// logs it, leaves the message on the server and goes on with the next one.
class MessageFault : public MailError {
public:
    using MailError::MailError;
};

// The user stopped the running send or check: the wait in the mail connection ended at
// once. Nothing is retried; what was not done yet stays to be done.
class MailStopped : public MailError {
public:
    MailStopped() : MailError("Stopped by the user") {}
};

// The text a failure shows; a stop is rethrown, as it is no failure to tell.
inline std::string failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const MailStopped&) {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "Unknown failure";
}

// Awaits one step of a mail dialogue (a task, already under way). A stop during it runs
// afterStop (which ends the session as the client's protocol wants; a task or a plain
// call) before the stop goes on to the caller.
template <typename T, typename AfterStop>
QCoro::Task<T> runUnlessStopped(QCoro::Task<T> step, AfterStop afterStop) {
    try {
        co_return co_await std::move(step);
    } catch (const MailStopped&) {
    }
    if constexpr (std::is_void_v<decltype(afterStop())>)
        afterStop();
    else
        co_await afterStop();
    throw MailStopped();
}
