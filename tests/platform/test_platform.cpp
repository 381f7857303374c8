#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void setModified(const std::string& path, const QDateTime& local, long nanoseconds = 0) {
    // The fraction is passed apart because toSecsSinceEpoch() drops it. Access and modification
    // time get the same value.
    const timespec t{local.toSecsSinceEpoch(), nanoseconds};
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The tests run with LANG=C.UTF-8 and TZ=Europe/Berlin.
TEST(DateTime, CountsDaysSince1899WithTheTimeOfDayAsFraction) {
    const SerialDateTime value = toTDateTime(QDateTime(QDate(2001, 3, 3), QTime(14, 5, 9)));
    // Day 36953 is 2001-03-03, and 14:05:09 is 50709 seconds, about 0.587 of a day.
    EXPECT_DOUBLE_EQ(value, 36953 + (14 * 3600 + 5 * 60 + 9) / 86400.0);
}

TEST(DateTime, ConvertsBothWaysAcrossDaylightSaving) {
    // The first value is day zero. The others lie on a 23-hour and a 25-hour day: 03:30 comes only
    // 2.5 hours after midnight there, so the fraction has to follow the clock, not the time
    // elapsed.
    for (const QDateTime& t :
         {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), QDateTime(QDate(2024, 3, 31), QTime(3, 30)),
          QDateTime(QDate(2024, 10, 27), QTime(23, 59, 59, 999))})
        EXPECT_EQ(fromTDateTime(toTDateTime(t)), t) << t.toString().toStdString();
}

TEST(FileSystem, FileAgeRoundsSecondsDownToEven) {
    TempDir dir;
    const std::string file = dir.write("player1.trn", "t");
    const struct {
        QTime modified;
        QTime age;
        long nanoseconds;
    } cases[] = {
        {QTime(14, 5, 9), QTime(14, 5, 8), 0},
        {QTime(14, 5, 8), QTime(14, 5, 8), 999999999},
        {QTime(0, 0, 1), QTime(0, 0, 0), 0},
        {QTime(23, 59, 59), QTime(23, 59, 58), 500000000},
    };
    // The part below a second is dropped before rounding: 14:05:08.999999999 stays at 8, and
    // 23:59:59.5 gives 58 instead of running into the next day.
    for (const auto& c : cases) {
        const QDate day(2001, 3, 3);
        setModified(file, QDateTime(day, c.modified), c.nanoseconds);
        EXPECT_EQ(fileAge(file), toTDateTime(QDateTime(day, c.age)))
            << c.modified.toString().toStdString();
    }
    EXPECT_EQ(fileAge(dir.file("missing")), std::nullopt);
    dir.mkdir("folder");
    EXPECT_EQ(fileAge(dir.file("folder")), std::nullopt);
    EXPECT_FALSE(fileExists(dir.file("folder")));
    EXPECT_TRUE(fileExists(file));
}

TEST(FileSystem, CopyReplacesTheTargetAndLeavesAFileCopiedOntoItselfWhole) {
    TempDir dir;
    const std::string source = dir.write("a.txt", "new contents");
    const std::string target = dir.write("b.txt", "old");
    ::chmod(source.c_str(), 0640);
    EXPECT_TRUE(copyFileReplacing(source, target));
    EXPECT_EQ(readFileBytes(target), "new contents");
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // The source is its own target by the same path, by a path with a dot and through a link.
    // Comparing path strings would miss the last two, and opening the target for writing would
    // then empty the source.
    EXPECT_TRUE(copyFileReplacing(source, source));
    EXPECT_TRUE(copyFileReplacing(source, dir.file("./a.txt")));
    ASSERT_EQ(::symlink(source.c_str(), dir.file("link.txt").c_str()), 0);
    EXPECT_TRUE(copyFileReplacing(dir.file("link.txt"), source));
    EXPECT_EQ(readFileBytes(source), "new contents");

    // Failing at either end returns false, and a missing source must leave the old target as it
    // was.
    EXPECT_FALSE(copyFileReplacing(dir.file("missing"), target));
    EXPECT_FALSE(copyFileReplacing(source, dir.file("no/such/folder/c.txt")));
    EXPECT_EQ(readFileBytes(target), "new contents");
}

