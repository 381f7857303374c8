// The password a user types in the entry editor of the real program, on a desktop whose
// session has a keyring: stored there, never in the list file, and removed with the game.
#include "gamelist/Keyring.h"
#include "gamelist/ListFile.h"
#include "support/DesktopSession.h"
#include "support/PrivateKeyring.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <gtest/gtest.h>

namespace {

const std::string account = "POP3 player@pop.example.org";

// The real program on the list file in `data`, its main window active, on the keyring's bus.
struct KeyringDesktop {
    DesktopSession& desktop = DesktopSession::instance();
    CorvaneProcess corvane;
    QString mainWindow;

    explicit KeyringDesktop(const TempDir& data)
        : corvane(QString::fromStdString(data.path()), {}, sessionBus()) {
        mainWindow = corvane.showMainWindow();
    }

    static QProcessEnvironment sessionBus() {
        QProcessEnvironment env;
        env.insert("DBUS_SESSION_BUS_ADDRESS", qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        return env;
    }

    // Alt+X once the step before has ended (a delete still waits for the keyring with the
    // tool bar off), and the program writes the list file as it ends.
    void exit() {
        ASSERT_TRUE(corvane.waitUntilIdle(mainWindow));
        desktop.activate(mainWindow);
        desktop.key(QStringLiteral("alt+x"));
        const bool ended = corvane.waitForExit();
        if (!ended)
            desktop.screenshot(QStringLiteral("not-ended"));
        EXPECT_TRUE(ended) << titles() << "; focus on '"
                           << desktop.activeWindowTitle().toStdString() << "'; "
                           << corvane.errors().toStdString();
    }

    // Opens the entry editor on the first game, the keyboard focus in its password box:
    // from the game's name, twelve steps along the tab chain.
    bool openPasswordBox() {
        desktop.key(QStringLiteral("Down"));
        desktop.key(QStringLiteral("alt+e"));
        if (desktop.waitForFocusedWindow(QStringLiteral("^Add/Edit TRN Entry$")).isEmpty())
            return false;
        for (int i = 0; i < 12; ++i)
            desktop.key(QStringLiteral("Tab"));
        return true;
    }

    std::string titles() const { return desktop.windowTitles().join(u'|').toStdString(); }
};

TEST(KeyringDesktop, TypedPasswordIsKeptInTheKeyringAndDeleteRemovesIt) {
    TempDir data;
    GameList list;
    list.appendEntry(data.write("alpha/player3.trn", "turn"));
    list.entries[0].game = "Alpha";
    list.entries[0].pop3Server = "pop.example.org";
    list.entries[0].pop3User = "player";
    list.keepNewEntry();
    const std::string listFile = data.file("Corvane.adf");
    waitForTask(saveListFile(listFile, list));

    {
        KeyringDesktop d(data);
        ASSERT_FALSE(d.mainWindow.isEmpty()) << d.titles();
        ASSERT_TRUE(d.openPasswordBox()) << d.titles();
        d.desktop.type(QStringLiteral("typed pa55"));
        d.desktop.screenshot(QStringLiteral("password-typed"));
        d.desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(d.desktop.waitForNoWindow(QStringLiteral("^Add/Edit TRN Entry$")))
            << d.titles();
        d.exit();
    }
    EXPECT_EQ(PrivateKeyring::passwordOf(account), "typed pa55");
    const std::string saved = readFileBytes(listFile);
    EXPECT_EQ(saved.find("typed pa55"), std::string::npos);
    EXPECT_NE(saved.find(Keyring::reference(account)), std::string::npos);

    {
        KeyringDesktop d(data);
        ASSERT_FALSE(d.mainWindow.isEmpty()) << d.titles();
        d.desktop.key(QStringLiteral("Down"));
        d.desktop.key(QStringLiteral("alt+d"));
        ASSERT_FALSE(d.desktop.waitForFocusedWindow(QStringLiteral("^Confirm$")).isEmpty())
            << d.titles();
        d.desktop.key(QStringLiteral("alt+y"));
        ASSERT_TRUE(d.desktop.waitForNoWindow(QStringLiteral("^Confirm$"))) << d.titles();
        d.exit();
    }
    EXPECT_EQ(PrivateKeyring::passwordOf(account), "");
}

// A password kept in the keyring is removed in the editor by emptying its box: the keyring
// entry goes (no other game reads that mailbox) and the list file holds no reference, so
// no later command logs in with it.
TEST(KeyringDesktop, AnEmptiedPasswordBoxRemovesTheKeyringEntry) {
    TempDir data;
    GameList list;
    list.appendEntry(data.write("beta/player4.trn", "turn"));
    list.entries[0].game = "Beta";
    list.entries[0].pop3Server = "pop.example.org";
    list.entries[0].pop3User = "emptied";
    list.entries[0].password = "kept pa55";
    list.keepNewEntry();
    const std::string listFile = data.file("Corvane.adf");
    waitForTask(saveListFile(listFile, list));
    const std::string kept = "POP3 emptied@pop.example.org";
    ASSERT_EQ(PrivateKeyring::passwordOf(kept), "kept pa55");

    {
        KeyringDesktop d(data);
        ASSERT_FALSE(d.mainWindow.isEmpty()) << d.titles();
        ASSERT_TRUE(d.openPasswordBox()) << d.titles();
        d.desktop.key(QStringLiteral("ctrl+a"));
        d.desktop.key(QStringLiteral("BackSpace"));
        d.desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(d.desktop.waitForNoWindow(QStringLiteral("^Add/Edit TRN Entry$")))
            << d.titles();
        // The entry goes once the list file no longer refers to it.
        EXPECT_TRUE(pollUntil([&] { return PrivateKeyring::passwordOf(kept).empty(); }, 10000));
        d.exit();
    }
    const ListFileContents saved = readListFileAt(listFile);
    ASSERT_EQ(saved.list.liveSlots().size(), 1u);
    EXPECT_TRUE(saved.list.entries[0].sealedPassword.empty());
    EXPECT_TRUE(saved.list.entries[0].password.empty());
}

} // namespace

int registered = (::testing::AddGlobalTestEnvironment(new PrivateKeyring), 0);
