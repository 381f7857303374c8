// The runner of the program's commands: one at a time, requests that wait their turn once,
// and an end that waits for the running command and drops what waits.
#include "app/CommandRunner.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Recorder {
    std::vector<std::string> done;
    CommandRunner::Command step(std::string name, std::chrono::milliseconds takes = 20ms) {
        return [this, name, takes]() -> QCoro::Task<> { return run(name, takes); };
    }
    QCoro::Task<> run(std::string name, std::chrono::milliseconds takes) {
        co_await QCoro::sleepFor(takes);
        done.push_back(name);
    }
};

void waitUntilIdle(CommandRunner& runner) {
    QTRY_VERIFY_WITH_TIMEOUT(!runner.busy() && !runner.waiting(QStringLiteral("check")) &&
                                 !runner.waiting(QStringLiteral("send")),
                             5000);
}

// A request that comes while a command runs waits for it; one of a kind already waiting
// is not added again; a command started now while another runs does not start.
TEST(CommandRunner, RequestsWaitTheirTurnOnce) {
    CommandRunner runner;
    Recorder r;
    ASSERT_TRUE(runner.startNow(r.step("edit", 100ms)));
    EXPECT_FALSE(runner.startNow(r.step("scan")));
    EXPECT_TRUE(runner.request(QStringLiteral("check"), r.step("check 1")));
    EXPECT_FALSE(runner.request(QStringLiteral("check"), r.step("check 2")));
    EXPECT_TRUE(runner.request(QStringLiteral("send"), r.step("send")));
    waitUntilIdle(runner);
    EXPECT_EQ(r.done, (std::vector<std::string>{"edit", "check 1", "send"}));
    EXPECT_TRUE(runner.request(QStringLiteral("check"), r.step("check 3")));
    waitUntilIdle(runner);
    EXPECT_EQ(r.done.back(), "check 3");
}

// The end waits for the running command, drops what waits, runs the final step and then
// nothing more: a due check after Exit never logs in.
TEST(CommandRunner, EndWaitsForTheRunningCommandAndDropsTheRest) {
    CommandRunner runner;
    Recorder r;
    QSignalSpy ended(&runner, &CommandRunner::ended);
    runner.startNow(r.step("send", 100ms));
    runner.request(QStringLiteral("check"), r.step("check"));
    runner.end(r.step("save"));
    EXPECT_FALSE(runner.request(QStringLiteral("check"), r.step("late check")));
    EXPECT_FALSE(runner.startNow(r.step("late scan")));
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(r.done, (std::vector<std::string>{"send", "save"}));
    EXPECT_FALSE(runner.busy());
}

// A command that fails past its own handling does not stop the runner.
TEST(CommandRunner, AnEscapedFailureEndsOnlyItsCommand) {
    CommandRunner runner;
    Recorder r;
    runner.startNow([]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("lost");
    });
    runner.request(QStringLiteral("check"), r.step("check"));
    waitUntilIdle(runner);
    EXPECT_EQ(r.done, (std::vector<std::string>{"check"}));
}

} // namespace
