// The list of filed messages: what it keeps, how it reads back, and that a crash in the
// middle of a write leaves a whole list.
#include "mail/FiledMessages.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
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

// A file that cannot be read is no list of filed messages: it counts as empty, says why,
// and the next write replaces it with a whole one.
TEST(FiledMessages, UnreadableFileCountsAsEmpty) {
    struct Case {
        const char* name;
        std::string bytes; // written to the file; "" makes the path a folder
    } cases[] = {
        {"not JSON", "{\"player@127.0.0.1:110\": {\"Zeta\": [\"uid-1\""},
        {"JSON of another shape", "[\"uid-1\"]"},
        {"a folder in its place", ""},
    };
    for (const Case& k : cases) {
        TempDir dir;
        const std::string path = dir.file("filed-results.json");
        if (k.bytes.empty())
            dir.mkdir("filed-results.json");
        else
            dir.write("filed-results.json", k.bytes);
        FiledMessages filed(path);
        EXPECT_NE(filed.loadFailure().find("Cannot read " + path), std::string::npos)
            << k.name << ": " << filed.loadFailure();
        EXPECT_FALSE(filed.contains(box, "Zeta", "uid-1")) << k.name;
        if (!k.bytes.empty()) {
            EXPECT_EQ(filed.remember(box, "Zeta", "uid-2"), "") << k.name;
            EXPECT_TRUE(FiledMessages(path).contains(box, "Zeta", "uid-2")) << k.name;
        }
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
