#include "app/InstanceLock.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Copies on one data folder, also one reached through a link, meet at its lock; a copy on
// another folder runs beside them.
TEST(InstanceLock, OneHolderPerDataFolderWhichALaterCopyBringsForward) {
    TempDir dir;
    dir.mkdir("runtime");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.file("runtime")));
    ASSERT_EQ(::symlink(dir.file("data").c_str(), dir.file("link").c_str()), 0);

    InstanceLock first(dir.file("data/"));
    ASSERT_TRUE(first.acquire());
    InstanceLock other(dir.file("other/"));
    ASSERT_TRUE(other.acquire());
    QSignalSpy firstAsked(&first, &InstanceLock::comeForwardAsked);
    QSignalSpy otherAsked(&other, &InstanceLock::comeForwardAsked);

    for (const char* folder : {"data/", "link/"}) {
        SCOPED_TRACE(folder);
        InstanceLock later(dir.file(folder));
        EXPECT_FALSE(later.acquire());
        ASSERT_TRUE(waitForTask(later.reachHolder()));
        const qsizetype before = firstAsked.size();
        waitForTask(later.askHolderToComeForward());
        // The holder may have been asked while the request was still being sent.
        EXPECT_TRUE(firstAsked.size() > before || firstAsked.wait());
    }
    EXPECT_EQ(firstAsked.count(), 2);
    EXPECT_EQ(otherAsked.count(), 0);
}

// The save then fails with its own message; the lock alone must not stop the program.
TEST(InstanceLock, AFolderThatCannotHoldALockLetsTheProgramRun) {
    TempDir dir;
    dir.write("plain", "");
    InstanceLock lock(dir.file("plain/data/"));
    EXPECT_TRUE(lock.acquire());
}

} // namespace
