#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// QCoro::waitFor for tests, bringing a task's failure out to the caller. QCoro's own
// waitFor never returns when the task it waits for throws: the loop it runs is left only
// by a task that ended well.
namespace waitfortask_detail {

// How a task ended (a task's result cannot be an exception_ptr itself in QCoro).
struct Ending {
    std::exception_ptr failure;
};

inline QCoro::Task<Ending> settled(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Ending{std::current_exception()};
    }
    co_return Ending{};
}

template <typename T> QCoro::Task<Ending> settled(QCoro::Task<T> task, std::optional<T>& result) {
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        co_return Ending{std::current_exception()};
    }
    co_return Ending{};
}

} // namespace waitfortask_detail

// Runs the event loop until the task has ended; returns its result or throws its failure.
template <typename T> T waitForTask(QCoro::Task<T> task) {
    if constexpr (std::is_void_v<T>) {
        if (const auto ending = QCoro::waitFor(waitfortask_detail::settled(std::move(task)));
            ending.failure)
            std::rethrow_exception(ending.failure);
    } else {
        std::optional<T> result;
        if (const auto ending =
                QCoro::waitFor(waitfortask_detail::settled(std::move(task), result));
            ending.failure)
            std::rethrow_exception(ending.failure);
        return std::move(*result);
    }
}
