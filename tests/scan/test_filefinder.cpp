/*
 * Runs the folder walk of FileFinder over small trees made on disk and checks which entries it
 * reports, in what order and with what attributes. Most tests build a SmallTree, hand its root to
 * a RecordingFinder and adjust the finder's options before run(), which drives the coroutine to
 * its end and checks that onStop came once and after the last report. The recorded reports are
 * then queried by folder and name. Folder paths carry a closing slash throughout, so a subfolder's
 * key is the root plus "sub1/".
 */
#include "scan/FileFinder.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Report {
    std::string directory;
    DirectoryEntry entry;
};

// A finder that records every report and every onStop, in one sequence.
struct RecordingFinder {
    FileFinder finder;
    std::vector<Report> reports;
    int stops = 0;
    // Number of reports when onStop last fired. No count equals -1, so a walk that never calls
    // onStop fails the comparison in run() even when it reported nothing.
    int reportsBeforeStop = -1;
    // Stop is set when an entry of this name is reported.
    std::string stopAt;

    // Both callbacks capture this, so a recorder has to stay where it was built: a copy would
    // still record into the first one. Yielding is off so that a walk runs through without giving
    // the event loop a turn.
    RecordingFinder(const std::string& root) {
        finder.root = root;
        finder.yieldToEventLoop = false;
        finder.onFileFound = [this](FileFinder& sender, const std::string& directory,
                                    DirectoryEntry rec, bool& stop) {
            EXPECT_EQ(&sender, &finder);
            EXPECT_FALSE(stop);
            // The entry is recorded before the stop test, so the entry that stops the walk is
            // itself the last report.
            reports.push_back({directory, rec});
            if (rec.name == stopAt)
                stop = true;
        };
        finder.onStop = [this](FileFinder& sender) {
            EXPECT_EQ(&sender, &finder);
            ++stops;
            reportsBeforeStop = int(reports.size());
        };
    }

    // A second call on the same recorder needs stops set back to 0 first, because exactly one
    // onStop is expected here.
    void run() {
        waitForTask(finder.run());
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(reportsBeforeStop, int(reports.size())) << "OnStop must come last";
    }

    // A set hides an entry reported twice, which is why tests also compare reports.size().
    std::set<std::string> namesIn(const std::string& directory) const {
        std::set<std::string> names;
        for (const Report& r : reports)
            if (r.directory == directory)
                names.insert(r.entry.name);
        return names;
    }

    // The pointer leads into reports and holds only until that vector is changed or cleared. It is
    // null when the folder reported no such name.
    const DirectoryEntry* find(const std::string& directory, const std::string& name) const {
        for (const Report& r : reports)
            if (r.directory == directory && r.entry.name == name)
                return &r.entry;
        return nullptr;
    }
};

// root/a.txt, root/sub1/{x.trn, deep/y}, root/sub2/z, root/.hidden/secret, root/empty/
struct SmallTree {
    // dir must be declared before root, whose initializer reads dir.path().
    TempDir dir;
    std::string root = dir.path();

    // A full walk gives 19 reports with "." and ".." counted: 7 in the root, 4 in sub1, 3 in
    // sub1/deep, 3 in sub2 and 2 in empty. Tests rely on that total, so a change to the tree
    // changes them too.
    SmallTree() {
        dir.write("a.txt", "a");
        dir.write("sub1/x.trn", "x");
        dir.write("sub1/deep/y", "y");
        dir.write("sub2/z", "z");
        dir.write(".hidden/secret", "s");
        dir.mkdir("empty");
    }
};

// The folders in the order their entries were reported; each folder's reports must form
// one unbroken block.
std::vector<std::string> folderBlocks(const std::vector<Report>& reports) {
    std::vector<std::string> blocks;
    for (const Report& r : reports) {
        if (!blocks.empty() && blocks.back() == r.directory)
            continue;
        // A folder that comes back after another one has begun is already in blocks. For reports
        // from root, sub1, root the third one fails here.
        for (const std::string& b : blocks)
            EXPECT_NE(b, r.directory) << "entries of " << b << " are split";
        blocks.push_back(r.directory);
    }
    return blocks;
}