TEST(FileSystem, OrdinaryCopyTakesTheUmasksModeAndAnyNameTheFolderTakes) {
    TempDir dir;
    const std::string source = dir.write("private.rst", "result");
    ::chmod(source.c_str(), 0600);
    // Ordinary mode ignores the source's 0600: 0666 less the mask 027 gives 0640. The mask belongs
    // to the whole process, so it is put back before an assertion can leave the test.
    const mode_t oldMask = ::umask(027);
    // A name of the longest length leaves no room for a temporary name built from it.
    const std::string longest = dir.file(std::string(251, 'n') + ".rst");
    const bool copied = copyFileReplacing(source, longest, CopiedMode::Ordinary);
    ::umask(oldMask);
    ASSERT_TRUE(copied);
    EXPECT_EQ(readFileBytes(longest), "result");
    struct stat st {};
    ::stat(longest.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).count(), 4u); // ".", "..", both files
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A file of the data folder is written as the player's own and never through a link that
// another user planted in its place: the link is replaced, its target left as it was.
TEST(PrivateFiles, WriteMakesAnOwnerOnlyFileAndReplacesALinkWithoutFollowingIt) {
    TempDir dir;
    const std::string target = dir.write("important.txt", "keep me");
    const std::string list = dir.file("Corvane.adf");
    ASSERT_EQ(::symlink(target.c_str(), list.c_str()), 0);
    EXPECT_EQ(writeFileAtomically(list, "new list"), "");
    EXPECT_EQ(readFileBytes(target), "keep me");
    EXPECT_EQ(readFileBytes(list), "new list");
    EXPECT_EQ(modeOf(list), mode_t(0600));
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files).size(), 2)
        << "no temporary file is left";
    EXPECT_NE(writeFileAtomically(dir.file("missing/x.json"), "x"), "");

    // Bytes made while they are written: a failure while making them leaves the old file
    // and no temporary one.
    EXPECT_EQ(writeFileAtomically(list,
                                  [](const FileWriter& write) {
                                      EXPECT_TRUE(write("new "));
                                      EXPECT_TRUE(write("pieces"));
                                  }),
              "");
    EXPECT_EQ(readFileBytes(list), "new pieces");
    EXPECT_THROW(writeFileAtomically(list,
                                     [](const FileWriter& write) {
                                         write("half");
                                         throw std::runtime_error("cannot make the rest");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(readFileBytes(list), "new pieces");
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files).size(), 2)
        << "no temporary file is left";
}

