#include "ListFileFixtures.h"

#include "gamelist/GameList.h"
#include "gamelist/Keyring.h"
#include "gamelist/ListFile.h"
#include "gamelist/PasswordProtector.h"
#include "support/PrivateKeyring.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

class KeyringTest : public ::testing::Test {
protected:
    TempDir dir;
    const std::string path = dir.file("Corvane.adf");

    static TTRNData game(const std::string& trn, const std::string& user) {
        TTRNData e = fullEntry(trn);
        e.POP3 = "pop.example.org";
        e.POP3ID = user;
        return e;
    }

    TGameList reloaded() {
        TGameList list;
        ScriptedMessageBoxes boxes;
        LoadListFile(path, list, boxes);
        return list;
    }
};

TEST_F(KeyringTest, TypedPasswordGoesToTheKeyringAndTheFileHoldsTheReference) {
    ASSERT_TRUE(Keyring::available());
    EXPECT_EQ(passwordStoreName(), "POP3 passwords are kept in the desktop's keyring");
    TGameList list;
    list.AppendEntry("/g/a.trn");
    list.TRNData[0] = game("/g/a.trn", "player");
    list.TRNData[0].Psswrd = "typed pa55";
    list.keepNewEntry();
    SaveListFile(path, list);

    const std::string saved = readFileBytes(path);
    const std::string account = "POP3 player@pop.example.org";
    EXPECT_EQ(saved.find("typed pa55"), std::string::npos);
    EXPECT_NE(saved.find(Keyring::reference(account)), std::string::npos);
    EXPECT_EQ(PrivateKeyring::passwordOf(account), "typed pa55");

    TGameList loaded = reloaded();
    EXPECT_EQ(loaded.TRNData[0].Psswrd, "");
    EXPECT_EQ(openPassword(loaded.TRNData[0]), "typed pa55");
}

// Passwords of older files, in clear or sealed with the key file, move at the next save.
TEST_F(KeyringTest, OlderPasswordsMoveToTheKeyring) {
    struct Case {
        const char* name;
        int version;
        std::string stored;
    };
    for (const Case& c : {Case{"clear", 4, "clear pa55"},
                          Case{"key file", 7, PasswordProtector().protect("sealed pa55")}}) {
        SCOPED_TRACE(c.name);
        TTRNData old = game("/g/old.trn", c.name);
        old.Psswrd = c.stored;
        dir.write("Corvane.adf", fixtureFile(c.version, {old}));
        SaveListFile(path, reloaded());

        const std::string account = "POP3 " + std::string(c.name) + "@pop.example.org";
        const std::string expected = c.version == 4 ? "clear pa55" : "sealed pa55";
        EXPECT_EQ(PrivateKeyring::passwordOf(account), expected);
        const std::string saved = readFileBytes(path);
        EXPECT_EQ(saved.find(c.stored), std::string::npos);
        EXPECT_NE(saved.find(Keyring::reference(account)), std::string::npos);
        TGameList loaded = reloaded();
        EXPECT_EQ(openPassword(loaded.TRNData[0]), expected);
    }
}

// Deleting a game removes its keyring entry once no other game uses that mailbox; a
// reference whose entry is gone reads as no password, so the check asks for it.
TEST_F(KeyringTest, DeletedGameTakesItsKeyringEntryAlong) {
    TGameList list;
    for (const char* trn : {"/g/a.trn", "/g/b.trn"}) {
        const std::int32_t s = list.AppendEntry(trn);
        list.TRNData[size_t(s)] = game(trn, "shared");
        list.TRNData[size_t(s)].Psswrd = "pa55";
        list.keepNewEntry();
    }
    SaveListFile(path, list);
    TGameList loaded = reloaded();
    const std::string account = "POP3 shared@pop.example.org";

    TTRNData first = loaded.TRNData[0];
    loaded.removeEntry(0);
    forgetKeyringEntry(loaded, first);
    EXPECT_EQ(PrivateKeyring::passwordOf(account), "pa55");

    TTRNData second = loaded.TRNData[1];
    loaded.removeEntry(1);
    forgetKeyringEntry(loaded, second);
    EXPECT_EQ(PrivateKeyring::passwordOf(account), "");

    TGameList again = reloaded();
    EXPECT_EQ(openPassword(again.TRNData[1]), "");
    EXPECT_TRUE(Keyring::isReference(again.TRNData[1].sealedPassword));
}

} // namespace

int registered = (::testing::AddGlobalTestEnvironment(new PrivateKeyring), 0);
