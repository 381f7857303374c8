// The list of filed messages: what it keeps, how it reads back, and that a crash in the
// middle of a write leaves a whole list.
#include "mail/FiledMessages.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string box = FiledMessages::mailboxName("player", "127.0.0.1", 110);

QJsonObject fileContents(const std::string& path) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(readFileBytes(path))).object();
}

} // namespace

TEST(FiledMessages, KeepsIdsPerMailboxAndGameAndDropsThoseGoneFromTheServer) {
    TempDir dir;
    const std::string path = dir.file("filed-results.json");
    {
        FiledMessages filed(path);
        EXPECT_EQ(filed.remember(box, "Zeta", "uid-1"), "");
        EXPECT_EQ(filed.remember(box, "Zeta", "uid-2"), "");
        EXPECT_EQ(filed.remember(box, "Omega", "uid-1"), "");
        EXPECT_EQ(filed.remember("other@[::1]:995", "Zeta", "uid-9"), "");
    }
    // A person can read it: one object per mailbox, one id list per game.
    EXPECT_EQ(FiledMessages::mailboxName("p", "::1", 995), "p@[::1]:995");
    EXPECT_NE(readFileBytes(path).find("\"player@127.0.0.1:110\": {\n        \"Omega\": [\n"
                                       "            \"uid-1\"\n"),
              std::string::npos)
        << readFileBytes(path);

    FiledMessages reread(path);
    EXPECT_EQ(reread.loadFailure(), "");
    EXPECT_TRUE(reread.contains(box, "Zeta", "uid-2"));
    EXPECT_TRUE(reread.contains(box, "Omega", "uid-1"));
    EXPECT_FALSE(reread.contains(box, "Omega", "uid-2")) << "a game files what another filed";
    EXPECT_FALSE(reread.contains("player@127.0.0.1:995", "Zeta", "uid-1"));

    // uid-2 left the server: only it goes, and a game without ids with it.
    EXPECT_EQ(reread.keepOnly(box, {"uid-1", "uid-7"}), "");
    EXPECT_EQ(FiledMessages(path).contains(box, "Zeta", "uid-2"), false);
    EXPECT_EQ(FiledMessages(path).contains(box, "Zeta", "uid-1"), true);
    EXPECT_EQ(reread.keepOnly(box, {}), "");
    EXPECT_EQ(fileContents(path).keys(), QStringList{"other@[::1]:995"});
}

// What stands in the file's place and is no list of filed messages counts as empty, says
// why, and the next write replaces it with a whole one: damaged JSON, a folder, and what
// another user could plant, a FIFO (whose open would wait for ever), a link to /dev/zero
// (endless) or to a file of the player's, a file past the cap. Nothing is read through a
// link, nothing written to its target.
TEST(FiledMessages, WhatIsNoListCountsAsEmptyAndIsReplaced) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&, const std::string& path)> make;
        const char* why;
    } cases[] = {
        {"not JSON",
         [](const TempDir& d, const std::string&) {
             d.write("filed-results.json", "{\"player@127.0.0.1:110\": {\"Zeta\": [\"uid-1\"");
         },
         "it is not a list of filed messages"},
        {"JSON of another shape",
         [](const TempDir& d, const std::string&) { d.write("filed-results.json", "[\"uid-1\"]"); },
         "it is not a list of filed messages"},
        {"a folder in its place",
         [](const TempDir& d, const std::string&) { d.mkdir("filed-results.json"); },
         "it is not a regular file"},
        {"a FIFO", [](const TempDir&, const std::string& p) { ::mkfifo(p.c_str(), 0600); },
         "it is not a regular file"},
        {"a link to /dev/zero",
         [](const TempDir&, const std::string& p) { ::symlink("/dev/zero", p.c_str()); },
         "it is a link"},
        {"a link to a file of the player's",
         [](const TempDir& d, const std::string& p) {
             ::symlink(d.write("important.txt", "{}").c_str(), p.c_str());
         },
         "it is a link"},
        {"a file past the cap",
         [](const TempDir& d, const std::string& p) {
             d.write("filed-results.json", "{}");
             ::truncate(p.c_str(), off_t(FiledMessages::maxFileBytes) + 1);
         },
         "it is larger than 16777216 bytes"},
    };
    for (const Case& k : cases) {
        TempDir dir;
        const std::string path = dir.file("filed-results.json");
        k.make(dir, path);
        FiledMessages filed = waitForTask(FiledMessages::read(path));
        EXPECT_EQ(filed.loadFailure(), "Cannot read " + path + ": " + k.why) << k.name;
        EXPECT_FALSE(filed.contains(box, "Zeta", "uid-1")) << k.name;
        if (std::string(k.name) == "a folder in its place")
            continue;
        EXPECT_EQ(filed.remember(box, "Zeta", "uid-2"), "") << k.name;
        EXPECT_TRUE(FiledMessages(path).contains(box, "Zeta", "uid-2")) << k.name;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << k.name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << k.name;
        if (std::string(k.name) == "a link to a file of the player's")
            EXPECT_EQ(readFileBytes(dir.file("important.txt")), "{}");
    }
}

TEST(FiledMessages, FailedWriteSaysWhere) {
    TempDir dir;
    dir.write("plain-file", "x"); // no folder can be made inside a file
    const std::string path = dir.file("plain-file/filed-results.json");
    FiledMessages filed(path);
    EXPECT_EQ(filed.remember(box, "Zeta", "uid-1").rfind("Cannot write " + path + ": ", 0), 0u);
    EXPECT_TRUE(filed.contains(box, "Zeta", "uid-1")) << "still known for this check";
}

// A child process writes one id after another until it is killed with SIGKILL in the
// middle of it: the file left behind is a whole list, every id up to the last one written.
TEST(FiledMessages, SurvivesAKillInTheMiddleOfAWrite) {
    TempDir dir;
    const std::string path = dir.file("filed-results.json");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FiledMessages filed(path);
        for (int i = 0;; ++i)
            if (!filed.remember(box, "Zeta", "uid-" + std::to_string(100000 + i)).empty())
                ::_exit(1);
    }
    const auto written = [&] {
        return fileContents(path)[QString::fromStdString(box)]
            .toObject()[QStringLiteral("Zeta")]
            .toArray()
            .size();
    };
    const bool underWay = QTest::qWaitFor([&] { return written() >= 300; }, 30000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(underWay) << "the writer wrote " << written() << " ids";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;

    FiledMessages after(path);
    EXPECT_EQ(after.loadFailure(), "");
    const qsizetype count = written();
    ASSERT_GE(count, 300);
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(after.contains(box, "Zeta", "uid-" + std::to_string(100000 + i))) << i;
}
