/*
 * Tests the saving and loading of the list file on real files in a temporary folder. The usual
 * path is to fill a GameList through appendEntry and keepNewEntry, write it with saveListFile,
 * then read it into a second list and compare fields or raw bytes. Damaged files and other
 * versions are built as bytes by the fixture functions and go in through load(), which turns a
 * ListFileError into its text. The environment is shared by the whole process, so the key file
 * that seals passwords is steered through XDG_CONFIG_HOME, which SetUp points into the test's own
 * folder again before each test.
 */
#include "ListFileFixtures.h"

#include "gamelist/Keyring.h"
#include "gamelist/ListFile.h"
#include "gamelist/PasswordProtector.h"
#include "platform/FileSystem.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Appending one char at a time keeps zero bytes, which a C string literal turned into a
// std::string would cut off. The int parameter lets values above 127, such as 0x94, be written
// without a narrowing error in the braces.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

// Holds what a test works on: the folder, the scripted boxes, the list and the path of the list
// file. The list starts empty and is not cleared between two loads, so a test that loads in a loop
// clears it and the shown boxes itself.
class ListFileTest : public ::testing::Test {
protected:
    // Must stay above path, whose initializer calls dir.file(): members are initialized in the
    // order they are declared.
    TempDir dir;
    ScriptedMessageBoxes boxes;
    GameList list;
    const std::string path = dir.file("Corvane.adf");

    void SetUp() override {
        // The default key file lies below this folder, so sealing makes and reads a key of the
        // test's own and not the user's. Tests that point the variable elsewhere need not set it
        // back, as this runs before the next one.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.file("config")));
    }

    // Loads the given bytes as the list file; returns the failure's text, if any.
    std::string load(const std::string& content) {
        // Replaces whatever an earlier load or save left under that name. An empty result means
        // that no ListFileError was thrown, not that entries were read: a wrong header also gives
        // an empty text and shows a box instead.
        dir.write("Corvane.adf", content);
        try {
            waitForTask(loadListFile(path, list, boxes));
        } catch (const ListFileError& e) {
            return e.what();
        }
        return {};
    }

    // Reads into a fresh list, so a comparison cannot pass on values still held in memory. It
    // fails the test if a box is shown, so it suits just whole files of version 7: other versions
    // announce an upgrade. Passwords come back sealed, and openPassword has to be called before
    // they can be compared.
    GameList reloaded() {
        GameList again;
        ScriptedMessageBoxes quiet;
        waitForTask(loadListFile(path, again, quiet));
        EXPECT_TRUE(quiet.shown.empty());
        return again;
    }

    // Folders such as config are left out, so a key made during a save does not disturb the
    // comparison. QDir sorts by name unless told otherwise, which lets the callers compare with a
    // fixed list.
    QStringList filesInFolder() const {
        return QDir(QString::fromStdString(dir.path())).entryList(QDir::Files);
    }
};

TEST_F(ListFileTest, EmptyListIsTheNineteenByteFile) {
    waitForTask(saveListFile(path, list));
    // The size adds up as 2 bytes of tag and length (0x0D is 13), 13 letters, 2 bytes for version
    // 7 and 2 for the count 0: 2 + 13 + 2 + 2 = 19.
    const std::string expected =
        bytes({0x06, 0x0D}) + "ZARNO CORVANE" + bytes({0x02, 0x07, 0x02, 0x00});
    EXPECT_EQ(readFileBytes(path), expected);
    EXPECT_EQ(load(expected), "");
    EXPECT_EQ(list.usedSlots, 0);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ListFileTest, ExampleEntryIsFiftyThreeBytes) {
    // Fields not set here keep the values a first entry starts with, so the bytes below also pin
    // those defaults.
    const std::int32_t s = list.appendEntry("T");
    list.entries[size_t(s)].game = "G";
    list.entries[size_t(s)].clientFolder = "/";
    list.keepNewEntry();
    waitForTask(saveListFile(path, list));

    // A string is 0x06, a length byte and its letters, so an empty one takes two bytes. The parts
    // add up to 6 + 12 + 9 + 5 + 14 + 7 = 53.
    std::string entry = bytes({0x06, 0x01, 'G', 0x06, 0x01, 'T'});
    for (int i = 0; i < 6; ++i)
        entry += bytes({0x06, 0x00});
    // The time of the last send: its tag and eight bytes, all zero for a game not sent yet.
    entry += bytes({0x11, 0, 0, 0, 0, 0, 0, 0, 0});
    entry += bytes({0x06, 0x00, 0x06, 0x01, 0x2F});
    for (int i = 0; i < 7; ++i)
        entry += bytes({0x06, 0x00});
    // The entry ends with the delete flag in a single byte, an empty To filter, the issue 0 and
    // the ally count 0. With no allies nothing follows the count.
    entry += bytes({0x08, 0x06, 0x00, 0x02, 0x00, 0x02, 0x00});
    ASSERT_EQ(entry.size(), 53u);
    const std::string file = readFileBytes(path);
    // The header takes 15 bytes and the version 2, so the count stands at offset 17 and the first
    // entry starts at 19.
    EXPECT_EQ(file.substr(0, 17), bytes({0x06, 0x0D}) + "ZARNO CORVANE" + bytes({0x02, 0x07}));
    EXPECT_EQ(file.substr(17, 2), bytes({0x02, 0x01}));
    EXPECT_EQ(file.substr(19), entry);
}

