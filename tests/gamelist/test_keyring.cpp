/*
 * Follows POP3 passwords between the list file and the desktop's keyring. Saving moves a password
 * into the keyring and leaves a reference in the file, loading brings back that reference, and
 * openPassword() turns it into the password on demand. The checks look at both ends, the raw file
 * bytes and the keyring's own content. A private keyring is registered at the bottom for the whole
 * program, and every test depends on it.
 */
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
    // Needs the folder above it: members are set up in the order they are declared.
    const std::string path = dir.file("Corvane.adf");

    static GameEntry game(const std::string& trn, const std::string& user) {
        GameEntry e = fullEntry(trn);
        e.pop3Server = "pop.example.org";
        e.pop3User = user;
        return e;
    }

    GameList reloaded() {
        GameList list;
        ScriptedMessageBoxes boxes;
        loadListFile(path, list, boxes);
        return list;
    }
};

TEST_F(KeyringTest, TypedPasswordGoesToTheKeyringAndTheFileHoldsTheReference) {
    ASSERT_TRUE(Keyring::available());
    EXPECT_EQ(passwordStoreName(), "POP3 passwords are kept in the desktop's keyring");
    GameList list;
    list.appendEntry("/g/a.trn");
    // Replaces the whole appended entry, so the password has to be set after this line.
    list.entries[0] = game("/g/a.trn", "player");
    list.entries[0].password = "typed pa55";
    list.keepNewEntry();
    saveListFile(path, list);

    const std::string saved = readFileBytes(path);
    const std::string account = "POP3 player@pop.example.org";
    EXPECT_EQ(saved.find("typed pa55"), std::string::npos);
    EXPECT_NE(saved.find(Keyring::reference(account)), std::string::npos);
    EXPECT_EQ(PrivateKeyring::passwordOf(account), "typed pa55");

    GameList loaded = reloaded();
    // Loading leaves the password empty; it is filled in when openPassword() asks the keyring.
    EXPECT_EQ(loaded.entries[0].password, "");
    EXPECT_EQ(openPassword(loaded.entries[0]), "typed pa55");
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
        // The case name serves as the user, which gives the two cases separate keyring accounts.
        // Otherwise the second could pass on what the first had stored.
        GameEntry old = game("/g/old.trn", c.name);
        old.password = c.stored;
        dir.write("Corvane.adf", fixtureFile(c.version, {old}));
        // Loading and saving is enough for the move; no password is opened by the test in between.
        saveListFile(path, reloaded());

        const std::string account = "POP3 " + std::string(c.name) + "@pop.example.org";
        const std::string expected = c.version == 4 ? "clear pa55" : "sealed pa55";
        EXPECT_EQ(PrivateKeyring::passwordOf(account), expected);
        const std::string saved = readFileBytes(path);
        // The stored form must be gone too, whether it was clear text or sealed with the key file.
        EXPECT_EQ(saved.find(c.stored), std::string::npos);
        EXPECT_NE(saved.find(Keyring::reference(account)), std::string::npos);
        GameList loaded = reloaded();
        EXPECT_EQ(openPassword(loaded.entries[0]), expected);
    }
}

// Deleting a game removes its keyring entry once no other game uses that mailbox; a
// reference whose entry is gone reads as no password, so the check asks for it.
TEST_F(KeyringTest, DeletedGameTakesItsKeyringEntryAlong) {
    GameList list;
    for (const char* trn : {"/g/a.trn", "/g/b.trn"}) {
        const std::int32_t s = list.appendEntry(trn);
        list.entries[size_t(s)] = game(trn, "shared");
        list.entries[size_t(s)].password = "pa55";
        list.keepNewEntry();
    }
    saveListFile(path, list);
    GameList loaded = reloaded();
    const std::string account = "POP3 shared@pop.example.org";

    // Copied first, since the account names are still needed after the slot has been emptied. The
    // removal then comes before forgetKeyringEntry(), so that the list it searches for other users
    // of the mailbox no longer has this entry.
    GameEntry first = loaded.entries[0];
    loaded.removeEntry(0);
    forgetKeyringEntry(loaded, first);
    // The second game still uses the same account, so the password stays.
    EXPECT_EQ(PrivateKeyring::passwordOf(account), "pa55");

    GameEntry second = loaded.entries[1];
    loaded.removeEntry(1);
    forgetKeyringEntry(loaded, second);
    EXPECT_EQ(PrivateKeyring::passwordOf(account), "");

    // The list was not saved after the removals, so the file still has both entries with their
    // references.
    GameList again = reloaded();
    EXPECT_EQ(openPassword(again.entries[1]), "");
    EXPECT_TRUE(Keyring::isReference(again.entries[1].sealedPassword));
}

} // namespace

// Runs while globals are set up, before any test starts, and the comma yields the 0 for the
// variable. The test framework takes ownership of the environment object.
int registered = (::testing::AddGlobalTestEnvironment(new PrivateKeyring), 0);
