// Reading the list file from disk: in pieces, and ahead on a worker thread while the
// program starts.
#include "ListFileFixtures.h"

#include "gamelist/ListFile.h"
#include "gamelist/ListFileReadAhead.h"
#include "gamelist/PasswordProtector.h"
#include "platform/FileSystem.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

class ListFileReading : public ::testing::Test {
protected:
    TempDir dir;
    const std::string path = dir.file("Corvane.adf");

    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.file("config")));
    }
    void TearDown() override { discardListFileReadAhead(); }

    // The list's live entries as the list file stores them.
    std::string storedForm(const GameList& list) { return writeListFile(list, m_passwords); }

private:
    PasswordProtector m_passwords;
};

// Three entries of version 7, one with a value in the long string form, and the same
// entries as version 4 stores them.
std::vector<std::string> sampleFiles() {
    std::vector<GameEntry> entries;
    for (const char* trn : {"/g/a.trn", "/g/b.trn", "/g/c.trn"})
        entries.push_back(fullEntry(trn));
    entries[1].subject = std::string(300, 's');
    // A sealed password stays sealed in both reads, so both write it back alike.
    entries[2].password = "\x01"
                          "corvane-secretbox-1:" +
                          std::string(40, 'p');
    return {fixtureFile(7, entries), fixtureFile(4, entries)};
}

// Every length, across both stored forms and the length bytes read as negative chars,
// reads back whole in the entry's own values and its allies', after the bytes it was read
// from are overwritten and gone.
TEST_F(ListFileReading, ValuesOfEveryLengthOutliveTheBytesTheyWereReadFrom) {
    for (const size_t length : {size_t(1), size_t(127), size_t(128), size_t(200), size_t(255),
                                size_t(256), size_t(70000)}) {
        SCOPED_TRACE(length);
        const std::string text(length - 1, 'v');
        GameEntry e = fullEntry("/g/a.trn");
        e.subject = text + "S";
        e.allies[1].subjectFilter = text + "A";
        e.password = "\x01"
                     "corvane-secretbox-1:" +
                     text;
        auto file = std::make_unique<std::string>(fixtureFile(7, {e}));
        GameList list;
        ASSERT_EQ(readListFile(*file, list).outcome, ListFileReadResult::Outcome::Complete);
        file->assign(file->size(), 'x');
        file.reset();
        ASSERT_EQ(list.entries.size(), 1u);
        const GameEntry& read = list.entries[0];
        EXPECT_EQ(read.subject, text + "S");
        EXPECT_EQ(read.allies[1].subjectFilter, text + "A");
        EXPECT_EQ(read.game, "Game of /g/a.trn");
        EXPECT_EQ(read.allies[0].address, "ally1@example.org");
        EXPECT_EQ(read.sealedPassword, e.password);
        EXPECT_TRUE(read.password.empty());
    }
}

// Read in pieces of any size, every file, cut anywhere, reads as its bytes held whole do:
// the same outcome, failure and entries.
TEST_F(ListFileReading, PiecesReadAsTheWholeBytesDo) {
    std::vector<std::string> files;
    for (const std::string& whole : sampleFiles())
        for (size_t cut = 0; cut <= whole.size(); ++cut)
            files.push_back(whole.substr(0, cut));
    std::string wrongTag = sampleFiles()[0];
    wrongTag[wrongTag.size() / 2 + 5] = '\x01';
    files.push_back(wrongTag);
    files.push_back(fixtureHead(7, 2000000000) + sampleFiles()[0].substr(19));

    for (const std::string& file : files) {
        dir.write("Corvane.adf", file);
        GameList whole;
        const ListFileReadResult expected = readListFile(file, whole);
        const std::string expectedEntries = storedForm(whole);
        for (const size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
            SCOPED_TRACE(std::to_string(file.size()) + " bytes in pieces of " +
                         std::to_string(piece));
            const ListFileContents read = readListFileAt(path, piece);
            ASSERT_EQ(read.found, ListFileContents::Found::Read);
            EXPECT_EQ(read.read.outcome, expected.outcome);
            EXPECT_EQ(read.read.error, expected.error);
            EXPECT_EQ(read.read.version, expected.version);
            EXPECT_EQ(std::tie(read.list.usedSlots, read.list.liveCount, read.list.capacity),
                      std::tie(whole.usedSlots, whole.liveCount, whole.capacity));
            EXPECT_EQ(storedForm(read.list), expectedEntries);
        }
    }
}

// The load takes what was read ahead while the file stays as it was, and reads the file
// anew when it was replaced, changed, removed or made since the reading started.
TEST_F(ListFileReading, ReadAheadIsTakenOnlyWhileTheFileIsTheOneRead) {
    const std::string before = fixtureFile(7, {fullEntry("/g/early.trn")});
    const std::string after = fixtureFile(7, {fullEntry("/g/later.trn")});
    ASSERT_EQ(before.size(), after.size());
    const std::string beforePath = dir.write("before.adf", before);
    struct stat st {};
    ASSERT_EQ(::stat(beforePath.c_str(), &st), 0);
    const auto replaceKeepingSizeAndTime = [&] {
        const std::string next = dir.write("next.adf", after);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, next.c_str(), times, 0), 0);
        ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
    };
    const std::string longer = fixtureFile(7, {fullEntry("/g/later.trn"), fullEntry("/g/b.trn")});

    const struct {
        const char* what;
        bool listAtStart;
        std::function<void()> change;
        std::int32_t live;
        const char* firstTurnFile;
        bool readAnew;
    } cases[] = {
        {"unchanged", true, [] {}, 1, "/g/early.trn", false},
        {"replaced by a file of the same size and time", true, replaceKeepingSizeAndTime, 1,
         "/g/later.trn", true},
        {"rewritten in place", true, [&] { dir.write("Corvane.adf", longer); }, 2, "/g/later.trn",
         true},
        {"removed", true, [&] { std::remove(path.c_str()); }, 0, "", true},
        {"made where none was", false, [&] { dir.write("Corvane.adf", after); }, 1, "/g/later.trn",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(path.c_str());
        if (c.listAtStart) {
            dir.write("Corvane.adf", before);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        startReadingListFileAhead(path);
        waitForListFileReadAhead();
        c.change();

        const std::uint64_t callsBefore = fileSystemCallCount();
        GameList list;
        ScriptedMessageBoxes boxes;
        waitForTask(loadListFile(path, list, boxes));
        EXPECT_EQ(fileSystemCallCount() != callsBefore, c.readAnew);
        ASSERT_EQ(list.liveCount, c.live);
        if (c.live > 0) {
            EXPECT_EQ(list.entries[0].turnFile, c.firstTurnFile);
        }
        EXPECT_TRUE(boxes.shown.empty());
    }
}

// A read ahead is handed out once and only for its own path; a discarded one is gone.
TEST_F(ListFileReading, ReadAheadIsTakenOnceForItsOwnPath) {
    dir.write("Corvane.adf", fixtureFile(7, {fullEntry("/g/a.trn")}));
    const std::string other = dir.write("Other.adf", fixtureFile(7, {}));

    startReadingListFileAhead(path);
    EXPECT_FALSE(takeListFileReadAhead(other));
    const std::optional<ListFileContents> taken = takeListFileReadAhead(path);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->found, ListFileContents::Found::Read);
    EXPECT_EQ(taken->list.liveCount, 1);
    EXPECT_FALSE(takeListFileReadAhead(path));

    startReadingListFileAhead(path);
    discardListFileReadAhead();
    EXPECT_FALSE(takeListFileReadAhead(path));
}

} // namespace