TEST_F(ListFileTest, SavedEntriesReadBackWithEveryField) {
    for (const char* trn : {"/g/a.trn", "/g/b.trn"}) {
        const std::int32_t s = list.appendEntry(trn);
        GameEntry& e = list.entries[size_t(s)];
        e = fullEntry(trn);
        e.password = std::string("secret of ") + trn;
        // Too large for 16 bits, so a writer or reader that shortens the issue is caught.
        e.issue = 70000;
        list.keepNewEntry();
    }
    waitForTask(saveListFile(path, list));
    GameList again = reloaded();
    ASSERT_EQ(again.liveCount, 2);
    for (std::int32_t s = 0; s < 2; ++s) {
        const GameEntry& a = list.entries[size_t(s)];
        GameEntry& b = again.entries[size_t(s)];
        // Reading leaves the password sealed, so it has to be opened before b.password can equal
        // the typed one.
        waitForTask(openPassword(b));
        // std::tie compares the fields in place as tuples of references. A field added to
        // GameEntry is not covered until it is named in both lists, in the same position. The
        // allies are looked at separately below.
        EXPECT_EQ(std::tie(b.game, b.turnFile, b.smtpServer, b.smtpUser, b.subject, b.replyTo,
                           b.hostName, b.hostAddress, b.hostFileName, b.lastSent, b.clientFolder,
                           b.resultFolder, b.pop3Server, b.pop3User, b.password, b.fromFilter,
                           b.subjectFilter, b.attachmentFilter, b.deleteOnSuccess, b.toFilter,
                           b.issue, b.allyCount, b.allySlots),
                  std::tie(a.game, a.turnFile, a.smtpServer, a.smtpUser, a.subject, a.replyTo,
                           a.hostName, a.hostAddress, a.hostFileName, a.lastSent, a.clientFolder,
                           a.resultFolder, a.pop3Server, a.pop3User, a.password, a.fromFilter,
                           a.subjectFilter, a.attachmentFilter, a.deleteOnSuccess, a.toFilter,
                           a.issue, a.allyCount, a.allySlots));
        ASSERT_EQ(b.allies.size(), 2u);
        EXPECT_EQ(b.allies[1].address, "ally2@example.org");
        EXPECT_EQ(b.allies[1].attachmentFilter, "player2");
        EXPECT_EQ(b.allies[1].subjectFilter, "s2");
        EXPECT_EQ(b.allies[1].forward, forwardAlways);
    }
    // The password is stored only in its protected form.
    EXPECT_EQ(readFileBytes(path).find("secret of"), std::string::npos);
}

// A stored password stays sealed until a command opens it; a save writes an unopened one
// back byte for byte, also one this user or machine cannot open.
TEST_F(ListFileTest, SealedPasswordsAreOpenedOnlyWhenNeeded) {
    for (const char* trn : {"/g/a.trn", "/g/b.trn"}) {
        const std::int32_t s = list.appendEntry(trn);
        list.entries[size_t(s)] = fullEntry(trn);
        list.entries[size_t(s)].password = std::string("secret of ") + trn;
        list.keepNewEntry();
    }
    waitForTask(saveListFile(path, list));
    const std::string saved = readFileBytes(path);

    GameList loaded = reloaded();
    const GameEntry& first = loaded.entries[0];
    EXPECT_EQ(first.password, "");
    EXPECT_TRUE(PasswordProtector::isProtected(first.sealedPassword));
    // The sealed form in memory is the very text in the file, which is what lets a save write it
    // back unchanged.
    EXPECT_NE(saved.find(first.sealedPassword), std::string::npos);

    // Another user's key opens nothing, and the save keeps the sealed bytes.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.file("other")));
    // The file is the same but the key folder is another, as if a different user had loaded it.
    GameList elsewhere = reloaded();
    // A password that the key does not open reads as empty and throws nothing. The sealed form has
    // to stay in the entry, or the save on the next line would lose it for its real owner.
    EXPECT_EQ(waitForTask(openPassword(elsewhere.entries[0])), "");
    waitForTask(saveListFile(path, elsewhere));
    EXPECT_EQ(readFileBytes(path), saved);

    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.file("config")));
    GameList mine = reloaded();
    EXPECT_EQ(waitForTask(openPassword(mine.entries[0])), "secret of /g/a.trn");
    // After a successful opening the password field holds the value and the sealed field is empty.
    // That is how clearing the password below can mean "store none" and not "still sealed".
    EXPECT_EQ(mine.entries[0].sealedPassword, "");
    EXPECT_EQ(mine.entries[1].password, ""); // only the one asked for was opened
    // An opened password that is then cleared is no longer stored.
    mine.entries[0].password.clear();
    // Entry 0 goes out with no password, while entry 1, never opened, goes out in its sealed form
    // and still opens at the end.
    waitForTask(saveListFile(path, mine));
    GameList cleared = reloaded();
    EXPECT_EQ(waitForTask(openPassword(cleared.entries[0])), "");
    EXPECT_EQ(cleared.entries[0].sealedPassword, "");
    EXPECT_EQ(waitForTask(openPassword(cleared.entries[1])), "secret of /g/b.trn");
}

