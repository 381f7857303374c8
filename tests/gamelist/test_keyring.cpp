#include "ListFileFixtures.h"

#include "gamelist/GameList.h"
#include "gamelist/Keyring.h"
#include "gamelist/ListFile.h"
#include "gamelist/PasswordProtector.h"
#include "platform/MailStop.h"
#include "support/PrivateKeyring.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QElapsedTimer>
#include <QTimer>

#include <optional>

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
    // A list of one such game with a password typed in.
    static GameList oneGame(const std::string& trn, const std::string& user,
                            const std::string& password) {
        GameList list;
        list.appendEntry(trn);
        list.entries[0] = game(trn, user);
        list.entries[0].password = password;
        list.keepNewEntry();
        return list;
    }

    GameList reloaded() {
        GameList list;
        ScriptedMessageBoxes boxes;
        waitForTask(loadListFile(path, list, boxes));
        return list;
    }
    void save(const GameList& list, MessageBoxes* boxes = nullptr) {
        waitForTask(saveListFile(path, list, boxes));
    }
    static std::string opened(GameEntry& entry, KeyringWait wait = {}) {
        return waitForTask(openPassword(entry, std::move(wait)));
    }
};

TEST_F(KeyringTest, TypedPasswordGoesToTheKeyringAndTheFileHoldsTheReference) {
    ASSERT_TRUE(waitForTask(Keyring::available()));
    EXPECT_EQ(passwordStoreName(true), "POP3 passwords are kept in the desktop's keyring");
    GameList list = oneGame("/g/a.trn", "player", "typed pa55");
    save(list);

    const std::string saved = readFileBytes(path);
    const std::string account = "POP3 player@pop.example.org";
    EXPECT_EQ(saved.find("typed pa55"), std::string::npos);
    EXPECT_NE(saved.find(Keyring::reference(account)), std::string::npos);
    EXPECT_EQ(PrivateKeyring::passwordOf(account), "typed pa55");

    GameList loaded = reloaded();
    EXPECT_EQ(loaded.entries[0].password, "");
    EXPECT_EQ(opened(loaded.entries[0]), "typed pa55");
}

// A password sealed with the key file by an earlier save (the keyring away, or refusing)
// still moves into the keyring at the next save, and the file then holds the reference.
TEST_F(KeyringTest, APasswordSealedByAnEarlierSaveMovesToTheKeyring) {
    GameList list = oneGame("/g/k.trn", "sealed", "kept pa55");
    PasswordProtector passwords;
    const std::string sealedOnly = writeListFile(list, passwords);
    ASSERT_EQ(sealedOnly.find(Keyring::reference("POP3 sealed@pop.example.org")),
              std::string::npos);

    save(list);
    const std::string account = "POP3 sealed@pop.example.org";
    EXPECT_EQ(PrivateKeyring::passwordOf(account), "kept pa55");
    GameList loaded = reloaded();
    EXPECT_EQ(loaded.entries[0].sealedPassword, Keyring::reference(account));
    EXPECT_EQ(opened(loaded.entries[0]), "kept pa55");
}

// A save writes back only the passwords that changed: one opened from the keyring, or
// written there by an earlier save, is not written again (a locked keyring would ask to be
// unlocked for each), so a save with the keyring not answering goes through at once; a
// changed one is written, and waits for it.
TEST_F(KeyringTest, ASaveWritesBackOnlyThePasswordsThatChanged) {
    GameList list = oneGame("/g/c.trn", "unchanged", "first pa55");
    save(list);
    GameList loaded = reloaded();
    EXPECT_EQ(opened(loaded.entries[0]), "first pa55");

    Keyring::setTimeOutForTests(1000);
    struct TimeOutReset {
        ~TimeOutReset() { Keyring::setTimeOutForTests(0); }
    } reset;
    const PrivateKeyring::Hung hung;
    ScriptedMessageBoxes boxes;
    save(list, &boxes);
    save(loaded, &boxes);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{});

    loaded.entries[0].password = "second pa55";
    save(loaded, &boxes);
    // The keyring did not take the changed one: it stays sealed with the key file.
    ASSERT_FALSE(boxes.texts().empty());
    EXPECT_NE(boxes.texts().front().find("did not answer"), std::string::npos)
        << boxes.texts().front();
    EXPECT_EQ(passwordStoreName(true).find("POP3 passwords are kept in the list file"), 0u);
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
        GameEntry old = game("/g/old.trn", c.name);
        old.password = c.stored;
        dir.write("Corvane.adf", fixtureFile(c.version, {old}));
        save(reloaded());

        const std::string account = "POP3 " + std::string(c.name) + "@pop.example.org";
        const std::string expected = c.version == 4 ? "clear pa55" : "sealed pa55";
        EXPECT_EQ(PrivateKeyring::passwordOf(account), expected);
        const std::string saved = readFileBytes(path);
        EXPECT_EQ(saved.find(c.stored), std::string::npos);
        EXPECT_NE(saved.find(Keyring::reference(account)), std::string::npos);
        GameList loaded = reloaded();
        EXPECT_EQ(opened(loaded.entries[0]), expected);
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
    save(list);
    GameList loaded = reloaded();
    const std::string account = "POP3 shared@pop.example.org";

    GameEntry first = loaded.entries[0];
    loaded.removeEntry(0);
    waitForTask(forgetKeyringEntry(loaded, first));
    EXPECT_EQ(PrivateKeyring::passwordOf(account), "pa55");

    GameEntry second = loaded.entries[1];
    loaded.removeEntry(1);
    waitForTask(forgetKeyringEntry(loaded, second));
    EXPECT_EQ(PrivateKeyring::passwordOf(account), "");

    GameList again = reloaded();
    EXPECT_EQ(opened(again.entries[1]), "");
    EXPECT_TRUE(Keyring::isReference(again.entries[1].sealedPassword));
}

