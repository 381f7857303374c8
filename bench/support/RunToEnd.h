#pragma once

#include <QCoro/QCoroTask>

#include <cstdio>
#include <cstdlib>
#include <exception>

// Runs a load or a save to its end on the event loop; a failure ends the benchmark.
inline QCoro::Task<> orAbort(QCoro::Task<> step) {
    try {
        co_await std::move(step);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::abort();
    }
}

inline void finish(QCoro::Task<> step) {
    QCoro::waitFor(orAbort(std::move(step)));
}