// A save keeps the sealed form it wrote beside the typed password, and the next save writes
// it back as it stands; once the password or the key has changed, the save seals anew, so
// what the file holds always opens to the password in the list.
TEST_F(ListFileTest, ASealedFormIsWrittenBackOnlyWhileItsPasswordAndKeyStand) {
    list.appendEntry("/g/a.trn");
    list.entries[0] = fullEntry("/g/a.trn");
    list.entries[0].password = "first pa55";
    list.keepNewEntry();
    // The reference is taken after the last append of this test, as a later append could move the
    // entries.
    GameEntry& entry = list.entries[0];
    const auto save = [&] {
        waitForTask(saveListFile(path, list));
        return readFileBytes(path);
    };
    const std::string first = save();
    // Nothing changed between the two saves, so the file must come out the same byte for byte.
    EXPECT_EQ(save(), first);

    struct Change {
        const char* name;
        std::function<void()> make;
        std::string stored;
    };
    // The changes build on each other and their order matters. "Typed back to the first" follows
    // "second pa56", so it is a change against the last save although that password was stored
    // before. The key file changes while the password stays "first pa55", so the key alone must
    // cause a new sealing.
    const std::vector<Change> changes = {
        {"typed anew", [&] { entry.password = "second pa55"; }, "second pa55"},
        {"one letter of the same length", [&] { entry.password = "second pa56"; }, "second pa56"},
        {"typed back to the first", [&] { entry.password = "first pa55"; }, "first pa55"},
        {"another key file",
         [&] { qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.file("other"))); },
         "first pa55"},
        {"emptied", [&] { entry.password.clear(); }, ""},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Compared with the state just before the change, not with the first save.
        const std::string before = readFileBytes(path);
        change.make();
        EXPECT_NE(save(), before);
        GameList again = reloaded();
        // Opened with the key in force after the change. A sealed form left over from the old key
        // or the old password would give another text here.
        EXPECT_EQ(waitForTask(openPassword(again.entries[0])), change.stored);
    }
}

// A password opened from the file is written back in the form it was read in, until it
// changes.
TEST_F(ListFileTest, AnOpenedPasswordIsWrittenBackAsItCameUntilItChanges) {
    list.appendEntry("/g/a.trn");
    list.entries[0] = fullEntry("/g/a.trn");
    list.entries[0].password = "read pa55";
    list.keepNewEntry();
    waitForTask(saveListFile(path, list));
    const std::string saved = readFileBytes(path);

    GameList loaded = reloaded();
    EXPECT_EQ(waitForTask(openPassword(loaded.entries[0])), "read pa55");
    // Opening empties sealedPassword, yet the bytes must match the file that was read, so the
    // entry has to remember the form it came in by other means until the password differs.
    waitForTask(saveListFile(path, loaded));
    EXPECT_EQ(readFileBytes(path), saved);

    loaded.entries[0].password = "changed pa55";
    waitForTask(saveListFile(path, loaded));
    GameList again = reloaded();
    EXPECT_EQ(waitForTask(openPassword(again.entries[0])), "changed pa55");
}

// With no session bus the key file seals passwords (above); a reference to the keyring
// saved on another session cannot be opened: a clear error naming the game, and the
// reference stays in the file.
TEST_F(ListFileTest, KeyringReferenceWithoutAKeyringIsAnErrorAndIsKept) {
    // The rest depends on this program running without a keyring: with one, openPassword would ask
    // it and the expected error would not come.
    ASSERT_FALSE(waitForTask(Keyring::available()));
    GameEntry e = fullEntry("/g/a.trn");
    e.game = "Far Stars";
    // The fixture writes the password field as it stands, so the file holds the reference just as
    // a save with a keyring would have left it.
    e.password = Keyring::reference("POP3 player@pop.example.org");
    load(fixtureFile(7, {e}));
    try {
        waitForTask(openPassword(list.entries[0]));
        ADD_FAILURE() << "no error";
    } catch (const KeyringError& error) {
        EXPECT_NE(std::string(error.what()).find("Far Stars"), std::string::npos) << error.what();
    }
    // The failed opening must not have cleared the reference, so that the password can be reached
    // again where the keyring is present.
    waitForTask(saveListFile(path, list));
    EXPECT_EQ(reloaded().entries[0].sealedPassword, e.password);
}

