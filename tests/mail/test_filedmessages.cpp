// The memory of filed messages: what it keeps, how it reads back, one file per mailbox
// (written only when that mailbox changed, read only when it is used), the move of an
// earlier version's single file, and that a crash in the middle of a write leaves a whole
// file.
#include "mail/FiledMessages.h"
#include "platform/Ascii.h"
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
const std::string other = FiledMessages::mailboxName("other", "::1", 995);

QJsonObject fileContents(const std::string& path) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(readFileBytes(path))).object();
}

// What the mailbox's file holds of it, by RST folder.
const QJsonObject foldersIn(const TempDir& dir, const std::string& mailbox) {
    return fileContents(FiledMessages::fileOf(
        dir.path(), mailbox))["mailboxes"][QString::fromStdString(mailbox)]
        .toObject();
}

struct stat entryOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

} // namespace

using Mail = FiledMessages::Mail;

TEST(FiledMessages, KeepsMailsPerMailboxAndFolderAndTellsAnIdGivenAnewApart) {
    TempDir dir;
    {
        FiledMessages filed(dir.path());
        filed.remember(box, "/games/zeta/", "uid-1", {"<one@example.org>", false});
        filed.remember(box, "/games/zeta/", "uid-2", {"<two@example.org>", true});
        filed.remember(box, "/games/omega/", "uid-1", {"<one@example.org>", false});
        filed.remember(other, "/games/zeta/", "uid-9", {"sha256:ab", false});
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("filed-results"))))
            << "written by save only";
        EXPECT_EQ(filed.save(), "");
    }
    // One private file per mailbox, named by a digest of the mailbox; a person can read it:
    // per RST folder, per id.
    EXPECT_EQ(FiledMessages::mailboxName("p", "::1", 995), "p@[::1]:995");
    const std::string file = FiledMessages::fileOf(dir.path(), box);
    EXPECT_EQ(folderPart(file), dir.file("filed-results/"));
    EXPECT_TRUE(FiledMessages::isMailboxFileName(namePart(file))) << file;
    EXPECT_NE(file, FiledMessages::fileOf(dir.path(), other));
    EXPECT_EQ(entryOf(dir.file("filed-results")).st_mode & 0777, 0700u);
    EXPECT_EQ(entryOf(file).st_mode & 0777, 0600u);
    EXPECT_EQ(foldersIn(dir, box)["/games/zeta/"]["uid-2"].toObject(),
              (QJsonObject{{"identity", "<two@example.org>"}, {"deletionAsked", true}}));
    EXPECT_EQ(fileContents(file)["version"].toInt(), 2);

    FiledMessages reread(dir.path());
    EXPECT_EQ(reread.loadFailure(), "");
    EXPECT_EQ(waitForTask(reread.readMailbox(box)), "");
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
    EXPECT_NE(reread.find(other, "/games/zeta/", "uid-9", "sha256:ab"), nullptr)
        << "read on the spot when not read before";

    // uid-2 left the server: only it goes, and a folder without ids with it.
    reread.keepOnly(box, {"uid-1", "uid-7"});
    EXPECT_EQ(reread.save(), "");
    EXPECT_EQ(FiledMessages(dir.path()).find(box, "/games/zeta/", "uid-2", "<two@example.org>"),
              nullptr);
    EXPECT_NE(FiledMessages(dir.path()).find(box, "/games/zeta/", "uid-1", "<one@example.org>"),
              nullptr);
    reread.keepOnly(box, {});
    EXPECT_EQ(reread.save(), "");
    EXPECT_EQ(foldersIn(dir, box), QJsonObject{});
    EXPECT_EQ(foldersIn(dir, other).keys(), QStringList{"/games/zeta/"});
}