// The folder order a depth-first walk gives when each folder's subfolders are taken in
// the order they were reported in it.
void expectedBlocks(const std::vector<Report>& reports, const std::string& folder,
                    std::vector<std::string>& out) {
    out.push_back(folder);
    // The dot test leaves out hidden folders, and also "." and "..", which would otherwise add
    // paths such as "root/./" that no report carries.
    for (const Report& r : reports)
        if (r.directory == folder && (r.entry.attributes & attributeDirectory) &&
            r.entry.name[0] != '.')
            expectedBlocks(reports, folder + r.entry.name + "/", out);
}

TEST(FileFinder, ReportsAFolderThenTheTreeOfEachSubfolderInTurn) {
    SmallTree t;
    RecordingFinder f(t.root);
    f.run();

    using Names = std::set<std::string>;
    EXPECT_EQ(f.namesIn(t.root), (Names{".", "..", "a.txt", "sub1", "sub2", ".hidden", "empty"}));
    EXPECT_EQ(f.namesIn(t.root + "sub1/"), (Names{".", "..", "x.trn", "deep"}));
    EXPECT_EQ(f.namesIn(t.root + "sub1/deep/"), (Names{".", "..", "y"}));
    EXPECT_EQ(f.namesIn(t.root + "sub2/"), (Names{".", "..", "z"}));
    EXPECT_EQ(f.namesIn(t.root + "empty/"), (Names{".", ".."}));
    EXPECT_TRUE(f.namesIn(t.root + ".hidden/").empty()) << "a dot folder is never searched";
    // Root, sub1, sub1/deep, sub2 and empty in turn; the sum catches duplicates that the name sets
    // above cannot show.
    EXPECT_EQ(f.reports.size(), 7u + 4 + 3 + 3 + 2);

    // The order in which a file system lists a folder is not fixed, so the expected order is
    // derived from the reports themselves instead of being written out.
    std::vector<std::string> expected;
    expectedBlocks(f.reports, t.root, expected);
    EXPECT_EQ(folderBlocks(f.reports), expected);

    // "." and ".." come first in every folder.
    for (size_t i = 0; i < f.reports.size(); ++i)
        if (i == 0 || f.reports[i - 1].directory != f.reports[i].directory) {
            EXPECT_EQ(f.reports[i].entry.name, ".");
            EXPECT_EQ(f.reports[i + 1].entry.name, "..");
        }

    EXPECT_EQ(f.find(t.root, "a.txt")->attributes, attributeArchive);
    EXPECT_EQ(f.find(t.root, "a.txt")->size, 1);
    EXPECT_EQ(f.find(t.root, "sub1")->attributes, attributeDirectory);
    EXPECT_EQ(f.find(t.root, ".hidden")->attributes, attributeDirectory | attributeHidden);
    // ".." counts as hidden like any name with a leading dot.
    EXPECT_EQ(f.find(t.root + "empty/", "..")->attributes, attributeDirectory | attributeHidden);
}

TEST(FileFinder, StopEndsTheWholeWalkUntilTheNextExecute) {
    struct Case {
        const char* stopAt;
        const char* lastDirectory; // relative to the root
    };
    // "." is the very first entry, so the walk ends after one report; "y" lies two folders down,
    // so the stop has to end the outer folders' listings as well.
    for (const Case c : {Case{".", ""}, Case{"y", "sub1/deep/"}}) {
        SCOPED_TRACE(c.stopAt);
        SmallTree t;
        RecordingFinder f(t.root);
        f.stopAt = c.stopAt;
        f.run();
        ASSERT_FALSE(f.reports.empty());
        EXPECT_EQ(f.reports.back().entry.name, c.stopAt);
        EXPECT_EQ(f.reports.back().directory, t.root + c.lastDirectory);
        // Only this case has a fixed count: how much is reported before "y" depends on the listing
        // order. The std::string makes this a comparison of text, not of pointers.
        if (std::string(c.stopAt) == ".") {
            EXPECT_EQ(f.reports.size(), 1u);
        }

        // The next walk starts afresh and, without a stop, reaches everything.
        f.stopAt.clear();
        f.reports.clear();
        f.stops = 0;
        f.run();
        EXPECT_EQ(f.reports.size(), 19u);
    }
}

