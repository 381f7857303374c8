// The list of filed messages: what it keeps, how it reads back, and that a crash in the
// middle of a write leaves a whole list.
#include "mail/FiledMessages.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QFileInfo>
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

using Mail = FiledMessages::Mail;

TEST(FiledMessages, KeepsMailsPerMailboxAndFolderAndTellsAnIdGivenAnewApart) {
    TempDir dir;
    const std::string path = dir.file("filed-results.json");
    {
        FiledMessages filed(path);
        filed.remember(box, "/games/zeta/", "uid-1", {"<one@example.org>", false});
        filed.remember(box, "/games/zeta/", "uid-2", {"<two@example.org>", true});
        filed.remember(box, "/games/omega/", "uid-1", {"<one@example.org>", false});
        filed.remember("other@[::1]:995", "/games/zeta/", "uid-9", {"sha256:ab", false});
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path))) << "written by save only";
        EXPECT_EQ(filed.save(), "");
    }
    // A person can read it: per mailbox, per RST folder, per id.
    EXPECT_EQ(FiledMessages::mailboxName("p", "::1", 995), "p@[::1]:995");
    const QJsonObject mail =
        fileContents(path)["mailboxes"][QString::fromStdString(box)]["/games/zeta/"]["uid-2"]
            .toObject();
    EXPECT_EQ(mail, (QJsonObject{{"identity", "<two@example.org>"}, {"deletionAsked", true}}));

    FiledMessages reread(path);
    EXPECT_EQ(reread.loadFailure(), "");
    const Mail* two = reread.find(box, "/games/zeta/", "uid-2", "<two@example.org>");
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(two->deletionAsked);
    EXPECT_NE(reread.find(box, "/games/omega/", "uid-1", "<one@example.org>"), nullptr);
    EXPECT_EQ(reread.find(box, "/games/omega/", "uid-2", "<two@example.org>"), nullptr)
        << "an entry files what another filed";
    EXPECT_EQ(reread.find(box, "/games/zeta/", "uid-1", "<new@example.org>"), nullptr)
        << "the server gave the id to another mail";
    EXPECT_EQ(reread.find("player@127.0.0.1:995", "/games/zeta/", "uid-1", "<one@example.org>"),
              nullptr);

    // uid-2 left the server: only it goes, and a folder without ids with it.
    reread.keepOnly(box, {"uid-1", "uid-7"});
    EXPECT_EQ(reread.save(), "");
    EXPECT_EQ(FiledMessages(path).find(box, "/games/zeta/", "uid-2", "<two@example.org>"), nullptr);
    EXPECT_NE(FiledMessages(path).find(box, "/games/zeta/", "uid-1", "<one@example.org>"), nullptr);
    reread.keepOnly(box, {});
    EXPECT_EQ(reread.save(), "");
    EXPECT_EQ(fileContents(path)["mailboxes"].toObject().keys(), QStringList{"other@[::1]:995"});
}

// The earlier form kept ids per mailbox and game name: it is read, each game's ids move under
// the RST folder of the entry that bears the name once a check adopts them (matching any
// identity), and the next save writes the present form, with what no entry adopted yet.
TEST(FiledMessages, ReadsTheEarlierFormAndMovesEachGameUnderItsFolder) {
    TempDir dir;
    const std::string path = dir.write(
        "filed-results.json",
        R"({"player@127.0.0.1:110": {"Orion War": ["uid-1", "uid-2"], "Zeta": ["uid-3"]}})");
    FiledMessages filed(path);
    EXPECT_EQ(filed.loadFailure(), "");
    EXPECT_EQ(filed.find(box, "/games/orion/", "uid-1", "<a@x>"), nullptr);
    filed.adopt(box, "Orion War", "/games/orion/");
    EXPECT_NE(filed.find(box, "/games/orion/", "uid-1", "<a@x>"), nullptr);
    EXPECT_NE(filed.find(box, "/games/orion/", "uid-2", "sha256:00"), nullptr);
    filed.adopt(box, "Orion War", "/games/other/"); // adopted once
    EXPECT_EQ(filed.find(box, "/games/other/", "uid-1", "<a@x>"), nullptr);
    EXPECT_EQ(filed.save(), "");

    const QJsonObject written = fileContents(path);
    EXPECT_EQ(written["version"].toInt(), 2);
    EXPECT_EQ(
        written["byGame"].toObject(),
        (QJsonObject{{QString::fromStdString(box), QJsonObject{{"Zeta", QJsonArray{"uid-3"}}}}}));
    FiledMessages reread(path);
    EXPECT_NE(reread.find(box, "/games/orion/", "uid-2", "<b@x>"), nullptr);
    reread.adopt(box, "Zeta", "/games/zeta/");
    EXPECT_NE(reread.find(box, "/games/zeta/", "uid-3", "<c@x>"), nullptr);

    // A file of the earlier form is written anew even when no entry adopts its ids.
    const std::string untouched =
        dir.write("untouched.json", R"({"player@127.0.0.1:110": {"Zeta": ["uid-3"]}})");
    EXPECT_EQ(FiledMessages(untouched).save(), "");
    EXPECT_EQ(fileContents(untouched)["version"].toInt(), 2);
}

TEST(FiledMessages, IdentityIsTheMessageIdElseADigestOfTheHeader) {
    EXPECT_EQ(FiledMessages::identityOf({"From: a@b", "Message-ID:  <id-1@example.org> "}),
              "<id-1@example.org>");
    EXPECT_EQ(FiledMessages::identityOf({"From: a@b", "message-id: <id-1@example.org>"}),
              "<id-1@example.org>");
    const std::string digest = FiledMessages::identityOf({"From: a@b", "Subject: one"});
    EXPECT_TRUE(digest.starts_with("sha256:")) << digest;
    EXPECT_EQ(digest.size(), 7u + 64u);
    EXPECT_EQ(FiledMessages::identityOf({"From: a@b", "Subject: one"}), digest);
    EXPECT_NE(FiledMessages::identityOf({"From: a@b", "Subject: two"}), digest);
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
        filed.adopt(box, "Zeta", "/games/zeta/");
        EXPECT_EQ(filed.find(box, "/games/zeta/", "uid-1", ""), nullptr) << k.name;
        if (std::string(k.name) == "a folder in its place")
            continue;
        filed.remember(box, "/games/zeta/", "uid-2", {"<two@x>", false});
        EXPECT_EQ(filed.save(), "") << k.name;
        EXPECT_NE(FiledMessages(path).find(box, "/games/zeta/", "uid-2", "<two@x>"), nullptr)
            << k.name;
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
    filed.remember(box, "/games/zeta/", "uid-1", {"<one@x>", false});
    EXPECT_EQ(filed.save().rfind("Cannot write " + path + ": ", 0), 0u);
    EXPECT_NE(filed.find(box, "/games/zeta/", "uid-1", "<one@x>"), nullptr)
        << "still known for this check";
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
        for (int i = 0;; ++i) {
            filed.remember(box, "/games/zeta/", "uid-" + std::to_string(100000 + i),
                           {"<x>", false});
            if (!filed.save().empty())
                ::_exit(1);
        }
    }
    const auto written = [&] {
        return fileContents(path)["mailboxes"][QString::fromStdString(box)]["/games/zeta/"]
            .toObject()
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
        ASSERT_NE(after.find(box, "/games/zeta/", "uid-" + std::to_string(100000 + i), "<x>"),
                  nullptr)
            << i;
}
