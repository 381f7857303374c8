#pragma once

#include "Wakeup.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Runs work on a thread of the pool while the awaiting task waits on the event loop, so a
// long piece of work (decoding a large mail, reading a large file) keeps the window
// answering. progress() is called on the loop's thread every progressMs meanwhile (maybe
// never, when the work ends first: a caller tells its final figures itself). The
// result of work comes back, or its exception is rethrown. work must touch nothing the
// loop changes while it runs; the task waits for its end whatever happens.
template <typename T>
QCoro::Task<T> inBackground(std::function<T()> work, std::function<void()> progress = {},
                            int progressMs = 100) {
    auto promise = std::make_shared<QPromise<void>>();
    QFutureWatcher<void> watcher;
    Wakeup wakeup;
    wakeup.on(&watcher, &QFutureWatcherBase::finished);
    watcher.setFuture(promise->future());
    std::optional<T> result;
    std::exception_ptr failure;
    promise->start();
    QThreadPool::globalInstance()->start([promise, &work, &result, &failure] {
        try {
            result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
        promise->finish();
    });
    while (!watcher.isFinished()) {
        wakeup.after(progressMs);
        co_await wakeup;
        if (progress)
            progress();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}