// With mask 0, entries with the directory or hidden bit are dropped, and the folders so dropped
// are not entered either: sub1/x.trn is a plain file yet goes unreported. The archive and
// read-only bits do not exclude an entry.
TEST(FileFinder, AttributeMaskZeroReportsOnlyPlainFilesOfTheRoot) {
    SmallTree t;
    t.dir.write(".profile", "p");
    t.dir.write("readonly.txt", "r");
    ASSERT_EQ(::chmod(t.dir.file("readonly.txt").c_str(), 0444), 0);
    RecordingFinder f(t.root);
    f.finder.fileAttributes = 0;
    f.run();
    ASSERT_EQ(f.reports.size(), 2u);
    EXPECT_EQ(f.namesIn(t.root), (std::set<std::string>{"a.txt", "readonly.txt"}));
    EXPECT_EQ(f.find(t.root, "readonly.txt")->attributes, attributeArchive | attributeReadOnly);
}

TEST(FileFinder, WithoutSubFoldersOnlyTheRootIsSearched) {
    SmallTree t;
    RecordingFinder f(t.root);
    f.finder.subFolders = false;
    f.run();
    // The subfolders still appear as entries of the root; only their contents are left out.
    EXPECT_EQ(f.reports.size(), 7u);
    EXPECT_EQ(f.namesIn(t.root).size(), 7u);
}

TEST(FileFinder, MissingRootReportsNothingAndStopsOnce) {
    TempDir dir;
    RecordingFinder f(dir.file("missing/"));
    f.run();
    EXPECT_TRUE(f.reports.empty());

    // Without a handler the walk still runs to its end.
    RecordingFinder unhandled(dir.path());
    // The recorder's onStop stays in place, so run() still checks that it fired once, with 0
    // reports.
    unhandled.finder.onFileFound = nullptr;
    unhandled.run();
}

// Run as nobody by test_filefinder_unprivileged when the suite runs as root.
TEST(FileFinder, UnreadableFolderCountsAsEmpty) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not keep root out of a folder";
    SmallTree t;
    ASSERT_EQ(::chmod(t.dir.file("sub1").c_str(), 0), 0);
    RecordingFinder f(t.root);
    f.run();
    ::chmod(t.dir.file("sub1").c_str(), 0755);
    EXPECT_NE(f.find(t.root, "sub1"), nullptr);
    EXPECT_TRUE(f.namesIn(t.root + "sub1/").empty());
    EXPECT_EQ(f.namesIn(t.root + "sub2/").size(), 3u) << "the walk goes on after it";
}

TEST(FileFinder, SymbolicLinksAreReportedButNeverEntered) {
    SmallTree t;
    // Both links lead back to the root, "loop" directly and "back" from inside sub1, so a walk
    // that followed them would go round in circles.
    ASSERT_EQ(::symlink(".", t.dir.file("loop").c_str()), 0);
    ASSERT_EQ(::symlink("..", t.dir.file("sub1/back").c_str()), 0);
    RecordingFinder f(t.root);
    f.run();
    ASSERT_NE(f.find(t.root, "loop"), nullptr);
    EXPECT_EQ(f.find(t.root, "loop")->attributes & attributeDirectory, 0);
    ASSERT_NE(f.find(t.root + "sub1/", "back"), nullptr);
    EXPECT_TRUE(f.namesIn(t.root + "loop/").empty());
    EXPECT_TRUE(f.namesIn(t.root + "sub1/back/").empty());
    // The 19 entries of the tree plus the two links.
    EXPECT_EQ(f.reports.size(), 21u);
}