// A save writes the files of the mailboxes that changed, and no other: the check of one
// mailbox costs what that mailbox holds.
TEST(FiledMessages, SaveWritesOnlyTheMailboxesThatChanged) {
    TempDir dir;
    {
        FiledMessages filed(dir.path());
        filed.remember(box, "/games/zeta/", "uid-1", {"<one@x>", false});
        filed.remember(other, "/games/zeta/", "uid-9", {"<nine@x>", false});
        ASSERT_EQ(filed.save(), "");
    }
    const std::string boxFile = FiledMessages::fileOf(dir.path(), box);
    const std::string otherFile = FiledMessages::fileOf(dir.path(), other);
    const ino_t boxBefore = entryOf(boxFile).st_ino, otherBefore = entryOf(otherFile).st_ino;

    FiledMessages filed(dir.path());
    EXPECT_NE(filed.find(other, "/games/zeta/", "uid-9", "<nine@x>"), nullptr);
    filed.remember(other, "/games/zeta/", "uid-9", {"<nine@x>", false}); // as it was
    filed.keepOnly(other, {"uid-9"});
    EXPECT_EQ(filed.save(), "");
    EXPECT_EQ(entryOf(otherFile).st_ino, otherBefore) << "nothing changed, nothing written";

    filed.remember(box, "/games/zeta/", "uid-2", {"<two@x>", true});
    EXPECT_EQ(filed.save(), "");
    EXPECT_NE(entryOf(boxFile).st_ino, boxBefore) << "written anew";
    EXPECT_EQ(entryOf(otherFile).st_ino, otherBefore);
    EXPECT_EQ(foldersIn(dir, box)["/games/zeta/"].toObject().keys(),
              (QStringList{"uid-1", "uid-2"}));
    EXPECT_EQ(filed.save(), "");
    EXPECT_EQ(QDir(QString::fromStdString(dir.file("filed-results"))).entryList(QDir::Files).size(),
              2)
        << "no temporary file left";
}

// An earlier version's single file, of the present form or the earlier one (ids per mailbox
// and game name), is moved into one file per mailbox when the memory is read, and goes once
// every one of them is written. A move cut short after some files were written is made again
// without touching those (they may be newer); a move that cannot write keeps the old file
// and its mails for the check, and the next save finishes it.
TEST(FiledMessages, MovesTheEarlierSingleFileIntoOneFilePerMailbox) {
    const std::string single =
        R"({"version": 2, "mailboxes": {"player@127.0.0.1:110": {"/games/zeta/": )"
        R"({"uid-1": {"identity": "<one@x>", "deletionAsked": true}}}, )"
        R"("other@[::1]:995": {"/games/omega/": {"uid-9": {"identity": "<nine@x>"}}}}, )"
        R"("byGame": {"player@127.0.0.1:110": {"Orion War": ["uid-5"]}}})";
    TempDir dir;
    const std::string earlier = dir.write("filed-results.json", single);
    FiledMessages filed = waitForTask(FiledMessages::read(dir.path()));
    EXPECT_EQ(filed.loadFailure(), "");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(earlier)));
    EXPECT_EQ(foldersIn(dir, box)["/games/zeta/"]["uid-1"].toObject(),
              (QJsonObject{{"identity", "<one@x>"}, {"deletionAsked", true}}));
    EXPECT_EQ(fileContents(FiledMessages::fileOf(dir.path(), box))["byGame"].toObject(),
              (QJsonObject{
                  {QString::fromStdString(box), QJsonObject{{"Orion War", QJsonArray{"uid-5"}}}}}));
    EXPECT_EQ(foldersIn(dir, other)["/games/omega/"].toObject().keys(), QStringList{"uid-9"});

    // Cut short: the old file is still there, and so is the (since changed) file of box.
    TempDir cut;
    {
        FiledMessages since(cut.path());
        since.remember(box, "/games/zeta/", "uid-2", {"<two@x>", false});
        ASSERT_EQ(since.save(), "");
    }
    cut.write("filed-results.json", single);
    FiledMessages again(cut.path());
    EXPECT_EQ(again.loadFailure(), "");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(cut.file("filed-results.json"))));
    EXPECT_EQ(foldersIn(cut, box)["/games/zeta/"].toObject().keys(), QStringList{"uid-2"});
    EXPECT_EQ(foldersIn(cut, other)["/games/omega/"].toObject().keys(), QStringList{"uid-9"});

    // No folder can be made where a file stands: nothing is lost, and the next save moves it.
    TempDir blocked;
    blocked.write("filed-results.json", single);
    blocked.write("filed-results", "in the folder's place");
    FiledMessages held(blocked.path());
    EXPECT_EQ(held.loadFailure().rfind(
                  "Cannot create the folder " + blocked.file("filed-results") + ": ", 0),
              0u)
        << held.loadFailure();
    EXPECT_TRUE(fileExists(blocked.file("filed-results.json")));
    EXPECT_NE(held.find(box, "/games/zeta/", "uid-1", "<one@x>"), nullptr) << "still known";
    ASSERT_TRUE(deleteFile(blocked.file("filed-results")));
    EXPECT_EQ(held.save(), "");
    EXPECT_FALSE(fileExists(blocked.file("filed-results.json")));
    EXPECT_EQ(foldersIn(blocked, other)["/games/omega/"].toObject().keys(), QStringList{"uid-9"});

    // An old file that is no list is told once and goes: the next write would have replaced it.
    TempDir damaged;
    damaged.write("filed-results.json", "{\"player@127.0.0.1:110\": {\"Zeta\": [\"uid-1\"");
    EXPECT_EQ(FiledMessages(damaged.path()).loadFailure(),
              "Cannot read " + damaged.file("filed-results.json") +
                  ": it is not a list of filed messages");
    EXPECT_FALSE(fileExists(damaged.file("filed-results.json")));
    EXPECT_EQ(FiledMessages(damaged.path()).loadFailure(), "");
}

