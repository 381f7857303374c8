// The list's text values: those read view the list file's kept bytes, those set in the
// program own their text, and both read, compare and join like text.
#include "ListFileFixtures.h"

#include "gamelist/ListFile.h"
#include "gamelist/PasswordProtector.h"

#include <gtest/gtest.h>

namespace {

// The first entry of a version 7 file holding `e`, read from bytes that are overwritten
// and freed before it is returned.
GameEntry readBack(const GameEntry& e) {
    auto file = std::make_unique<std::string>(fixtureFile(7, {e}));
    GameList list;
    EXPECT_EQ(readListFile(*file, list).outcome, ListFileReadResult::Outcome::Complete);
    file->assign(file->size(), 'x');
    file.reset();
    EXPECT_EQ(list.entries.size(), 1u);
    return list.entries.empty() ? GameEntry() : list.entries[0];
}

// Every length, across both stored forms and the length bytes read as negative chars,
// reads back whole in the entry's own values and its allies', after the bytes handed in
// and the list read from them are gone.
TEST(ListValues, ReadValuesOutliveTheBytesAndTheListTheyCameFrom) {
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
        const GameEntry read = readBack(e);
        EXPECT_EQ(read.subject, text + "S");
        EXPECT_EQ(read.subject.size(), length);
        EXPECT_EQ(read.allies[1].subjectFilter, text + "A");
        EXPECT_EQ(read.game, "Game of /g/a.trn");
        EXPECT_EQ(read.allies[0].address, "ally1@example.org");
        // The sealed password stays as the file's bytes, viewed like the other values.
        EXPECT_EQ(read.sealedPassword, e.password);
        EXPECT_TRUE(read.password.empty());
        for (const ListValue* v :
             {&read.subject, &read.sealedPassword, &read.turnFile, &read.allies[1].subjectFilter})
            EXPECT_TRUE(v->viewsListFile());
    }
}

// A value the reading changes (a folder stored without its final slash) owns its text;
// an empty one reads as empty.
TEST(ListValues, FoldersCompletedAtTheReadOwnTheirText) {
    GameEntry e = fullEntry("/g/a.trn");
    e.clientFolder = "/games/vga";
    e.resultFolder = "";
    e.hostName = "";
    const GameEntry read = readBack(e);
    EXPECT_EQ(read.clientFolder, "/games/vga/");
    EXPECT_FALSE(read.clientFolder.viewsListFile());
    EXPECT_TRUE(read.resultFolder.empty());
    EXPECT_TRUE(read.hostName.empty());
    EXPECT_EQ(read.hostName, "");
}

// An edit gives the value text of its own: copies made before, the entry's other values
// and the kept bytes keep theirs, and a save writes the edit.
TEST(ListValues, EditsOwnTheirTextAndLeaveTheRestAsItWas) {
    GameEntry entry = readBack(fullEntry("/g/a.trn"));
    const GameEntry before = entry;

    entry.game += " (edited)";
    entry.subject = entry.subject.view().substr(4); // from its own text
    std::string typed = "typed@example.org";
    entry.replyTo = typed;
    typed[0] = 'X';
    entry.allies[0].address = before.allies[1].address;
    entry.allies[1].address.clear();

    EXPECT_EQ(entry.game, "Game of /g/a.trn (edited)");
    EXPECT_EQ(entry.subject, "turn");
    EXPECT_EQ(entry.replyTo, "typed@example.org");
    EXPECT_EQ(entry.allies[0].address, "ally2@example.org");
    EXPECT_TRUE(entry.allies[1].address.empty());
    EXPECT_FALSE(entry.game.viewsListFile());
    EXPECT_EQ(before.game, "Game of /g/a.trn");
    EXPECT_EQ(before.subject, "VGA turn");
    EXPECT_EQ(before.allies[1].address, "ally2@example.org");
    EXPECT_EQ(readBack(before).game, before.game);

    GameList list;
    list.entries = {entry};
    list.usedSlots = list.capacity = list.liveCount = 1;
    PasswordProtector passwords("", "test");
    GameList again;
    readListFile(writeListFile(list, passwords), again);
    ASSERT_EQ(again.entries.size(), 1u);
    EXPECT_EQ(again.entries[0].game, entry.game);
    EXPECT_EQ(again.entries[0].subject, "turn");
    EXPECT_EQ(again.entries[0].allies.size(), 2u);
    EXPECT_EQ(again.entries[0].allies[0].address, "ally2@example.org");
}

// Owned values are copied, not shared; a moved one is left empty.
TEST(ListValues, OwnedCopiesAreIndependent) {
    ListValue a = std::string("abc");
    ListValue b = a;
    b += "d";
    ListValue c;
    c = a;
    a = a;
    EXPECT_EQ(a, "abc");
    EXPECT_EQ(b, "abcd");
    EXPECT_EQ(c, "abc");
    const ListValue d = std::move(b);
    EXPECT_TRUE(b.empty()); // NOLINT: the state a move leaves is the point
    EXPECT_EQ(d, "abcd");
}

// Viewed and owned values compare and join alike, with any kind of text.
TEST(ListValues, CompareAndJoinLikeText) {
    GameEntry e = fullEntry("/g/a.trn");
    e.hostName = "abc";
    const ListValue viewed = readBack(e).hostName;
    const ListValue owned = "abc";
    ASSERT_TRUE(viewed.viewsListFile());
    for (const ListValue* v : {&viewed, &owned}) {
        EXPECT_TRUE(*v == "abc");
        EXPECT_TRUE(*v == std::string("abc"));
        EXPECT_TRUE(std::string_view("abc") == *v);
        EXPECT_TRUE(*v != "ab");
        EXPECT_TRUE(*v != "abcd");
        EXPECT_TRUE(*v == viewed && *v == owned);
        EXPECT_EQ("<" + *v + ">", "<abc>");
        EXPECT_EQ(*v + '/', "abc/");
        EXPECT_EQ(std::string("x") + *v, "xabc");
        const std::string asString = *v;
        EXPECT_EQ(asString, "abc");
        EXPECT_EQ(QString::fromStdString(*v), QStringLiteral("abc"));
    }
}

} // namespace