TEST(FileFinder, EntriesWithoutDetailsCarryTheSameKindBits) {
    SmallTree t;
    ASSERT_EQ(::symlink("sub1", t.dir.file("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(t.dir.file("pipe").c_str(), 0644), 0);
    t.dir.write(".rc", "r");
    // Keyed by full path, so an entry that only one of the two walks reports makes the maps differ
    // as well.
    auto kinds = [&](bool details) {
        RecordingFinder f(t.root);
        f.finder.entryDetails = details;
        f.run();
        std::map<std::string, int> out;
        // The read-only bit is masked out, so this test makes no claim about it for walks without
        // details.
        for (const Report& r : f.reports)
            out[r.directory + r.entry.name] = r.entry.attributes & ~attributeReadOnly;
        return out;
    };
    const std::map<std::string, int> full = kinds(true);
    EXPECT_EQ(kinds(false), full);
    EXPECT_EQ(full.at(t.root + "pipe"), attributeSystem);
    EXPECT_EQ(full.at(t.root + "link"), 0);
    EXPECT_EQ(full.at(t.root + ".rc"), attributeArchive | attributeHidden);
}

TEST(FileFinder, LastWriteTimeIsLocalTimeToTheSecond) {
    TempDir dir;
    const std::string file = dir.write("f", "f");
    // A winter and a summer time in the tests' zone.
    for (const qint64 secs : {qint64(1700000000), qint64(1720000123)}) {
        // The first element is the access time, the second the modification time. Only the latter
        // carries half a second, which the reported time must drop.
        const timespec times[2] = {{secs, 0}, {secs, 500000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        RecordingFinder f(dir.path());
        f.run();
        EXPECT_DOUBLE_EQ(f.find(dir.path(), "f")->time,
                         toTDateTime(QDateTime::fromSecsSinceEpoch(secs)));
    }
}

// A folder under /dev that is another file system's mount point and holds entries.
std::string mountPointUnderDev() {
    struct stat dev {};
    if (::stat("/dev", &dev) != 0)
        return {};
    for (const char* name : {"pts", "shm", "mqueue", "hugepages"}) {
        const std::string path = std::string("/dev/") + name;
        struct stat st {};
        // lstat keeps a symbolic link from passing as a folder; a device number other than that of
        // /dev marks the mount point.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev != dev.st_dev)
            return path + "/";
    }
    return {};
}

TEST(FileFinder, WalkStaysOnTheFileSystemOfItsRoot) {
    const std::string mountPoint = mountPointUnderDev();
    if (mountPoint.empty())
        GTEST_SKIP() << "no mount point under /dev";
    RecordingFinder f("/dev/");
    f.run();
    // Cuts the bare name out of the path: "/dev/pts/" has 9 characters, so 3 are taken from
    // position 5, giving "pts". The mount point itself is still reported as an entry of /dev.
    EXPECT_NE(f.find("/dev/", mountPoint.substr(5, mountPoint.size() - 6)), nullptr);
    for (const Report& r : f.reports)
        EXPECT_NE(r.directory.rfind(mountPoint, 0), 0u) << r.directory << r.entry.name;
}

// The walk's turn comes after its first entry, in the middle of the root's listing: the
// walk goes on from there with the same entries in the same order.
TEST(FileFinder, TheEventLoopRunsDuringTheWalkOnlyWhenAsked) {
    SmallTree t;
    std::vector<std::string> order[2];
    for (const bool yield : {true, false}) {
        SCOPED_TRACE(yield);
        RecordingFinder f(t.root);
        f.finder.yieldToEventLoop = yield;
        bool fired = false;
        bool firedDuringWalk = false;
        // This replaces the recorder's own onStop, so stops is no longer counted and the walk is
        // started directly, not through the recorder's run().
        f.finder.onStop = [&](FileFinder&) { firedDuringWalk = fired; };
        // A zero timer fires only when the event loop gets a turn, so fired is true at onStop only
        // if the walk yielded.
        QTimer::singleShot(0, [&] { fired = true; });
        QCoro::Task<> walk = f.finder.run();
        EXPECT_NE(walk.isReady(), yield) << "the walk gives the loop a turn, or runs through";
        waitForTask(std::move(walk));
        EXPECT_EQ(firedDuringWalk, yield);
        // Without yielding the timer may still be pending. It has to fire before fired, which it
        // captures by reference, goes out of scope.
        QCoreApplication::processEvents();
        EXPECT_TRUE(fired);
        for (const Report& r : f.reports)
            order[yield].push_back(r.directory + r.entry.name);
    }
    EXPECT_EQ(order[true], order[false]);
    EXPECT_EQ(order[true].size(), 19u);
}

} // namespace