// A new entry takes over the sealed password of the entry before it, as it takes the
// other account settings.
TEST_F(ListFileTest, NewEntryInheritsTheSealedPassword) {
    const std::int32_t s = list.appendEntry("/g/a.trn");
    list.entries[size_t(s)].password = "pa55";
    list.keepNewEntry();
    waitForTask(saveListFile(path, list));
    GameList loaded = reloaded();
    // The entry before is still sealed at this point, so there is no opened password to copy: the
    // new entry must take the sealed form, which then opens to the same text.
    const std::int32_t added = loaded.appendEntry("/g/b.trn");
    loaded.keepNewEntry();
    EXPECT_EQ(waitForTask(openPassword(loaded.entries[size_t(added)])), "pa55");
}

TEST_F(ListFileTest, EachVersionReadsItsOwnValues) {
    GameEntry stored = fullEntry("/g/player3.trn");
    stored.clientFolder = "/games/vga/winplan.exe";
    stored.resultFolder = "/games/rst";
    stored.password = "clear password";
    // Version 7 is the current one. Versions below 2, even a negative one, read the smallest set
    // of values, and 8 is read like 7 but still counts as an upgrade.
    for (int v : {-3, 0, 1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE("version " + std::to_string(v));
        list.clear();
        boxes.shown.clear();
        // Two equal entries, with the second one checked below: had the reader taken one value too
        // many or too few from the first, the second would be out of step.
        const std::string file = fixtureFile(v, {stored, stored});
        ASSERT_EQ(load(file), "");
        ASSERT_EQ(list.liveCount, 2);
        ASSERT_EQ(list.usedSlots, 2);
        ASSERT_EQ(list.capacity, 2);
        const GameEntry& e = list.entries[1];
        EXPECT_EQ(e.game, stored.game);
        EXPECT_EQ(e.turnFile, stored.turnFile);
        EXPECT_EQ(e.hostFileName, stored.hostFileName);
        EXPECT_EQ(e.lastSent, stored.lastSent);
        EXPECT_EQ(e.smtpUser, v >= 2 ? stored.smtpUser : "");
        // Versions 3 to 6 store the path of a program, so "/games/vga/winplan.exe" gives
        // "/games/vga/". Version 7 stores a folder, so the same text is kept whole and gets a
        // slash. Before version 3 nothing is stored and the folder is "/".
        EXPECT_EQ(e.clientFolder, v >= 7   ? "/games/vga/winplan.exe/"
                                  : v >= 3 ? "/games/vga/"
                                           : "/");
        EXPECT_EQ(e.resultFolder, v >= 4 ? "/games/rst/" : "");
        // A stored password that is not in a protected form is taken as clear text, without
        // openPassword.
        EXPECT_EQ(e.password, v >= 4 ? "clear password" : "");
        EXPECT_EQ(e.attachmentFilter, v >= 4 ? "attached" : "");
        EXPECT_EQ(e.deleteOnSuccess, v >= 4);
        EXPECT_EQ(e.toFilter, v >= 5 ? "to" : "");
        EXPECT_EQ(e.issue, v >= 6 ? 41 : 0);
        EXPECT_EQ(e.allies.size(), v >= 7 ? 2u : 0u);
        EXPECT_EQ(e.allyCount, v >= 7 ? 2 : 0);
        EXPECT_EQ(e.allySlots, e.allyCount);

        // The version goes into the name as a signed number, so -3 gives CORVANE_v-3.bak.
        const std::string backup = dir.file("CORVANE_v" + std::to_string(v) + ".bak");
        if (v == 7) {
            EXPECT_TRUE(boxes.shown.empty());
            EXPECT_FALSE(fileExists(backup));
            continue;
        }
        EXPECT_EQ(readFileBytes(backup), file);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, MessageKind::Information);
        EXPECT_EQ(boxes.shown[0].buttons, buttonOk);
        EXPECT_EQ(boxes.shown[0].text, "File version update performed. Your original "
                                       "Corvane.ADF file has been renamed CORVANE_v" +
                                           std::to_string(v) + ".bak");
    }
}

// The client folder is never left empty: a missing one, or a program name without a folder such as
// "winplan.exe", becomes "/". An empty result folder stays empty, and a relative one stays
// relative: "rst" becomes "rst/".
TEST_F(ListFileTest, FolderValuesGetTheirFinalSlash) {
    const struct {
        int version;
        std::string winplan, rst;
        std::string expectedWinplan, expectedRst;
    } cases[] = {
        {3, "winplan.exe", "", "/", ""},
        {6, "/vga/winplan.exe", "/rst/", "/vga/", "/rst/"},
        {7, "", "", "/", ""},
        {7, "/vga", "/rst", "/vga/", "/rst/"},
        {7, "/vga/", "rst", "/vga/", "rst/"},
    };
    for (const auto& c : cases) {
        GameEntry stored = fullEntry("/g/a.trn");
        stored.clientFolder = c.winplan;
        stored.resultFolder = c.rst;
        list.clear();
        ASSERT_EQ(load(fixtureFile(c.version, {stored})), "");
        EXPECT_EQ(list.entries[0].clientFolder, c.expectedWinplan) << c.version << c.winplan;
        EXPECT_EQ(list.entries[0].resultFolder, c.expectedRst) << c.version << c.rst;
    }
}