// What stands where a file of the data folder belongs is read only when it is a regular
// file within the size asked; a FIFO is refused without waiting for a writer, a link to
// /dev/zero without reading it.
TEST(PrivateFiles, ReadTakesRegularFilesWithinTheirCapOnly) {
    TempDir dir;
    dir.write("small.json", "{}");
    dir.write("large.json", std::string(2048, ' '));
    ASSERT_EQ(::mkfifo(dir.file("fifo.json").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.json").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("small.json").c_str(), dir.file("link.json").c_str()), 0);
    dir.mkdir("folder.json");
    using Result = RegularFileRead::Result;
    const struct {
        const char* name;
        Result result;
        const char* failure;
    } cases[] = {
        {"small.json", Result::Read, ""},
        {"missing.json", Result::Missing, ""},
        {"large.json", Result::Unreadable, "it is larger than 1024 bytes"},
        {"fifo.json", Result::Unreadable, "it is not a regular file"},
        {"zero.json", Result::Unreadable, "it is a link"},
        {"link.json", Result::Unreadable, "it is a link"},
        {"folder.json", Result::Unreadable, "it is not a regular file"},
    };
    for (const auto& c : cases) {
        const RegularFileRead read = readRegularFile(dir.file(c.name), 1024);
        EXPECT_EQ(read.result, c.result) << c.name;
        const std::string failure =
            *c.failure ? "Cannot read " + dir.file(c.name) + ": " + c.failure : "";
        EXPECT_EQ(read.failure, failure) << c.name;
    }
    EXPECT_EQ(readRegularFile(dir.file("small.json"), 1024).bytes, "{}");
}

// The data folder is made the player's alone; one that others can write is refused, but
// for the player's own folder with the sticky bit.
TEST(PrivateFiles, DataFolderIsMadePrivateAndASharedOneIsRefused) {
    TempDir dir;
    const std::string made = dir.file("made/data");
    EXPECT_EQ(makePrivateFolder(made + "/"), "");
    EXPECT_EQ(modeOf(made), mode_t(0700));
    const std::string old = dir.file("old");
    dir.mkdir("old");
    ::chmod(old.c_str(), 0755);
    EXPECT_EQ(makePrivateFolder(old), "");
    EXPECT_EQ(modeOf(old), mode_t(0700));
    EXPECT_NE(makePrivateFolder(dir.write("file", "x")), "");

    const struct {
        mode_t mode;
        bool refused;
    } cases[] = {{0700, false}, {0755, false},  {0777, true}, {0770, true},
                 {0730, true},  {01777, false}, {0702, true}};
    for (const auto& c : cases) {
        ::chmod(old.c_str(), c.mode);
        const std::string fault = sharedFolderFault(old + "/");
        EXPECT_EQ(!fault.empty(), c.refused) << std::oct << c.mode;
        if (c.refused)
            EXPECT_NE(fault.find("the data folder " + old + ","), std::string::npos) << fault;
    }
    EXPECT_EQ(sharedFolderFault(dir.file("not/there")), "");
}

// What copies that were killed left: their working folders and files in the temporary
// folder, the temporary files of their writes in the data folder. A start removes those
// of copies that have ended and are the user's own, and nothing else.
TEST(PrivateFiles, LeftoversOfEndedCopiesAreRemoved) {
    TempDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(tmp.path()));
    const std::string mine = std::to_string(::getpid());
    tmp.write("corvane-check-999999-a1b2c3/Mail/player3.rst", "r");
    tmp.write("corvane-message-999999-x1y2z3", "mail");
    tmp.write("corvane-check-" + mine + "-running/Mail/x", "r");
    tmp.write("corvane-check-abc-def/x", "no process id");
    tmp.write("corvane-unzip-999998-other/x", "another user's");
    ASSERT_EQ(::chown(tmp.file("corvane-unzip-999998-other").c_str(), 65534, 65534), 0);
    EXPECT_EQ(temporaryTemplate("check"), tmp.path() + "corvane-check-" + mine + "-XXXXXX");
    removeStaleTemporaryEntries();
    const QStringList left =
        QDir(QString::fromStdString(tmp.path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList({"corvane-check-" + QString::fromStdString(mine) + "-running",
                                 "corvane-check-abc-def", "corvane-unzip-999998-other"}));
    qputenv("TMPDIR", oldTmp);

    TempDir data;
    for (const char* name : {"filed-results.json.a1B2c3", "Corvane.adf.0f3e2d", "notes.txt.abcdef",
                             "filed-results.json.ab", "filed-results.json"})
        data.write(name, "x");
    ASSERT_EQ(::symlink("/etc/hostname", data.file("log.rtf.abcdef").c_str()), 0);
    removeStaleWrites(data.path(), [](const std::string& name) {
        return name == "filed-results.json" || name == "Corvane.adf" || name == "log.rtf";
    });
    EXPECT_EQ(QDir(QString::fromStdString(data.path()))
                  .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"filed-results.json", "filed-results.json.ab", "log.rtf.abcdef",
                           "notes.txt.abcdef"}));
}

TEST(FileSystem, PathInFolderJoinsAFolderTypedWithOrWithoutItsSlash) {
    EXPECT_EQ(pathInFolder("/home/p/games/gamma", "player3.rst"),
              "/home/p/games/gamma/player3.rst");
    EXPECT_EQ(pathInFolder("/home/p/games/gamma/", "player3.rst"),
              "/home/p/games/gamma/player3.rst");
    // An empty folder must not add a slash, which would turn the name into a path from the root.
    EXPECT_EQ(pathInFolder("", "player3.rst"), "player3.rst");
}

// This test binary's folder in the build tree is writable and holds no list file: the data
// goes to the user's data folder, which is made only when something is written there.
TEST(FileSystem, DataFolderIsCorvaneHomeElseTheUsersNeverAWritableProgramFolder) {
    TempDir data;
    const QByteArray oldHome = qgetenv("CORVANE_HOME"), oldData = qgetenv("XDG_DATA_HOME");
    qunsetenv("CORVANE_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.file("share")));
    const std::string user =
        data.file("share/") + QCoreApplication::applicationName().toStdString() + "/";
    EXPECT_EQ(dataFolder(), user);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(user)));

    qputenv("CORVANE_HOME", QByteArray::fromStdString(data.file("home")));
    // The variable wins over the user's folder, and its value gains the closing slash it lacked.
    EXPECT_EQ(dataFolder(), data.file("home/"));

    qputenv("CORVANE_HOME", oldHome);
    qputenv("XDG_DATA_HOME", oldData);
}

} // namespace