// A keyring that never answers (its daemon hangs) holds no command for long: the user is
// told once the call has taken a moment, Escape ends the wait, and the time-out ends it
// with a text that names the game, not the bus. A save then still writes the file, the
// password sealed with the key file.
TEST_F(KeyringTest, AKeyringThatDoesNotAnswerIsLeftOnAStopOrAtTheTimeOut) {
    GameList list = oneGame("/g/hung.trn", "hung", "hung pa55");
    list.entries[0].game = "Game 7";
    save(list);
    GameList loaded = reloaded();
    ASSERT_TRUE(Keyring::isReference(loaded.entries[0].sealedPassword));

    const PrivateKeyring::Hung hung;
    const QObject scope; // the timers below end with the test
    MailStop stop;
    std::vector<bool> told;
    QElapsedTimer sinceStop;
    const KeyringWait escaped{&stop,
                              [&](bool waiting) {
                                  told.push_back(waiting);
                                  // The user reads the status text, then presses Escape.
                                  if (waiting)
                                      QTimer::singleShot(200, &scope, [&] {
                                          sinceStop.start();
                                          stop.request();
                                      });
                              },
                              {}};
    try {
        opened(loaded.entries[0], escaped);
        ADD_FAILURE() << "a hung keyring answered";
    } catch (const KeyringUnanswered& e) {
        EXPECT_STREQ(e.what(), "Stopped by the user");
    }
    ASSERT_TRUE(sinceStop.isValid());
    EXPECT_LT(sinceStop.elapsed(), 1000);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));

    Keyring::setTimeOutForTests(2000);
    struct TimeOutReset {
        ~TimeOutReset() { Keyring::setTimeOutForTests(0); }
    } reset;
    QElapsedTimer clock;
    clock.start();
    try {
        opened(loaded.entries[0]);
        ADD_FAILURE() << "a hung keyring answered";
    } catch (const KeyringUnanswered& e) {
        EXPECT_STREQ(e.what(), "The desktop's keyring did not answer for Game 7 within 2 seconds");
    }
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(loaded.entries[0].password, "");

    ScriptedMessageBoxes boxes;
    list.entries[0].pop3User = "moved";
    save(list, &boxes);
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{
                  "The desktop's keyring did not answer for POP3 moved@pop.example.org within 2 "
                  "seconds. The POP3 passwords not stored there stay in the list file, sealed "
                  "with the key file."});
    const GameList kept = reloaded();
    ASSERT_EQ(kept.liveCount, 1);
    EXPECT_TRUE(PasswordProtector::isProtected(kept.entries[0].sealedPassword));
    EXPECT_EQ(PasswordProtector().unprotect(kept.entries[0].sealedPassword), "hung pa55");
}

// A keyring that answers late, after the bus has given up on the call (here after a
// second; D-Bus gives up after 25 seconds), is asked again until it answers.
TEST_F(KeyringTest, AKeyringThatAnswersAfterTheBusGaveUpIsAskedAgain) {
    GameList list = oneGame("/g/late.trn", "late", "late pa55");
    save(list);
    GameList loaded = reloaded();

    std::vector<bool> told;
    std::optional<PrivateKeyring::Hung> hung(std::in_place);
    const QObject scope; // the timer ends with the test
    QTimer::singleShot(4000, &scope, [&] { hung.reset(); });
    EXPECT_EQ(
        opened(loaded.entries[0], {nullptr, [&](bool waiting) { told.push_back(waiting); }, {}}),
        "late pa55");
    EXPECT_FALSE(hung);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// Without a bus address there is no desktop's keyring (Qt would start a bus of its own on
// a bare X11 session): the key file serves.
TEST_F(KeyringTest, NoBusAddressMeansNoKeyring) {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty" : "unset");
        if (empty)
            qputenv("DBUS_SESSION_BUS_ADDRESS", "");
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_FALSE(waitForTask(Keyring::available()));
        EXPECT_EQ(passwordStoreName(false),
                  "POP3 passwords are kept in the list file, sealed with the key file " +
                      PasswordProtector::defaultKeyFile());
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    EXPECT_TRUE(waitForTask(Keyring::available()));
}

} // namespace

int registered = (::testing::AddGlobalTestEnvironment(new PrivateKeyring(1000)), 0);