TEST_F(ListFileTest, UpgradeIsAnnouncedOnceAndTheCloseWritesVersionSeven) {
    const std::string old = fixtureFile(6, {fullEntry("/g/a.trn")});
    ASSERT_EQ(load(old), "");
    EXPECT_EQ(boxes.shown.size(), 1u);
    waitForTask(saveListFile(path, list));
    // The version sits right behind the 15 bytes of the header.
    EXPECT_EQ(readFileBytes(path).substr(15, 2), bytes({0x02, 0x07}));
    const GameList again = reloaded(); // no box this time
    EXPECT_EQ(again.liveCount, 1);
    EXPECT_EQ(readFileBytes(dir.file("CORVANE_v6.bak")), old);
}

TEST_F(ListFileTest, FlaggedAlliesAndRemovedEntriesAreLeftOut) {
    for (const char* trn : {"/g/a.trn", "/g/b.trn", "/g/c.trn"}) {
        const std::int32_t s = list.appendEntry(trn);
        list.entries[size_t(s)] = fullEntry(trn);
        list.keepNewEntry();
    }
    // A cancelled new entry must leave nothing behind, while the removed entry 1 leaves an emptied
    // slot between two live ones. The save skips it, so "/g/c.trn" moves from slot 2 to slot 1 in
    // the file.
    list.appendEntry("/g/cancelled.trn");
    list.dropNewEntry();
    list.removeEntry(1);
    GameEntry& first = list.entries[0];
    // The last value marks an ally as deleted. Of the four, x and z are written, in their order; x
    // is kept although its mode is forwardNever, as the mode has no say in this.
    first.allies = {{"x@a", "f1", "s1", forwardNever, false},
                    {"y@a", "f2", "s2", forwardAsk, true},
                    {"z@a", "f3", "s3", forwardAlways, false},
                    {"w@a", "f4", "s4", forwardAlways, true}};
    // Replacing the vector does not touch the counters, so they are set by hand: slots include
    // deleted allies, the count does not.
    first.allySlots = 4;
    first.allyCount = 2;
    waitForTask(saveListFile(path, list));

    const GameList again = reloaded();
    ASSERT_EQ(again.liveCount, 2);
    EXPECT_EQ(again.usedSlots, 2);
    EXPECT_EQ(again.entries[0].turnFile, "/g/a.trn");
    EXPECT_EQ(again.entries[1].turnFile, "/g/c.trn");
    const GameEntry& a = again.entries[0];
    EXPECT_EQ(a.allyCount, 2);
    EXPECT_EQ(a.allySlots, 2);
    ASSERT_EQ(a.allies.size(), 2u);
    EXPECT_EQ(a.allies[0].address, "x@a");
    EXPECT_EQ(a.allies[1].address, "z@a");
    EXPECT_FALSE(a.allies[1].deleted);
    EXPECT_EQ(again.entries[1].allies.size(), 2u);
}

TEST_F(ListFileTest, EntryWithoutTrnPathTakesAnEmptiedSlot) {
    ASSERT_EQ(load(fixtureFile(7, {fullEntry("/g/a.trn"), fullEntry(""), fullEntry("/g/c.trn")})),
              "");
    // An entry with an empty turn file still takes its slot, so the slots in use are three and the
    // live ones are 0 and 2. Saving drops the gap.
    EXPECT_EQ(list.usedSlots, 3);
    EXPECT_EQ(list.liveCount, 2);
    EXPECT_EQ(list.liveSlots(), (std::vector<std::int32_t>{0, 2}));
    waitForTask(saveListFile(path, list));
    EXPECT_EQ(reloaded().liveCount, 2);
}

