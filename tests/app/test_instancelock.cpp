#include "app/InstanceLock.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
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
    ASSERT_EQ(first.acquire(), InstanceLock::Acquired::Taken);
    InstanceLock other(dir.file("other/"));
    ASSERT_EQ(other.acquire(), InstanceLock::Acquired::Taken);
    QSignalSpy firstAsked(&first, &InstanceLock::comeForwardAsked);
    QSignalSpy otherAsked(&other, &InstanceLock::comeForwardAsked);

    for (const char* folder : {"data/", "link/"}) {
        SCOPED_TRACE(folder);
        InstanceLock later(dir.file(folder));
        EXPECT_EQ(later.acquire(), InstanceLock::Acquired::HeldHere);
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
    EXPECT_EQ(lock.acquire(), InstanceLock::Acquired::Taken);
}

// A lock file that no running copy holds is taken over, whatever it holds: nothing (a power
// cut as it was written), garbage, a process of this host long gone, the lock file of an
// older version. The one taken names this copy and is the player's only; it goes when the
// copy ends.
TEST(InstanceLock, ALockNoCopyHoldsIsTakenOver) {
    const std::string here = QSysInfo::machineHostName().toStdString();
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"garbage", std::string("\x01\xff\n\n\n\x7f", 6)},
        {"a dead process of this host", "999999\ncorvane\n" + here + "\n"},
        {"a process of this host without a host line", "1\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.mkdir("runtime");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.file("runtime")));
        const std::string lockFile = dir.write(std::string("data/") + instanceLockName, c.bytes);
        {
            InstanceLock lock(dir.file("data/"));
            EXPECT_EQ(lock.acquire(), InstanceLock::Acquired::Taken) << c.name;
            EXPECT_EQ(readFileBytes(lockFile),
                      std::to_string(::getpid()) + "\ncorvane\n" + here + "\n")
                << c.name;
            struct stat st {};
            ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
            EXPECT_EQ(InstanceLock(dir.file("data/")).acquire(), InstanceLock::Acquired::HeldHere)
                << c.name;
        }
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(lockFile))) << c.name;
    }
}

// A lock that names another host (a shared folder, a portable copy on a stick) may belong
// to a copy running there: this copy tells the host and the time and takes over only when
// the user says so.
TEST(InstanceLock, ALockOfAnotherHostIsTakenOverOnlyWhenAsked) {
    TempDir dir;
    dir.mkdir("runtime");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.file("runtime")));
    const std::string lockFile =
        dir.write(std::string("data/") + instanceLockName, "4242\ncorvane\nfarhost\n");
    const QDateTime since(QDate(2026, 12, 24), QTime(18, 30));
    const timespec t{since.toSecsSinceEpoch(), 0};
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, lockFile.c_str(), times, 0), 0);

    InstanceLock lock(dir.file("data/"));
    ASSERT_EQ(lock.acquire(), InstanceLock::Acquired::HeldElsewhere);
    EXPECT_EQ(lock.holderHost(), "farhost");
    EXPECT_EQ(lock.heldSince(), since);
    EXPECT_EQ(readFileBytes(lockFile), "4242\ncorvane\nfarhost\n") << "nothing changed yet";
    lock.takeOver();
    EXPECT_EQ(lock.acquire(), InstanceLock::Acquired::Taken);
    EXPECT_EQ(readFileBytes(lockFile), std::to_string(::getpid()) + "\ncorvane\n" +
                                           QSysInfo::machineHostName().toStdString() + "\n");
}

} // namespace