// The earlier form kept ids per mailbox and game name: each game's ids move under the RST
// folder of the entry that bears the name once a check adopts them (matching any identity),
// and what no entry adopted yet stays in the mailbox's file.
TEST(FiledMessages, MovesEachGameOfTheEarlierFormUnderItsFolder) {
    TempDir dir;
    dir.write("filed-results.json",
              R"({"player@127.0.0.1:110": {"Orion War": ["uid-1", "uid-2"], "Zeta": ["uid-3"]}})");
    FiledMessages filed(dir.path());
    EXPECT_EQ(filed.loadFailure(), "");
    EXPECT_EQ(filed.find(box, "/games/orion/", "uid-1", "<a@x>"), nullptr);
    filed.adopt(box, "Orion War", "/games/orion/");
    EXPECT_NE(filed.find(box, "/games/orion/", "uid-1", "<a@x>"), nullptr);
    EXPECT_NE(filed.find(box, "/games/orion/", "uid-2", "sha256:00"), nullptr);
    filed.adopt(box, "Orion War", "/games/other/"); // adopted once
    EXPECT_EQ(filed.find(box, "/games/other/", "uid-1", "<a@x>"), nullptr);
    EXPECT_EQ(filed.save(), "");

    const QJsonObject written = fileContents(FiledMessages::fileOf(dir.path(), box));
    EXPECT_EQ(written["version"].toInt(), 2);
    EXPECT_EQ(
        written["byGame"].toObject(),
        (QJsonObject{{QString::fromStdString(box), QJsonObject{{"Zeta", QJsonArray{"uid-3"}}}}}));
    FiledMessages reread(dir.path());
    EXPECT_NE(reread.find(box, "/games/orion/", "uid-2", "<b@x>"), nullptr);
    reread.adopt(box, "Zeta", "/games/zeta/");
    EXPECT_NE(reread.find(box, "/games/zeta/", "uid-3", "<c@x>"), nullptr);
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

// What stands in a mailbox's file's place and is no list of its filed messages counts as
// empty, says why, spoils no other mailbox, and the next write replaces it with a whole
// one: damaged JSON, a folder, the file of another mailbox (moved, or a digest two names
// share), and what another user could plant, a FIFO (whose open would wait for ever), a
// link to /dev/zero (endless) or to a file of the player's, a file past the cap. Nothing is
// read through a link, nothing written to its target.
TEST(FiledMessages, WhatIsNoListCountsAsEmptyAndIsReplaced) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&, const std::string& path)> make;
        const char* why;
    } cases[] = {
        {"not JSON",
         [](const TempDir&, const std::string& p) {
             writeFileAtomically(p, "{\"version\": 2, \"mailboxes\": {\"player@127.0.0.1:110\"");
         },
         "it is not a list of filed messages"},
        {"JSON of another shape",
         [](const TempDir&, const std::string& p) { writeFileAtomically(p, "[\"uid-1\"]"); },
         "it is not a list of filed messages"},
        {"another mailbox's file",
         [](const TempDir& d, const std::string& p) {
             ::rename(FiledMessages::fileOf(d.path(), other).c_str(), p.c_str());
         },
         "it holds the filed messages of another mailbox"},
        {"a folder in its place",
         [](const TempDir&, const std::string& p) { ::mkdir(p.c_str(), 0700); },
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
         [](const TempDir&, const std::string& p) {
             writeFileAtomically(p, "{}");
             ::truncate(p.c_str(), off_t(FiledMessages::maxFileBytes) + 1);
         },
         "it is larger than 16777216 bytes"},
    };
    for (const Case& k : cases) {
        TempDir dir;
        {
            FiledMessages before(dir.path());
            before.remember(other, "/games/zeta/", "uid-1", {"<one@x>", false});
            before.remember(FiledMessages::mailboxName("third", "127.0.0.1", 110), "/games/zeta/",
                            "uid-1", {"<one@x>", false});
            ASSERT_EQ(before.save(), "") << k.name;
        }
        const std::string path = FiledMessages::fileOf(dir.path(), box);
        k.make(dir, path);
        FiledMessages filed = waitForTask(FiledMessages::read(dir.path()));
        EXPECT_EQ(filed.loadFailure(), "") << k.name;
        EXPECT_EQ(waitForTask(filed.readMailbox(box)), "Cannot read " + path + ": " + k.why)
            << k.name;
        EXPECT_EQ(filed.find(box, "/games/zeta/", "uid-1", ""), nullptr) << k.name;
        EXPECT_NE(filed.find(FiledMessages::mailboxName("third", "127.0.0.1", 110), "/games/zeta/",
                             "uid-1", "<one@x>"),
                  nullptr)
            << k.name;
        if (std::string(k.name) == "a folder in its place")
            continue;
        filed.remember(box, "/games/zeta/", "uid-2", {"<two@x>", false});
        EXPECT_EQ(filed.save(), "") << k.name;
        EXPECT_NE(FiledMessages(dir.path()).find(box, "/games/zeta/", "uid-2", "<two@x>"), nullptr)
            << k.name;
        const struct stat st = entryOf(path);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << k.name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << k.name;
        if (std::string(k.name) == "a link to a file of the player's")
            EXPECT_EQ(readFileBytes(dir.file("important.txt")), "{}");
    }
}