// Broken files: the load stops at the failing value with its text; only the entries
// read whole are live and counted; no backup or upgrade message; the file is kept aside.
TEST_F(ListFileTest, BrokenFilesStopAtTheFailingValue) {
    const std::string good = fixtureEntry(fullEntry("/g/a.trn"), 7);
    GameEntry noAllies = fullEntry("/g/b.trn");
    noAllies.allies.clear();
    std::string hugeAllyCount = fixtureEntry(noAllies, 7);
    // Without allies the entry ends with the two bytes of the ally count 0. They are replaced by a
    // four-byte number, lowest byte first: 0x77359400.
    hugeAllyCount.resize(hugeAllyCount.size() - 2);
    hugeAllyCount += bytes({0x04, 0x00, 0x94, 0x35, 0x77}); // 2,000,000,000
    const std::string header = bytes({0x06, 0x0D}) + "ZARNO CORVANE";
    std::string hugeCount = fixtureHead(7, 2000000000);
    // The padding gives the reader a few bytes to start on, but far too few for the count. It has
    // to fail at the end of the data and must not make room for the entries promised.
    hugeCount.resize(30, '\x06');

    // "live" is the number of entries read whole before the failing value. In the issue case the
    // second entry is written in the form of version 5, which has no issue, so the empty string
    // behind it stands where version 6 expects the number. In the last case the 9 bytes of the
    // last send, which end a version 1 entry, are swapped for an empty string.
    const struct {
        const char* what;
        std::string data;
        const char* error;
        std::int32_t live;
    } cases[] = {
        {"no bytes at all", "", "Stream read error", 0},
        {"a first value that is no string", bytes({0x02, 0x07}), "Invalid property value", 0},
        {"header and nothing else", header, "Stream read error", 0},
        {"version given as a string", header + bytes({0x06, 0x00}), "Invalid property value", 0},
        {"count missing", header + bytes({0x02, 0x07}), "Stream read error", 0},
        {"count of two thousand million in 30 bytes", hugeCount, "Stream read error", 0},
        {"second entry cut in half", fixtureHead(7, 2) + good + good.substr(0, good.size() / 2),
         "Stream read error", 1},
        {"last ally's mode missing", fixtureHead(7, 2) + good + good.substr(0, good.size() - 2),
         "Stream read error", 1},
        {"ally count of two thousand million", fixtureHead(7, 1) + hugeAllyCount,
         "Stream read error", 0},
        {"issue given as a string",
         fixtureHead(6, 2) + fixtureEntry(noAllies, 6) + fixtureEntry(noAllies, 5) +
             bytes({0x06, 0x00}),
         "Invalid property value", 1},
        {"last send given as a string",
         fixtureHead(1, 1) +
             fixtureEntry(noAllies, 1).substr(0, fixtureEntry(noAllies, 1).size() - 9) +
             bytes({0x06, 0x00}),
         "Invalid property value", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list.clear();
        boxes.shown.clear();
        EXPECT_EQ(load(c.data), c.error);
        EXPECT_EQ(list.liveCount, c.live);
        // The entry that failed must leave no half-filled slot, and the room must shrink to what
        // was read, whatever count the file gave.
        EXPECT_EQ(list.usedSlots, c.live);
        EXPECT_EQ(list.capacity, c.live);
        EXPECT_EQ(list.entries.size(), size_t(c.live));
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(readFileBytes(damagedCopyPath(path)), c.data);
        // No .bak file may appear, even for the cases of versions 1 and 6, which would be upgraded
        // if they were whole. The damaged copy of the round before is replaced.
        EXPECT_EQ(filesInFolder(), (QStringList{"Corvane.adf", "Corvane.adf.damaged"}));
    }
}

TEST_F(ListFileTest, NegativeCountReadsNoEntries) {
    // A count of -5 is taken as no entries and no error, although a whole entry follows it.
    EXPECT_EQ(load(fixtureHead(7, -5) + fixtureEntry(fullEntry("/g/a.trn"), 7)), "");
    EXPECT_EQ(list.usedSlots, 0);
    EXPECT_EQ(list.liveCount, 0);
}

TEST_F(ListFileTest, WrongHeaderShowsItsBoxAndLoadsNothing) {
    for (const std::string head : {"ZARNO CORVANF", "zarno corvane", "ZARNO CORVANE ", ""}) {
        list.clear();
        boxes.shown.clear();
        ValueWriter out;
        out.writeString(head);
        // What follows the header is a correct empty list of version 7, so the header alone causes
        // the refusal. One other letter, lower case, a trailing blank and an empty string are each
        // refused.
        const std::string file = out.bytes() + bytes({0x02, 0x07, 0x02, 0x00});
        // This failure is told in a box and not thrown, so load() returns an empty text.
        EXPECT_EQ(load(file), "") << head;
        EXPECT_EQ(list.usedSlots, 0);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, MessageKind::Error);
        EXPECT_EQ(boxes.shown[0].buttons, buttonOk);
        EXPECT_FALSE(boxes.shown[0].defaultError);
        EXPECT_EQ(boxes.shown[0].text, "The CORVANE.adf file is not valid. Load aborted");
        EXPECT_EQ(readFileBytes(damagedCopyPath(path)), file);
    }
}

TEST_F(ListFileTest, SaveAfterPartialLoadReadsBackAndTheDamagedFileIsKept) {
    dir.write("Corvane.adf.damaged", "an older damaged file");
    const std::string good = fixtureEntry(fullEntry("/g/a.trn"), 7);
    // Three entries are promised, two are whole and the third breaks off after 40 bytes, so two
    // survive the load. The damaged copy left from before gives way to the new one.
    const std::string broken = fixtureHead(7, 3) + good + good + good.substr(0, 40);
    EXPECT_EQ(load(broken), "Stream read error");
    EXPECT_EQ(readFileBytes(path), broken); // untouched until the close
    EXPECT_EQ(readFileBytes(damagedCopyPath(path)), broken);

    waitForTask(saveListFile(path, list));
    EXPECT_EQ(reloaded().liveCount, 2);
    // Neither the save nor the reload of a whole file may touch the copy: it is the one place left
    // with the bytes of the third entry.
    EXPECT_EQ(readFileBytes(damagedCopyPath(path)), broken);
}