TEST(FiledMessages, FailedWriteSaysWhere) {
    TempDir dir;
    dir.write("plain-file", "x"); // no folder can be made inside a file
    FiledMessages filed(dir.file("plain-file"));
    filed.remember(box, "/games/zeta/", "uid-1", {"<one@x>", false});
    const std::string failure = filed.save();
    EXPECT_EQ(
        failure.rfind("Cannot create the folder " + dir.file("plain-file/filed-results") + ": ", 0),
        0u)
        << failure;
    EXPECT_NE(filed.find(box, "/games/zeta/", "uid-1", "<one@x>"), nullptr)
        << "still known for this check";

    // A folder in the file's place: the write fails naming the file, and succeeds once
    // the folder is gone.
    TempDir blocked;
    FiledMessages held(blocked.path());
    const std::string path = FiledMessages::fileOf(blocked.path(), box);
    blocked.mkdir("filed-results/" + namePart(path));
    held.remember(box, "/games/zeta/", "uid-1", {"<one@x>", false});
    EXPECT_EQ(held.save().rfind("Cannot write " + path + ": ", 0), 0u);
    ASSERT_EQ(::rmdir(path.c_str()), 0);
    EXPECT_EQ(held.save(), "") << "written once it can be";
    EXPECT_NE(FiledMessages(blocked.path()).find(box, "/games/zeta/", "uid-1", "<one@x>"), nullptr);
}

// A child process writes one id after another until it is killed with SIGKILL in the
// middle of it: the file left behind is a whole list, every id up to the last one written.
TEST(FiledMessages, SurvivesAKillInTheMiddleOfAWrite) {
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FiledMessages filed(dir.path());
        for (int i = 0;; ++i) {
            filed.remember(box, "/games/zeta/", "uid-" + std::to_string(100000 + i),
                           {"<x>", false});
            if (!filed.save().empty())
                ::_exit(1);
        }
    }
    const auto written = [&] { return foldersIn(dir, box)["/games/zeta/"].toObject().size(); };
    const bool underWay = QTest::qWaitFor([&] { return written() >= 300; }, 30000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(underWay) << "the writer wrote " << written() << " ids";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;

    FiledMessages after(dir.path());
    EXPECT_EQ(waitForTask(after.readMailbox(box)), "");
    const qsizetype count = written();
    ASSERT_GE(count, 300);
    for (int i = 0; i < count; ++i)
        ASSERT_NE(after.find(box, "/games/zeta/", "uid-" + std::to_string(100000 + i), "<x>"),
                  nullptr)
            << i;
}