// A link that another user planted in the list file's place is not read through, and the
// save replaces the link itself: the file it points to stays as it was. The list and its
// damaged copy are the player's only.
TEST_F(ListFileTest, ALinkInTheListFilesPlaceIsNeitherReadNorWrittenThrough) {
    // The target is a correct empty list, so a load that followed the link would succeed, and the
    // exception can come just from the link being refused.
    const std::string important = dir.write("important.txt", fixtureHead(7, 0));
    ASSERT_EQ(::symlink(important.c_str(), path.c_str()), 0);
    EXPECT_THROW(waitForTask(loadListFile(path, list, boxes)), ListFileError);
    list.appendEntry("/g/a.trn");
    list.keepNewEntry();
    waitForTask(saveListFile(path, list));
    EXPECT_EQ(readFileBytes(important), fixtureHead(7, 0));
    EXPECT_EQ(reloaded().liveCount, 1);
    struct stat st {};
    // lstat looks at the path itself, where stat would follow a link and report on its target.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_NE(load(fixtureHead(7, 3)), ""); // entries missing: a damaged copy is kept
    ASSERT_EQ(::stat(damagedCopyPath(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ListFileTest, MissingFileLoadsNothingQuietly) {
    waitForTask(loadListFile(path, list, boxes));
    EXPECT_EQ(list.usedSlots, 0);
    EXPECT_TRUE(boxes.shown.empty());
    dir.mkdir("Corvane.adf"); // a folder of that name is no list file either
    // Neither call may throw, since an exception would fail the test: a missing list is the normal
    // first start.
    waitForTask(loadListFile(path, list, boxes));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ListFileTest, UnreadableFileCannotBeOpened) {
    // Root reads any file, but reading this one fails at its first byte.
    std::string unreadable = "/proc/self/mem";
    // Taking away the permissions stops an ordinary user but not root, so the two need different
    // files.
    if (::geteuid() != 0) {
        unreadable = dir.write("locked.adf", "x");
        ::chmod(unreadable.c_str(), 0);
    }
    try {
        waitForTask(loadListFile(unreadable, list, boxes));
        ADD_FAILURE() << "no failure";
    } catch (const ListFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + unreadable);
    }
    EXPECT_EQ(list.usedSlots, 0);
}

// Lets writes of this process fail beyond a size, as a full disk would, for a scope.
class FileSizeLimit {
public:
    // The limit holds for the whole process, so an object of this class should live just as long
    // as the save under test.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Going beyond the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error that the save can report, so it is set before the
        // limit.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // The hard limit stays as it was, so the destructor may raise the soft one again without
        // special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // Restored after the limit, so there is no moment when a write could still meet the limit
        // with the default action in force.
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// The failure's text of a save while writes beyond the size fail.
std::string saveFailureBeyond(rlim_t bytes, const std::string& path, const GameList& list) {
    // Lives until the function returns, so the caller reads and compares files with the old limit
    // back in force.
    FileSizeLimit limit(bytes);
    try {
        waitForTask(saveListFile(path, list));
    } catch (const ListFileError& e) {
        return e.what();
    }
    return "no failure";
}

TEST_F(ListFileTest, FailedSaveLeavesTheOldFileWhole) {
    const std::string old = fixtureFile(7, {fullEntry("/g/old.trn")});
    dir.write("Corvane.adf", old);
    for (int i = 0; i < 20; ++i) {
        list.appendEntry("/g/new" + std::to_string(i) + ".trn");
        list.keepNewEntry();
    }
    // Twenty entries need far more than 200 bytes, so the write must fail part of the way through.
    EXPECT_EQ(saveFailureBeyond(200, path, list), "Cannot create file " + path);
    EXPECT_EQ(readFileBytes(path), old);
    // No half-written file may be left beside the old one.
    EXPECT_EQ(filesInFolder(), QStringList{"Corvane.adf"});

    // A plain file stands where the folder would have to be, so the list file cannot be made
    // there.
    dir.write("plain", "");
    EXPECT_THROW(waitForTask(saveListFile(dir.file("plain/Corvane.adf"), list)), ListFileError);
}

// A list larger than the save's buffer goes to the file in pieces: the file holds exactly
// the bytes of the list; a write that fails after the first pieces leaves the old file.
TEST_F(ListFileTest, LargeListIsSavedInPiecesAsItsBytesOrNotAtAll) {
    for (int i = 0; i < 3000; ++i) {
        // The append is done before the element is looked up, so the reference is good for this
        // round. It must not be kept past the next append, which may move the entries.
        GameEntry& e = list.entries[size_t(list.appendEntry("/g/" + std::to_string(i) + ".trn"))];
        e.game = "Game " + std::to_string(i) + std::string(200, 'g');
        e.resultFolder = "/g/results/" + std::to_string(i) + "/";
        list.keepNewEntry();
    }
    // No entry has a password, so the bytes do not depend on which key file is used and can be
    // compared with those of saveListFile.
    PasswordProtector passwords(dir.file("key"));
    const std::string bytes = writeListFile(list, passwords);
    ASSERT_GT(bytes.size(), 600'000u); // more than two pieces
    waitForTask(saveListFile(path, list));
    EXPECT_EQ(readFileBytes(path), bytes);

    const std::string old = fixtureFile(7, {fullEntry("/g/old.trn")});
    dir.write("Corvane.adf", old);
    // The limit lies below the size of the list but beyond its first pieces, so the failure comes
    // after a part has already been written.
    EXPECT_EQ(saveFailureBeyond(400'000, path, list), "Cannot create file " + path);
    EXPECT_EQ(readFileBytes(path), old);
    EXPECT_EQ(filesInFolder(), QStringList{"Corvane.adf"});
}

TEST_F(ListFileTest, SaveMakesTheDataFolderWhenFirstWritten) {
    // Both folder levels are missing at first. The 19 bytes are those of an empty list.
    const std::string first = dir.file("share/corvane/Corvane.adf");
    waitForTask(saveListFile(first, list));
    EXPECT_EQ(readFileBytes(first).size(), 19u);
}

// Another running copy holds the list file: reading it must leave no trace.
TEST_F(ListFileTest, PeekReadsTheEntriesWithoutBoxesBackupsOrCopies) {
    // The second entry stops after 10 bytes. An ordinary load would throw here and keep a damaged
    // copy, while a peek returns quietly with the one whole entry.
    const std::string cut = fixtureHead(7, 2) + fixtureEntry(fullEntry("/g/a.trn"), 7) +
                            fixtureEntry(fullEntry("/g/b.trn"), 7).substr(0, 10);
    // The version 6 file stands for the other trace a load leaves: the upgrade box and its backup.
    const std::pair<std::string, std::int32_t> files[] = {
        {fixtureFile(6, {fullEntry("/g/a.trn"), fullEntry("/g/b.trn")}), 2}, {cut, 1}};
    for (const auto& [file, entries] : files) {
        dir.write("Corvane.adf", file);
        GameList peeked;
        peekListFile(path, peeked);
        EXPECT_EQ(peeked.liveCount, entries);
        EXPECT_EQ(filesInFolder(), QStringList{"Corvane.adf"});
        EXPECT_EQ(readFileBytes(path), file);
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ListFileTest, PasswordsThatCannotBeProtectedAreNamedInOneBoxBeforeTheSave) {
    dir.write("not-a-folder", "");
    // "not-a-folder" is a plain file, so the folder for the key cannot be made below it.
    const std::string unusableKey = dir.file("not-a-folder/corvane/key");
    struct Case {
        const char* config; // XDG_CONFIG_HOME; nullptr: unset, and no HOME either
        bool passwords;
        std::vector<std::string> texts;
    };
    // The second case has the unusable key but no passwords: nothing needs sealing, so nothing is
    // told.
    const Case cases[] = {
        {"config", true, {}},
        {"not-a-folder", false, {}},
        {"not-a-folder",
         true,
         {"The POP3 password of Alpha, Gamma cannot be stored, because the key that protects "
          "it cannot be made or read in " +
          unusableKey + ". It is saved empty, and the next check asks for it."}},
        {nullptr,
         true,
         {"The POP3 password of Alpha, Gamma cannot be stored, because no home folder is set "
          "for the key that protects it. It is saved empty, and the next check asks for it."}},
    };
    // Kept because the last case unsets HOME for the whole process; it is put back at the end of
    // each round.
    const QByteArray home = qgetenv("HOME");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "no home");
        if (c.config) {
            qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.file(c.config)));
        } else {
            qunsetenv("XDG_CONFIG_HOME");
            qunsetenv("HOME");
        }
        GameList games;
        for (const char* game : {"Alpha", "Beta", "Gamma"}) {
            const std::int32_t s = games.appendEntry(std::string("/g/") + game + ".trn");
            games.entries[size_t(s)].game = game;
            // Alpha and Gamma get a password and Beta none, so a correct text names the two in one
            // box and leaves Beta out.
            games.entries[size_t(s)].password = c.passwords && game[0] != 'B' ? "secret" : "";
            games.keepNewEntry();
        }
        ScriptedMessageBoxes warned;
        waitForTask(warnOfPasswordsNotStored(games, warned));
        EXPECT_EQ(warned.texts(), c.texts);
        for (const auto& shown : warned.shown)
            EXPECT_EQ(shown.kind, MessageKind::Warning);
        qputenv("HOME", home);
    }
}

} // namespace
