/*
 * Takes games and allies through the whole program: the Add and Edit commands, their dialogs, the
 * closing of the window, and a second set of windows that reads the list file back. The helpers
 * queue the file choice and the dialog answers before starting a command, because the command asks
 * for them while it runs. One test carries the state from start to end, so its steps depend on
 * their order.
 */
#include "EditorFixture.h"

#include "app/Startup.h"
#include "support/WaitForTask.h"
#include "views/GameListModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// In the open entry editor: "+" with the ally editor answered OK.
void plusAlly(GameEntryDialog& e, const char* address, std::uint8_t forward) {
    OnNextModal allyEditor([&](QDialog& d) {
        auto& a = *qobject_cast<AllyDialog*>(&d);
        a.addressEdit->setText(QString::fromLatin1(address));
        a.subjectEdit->setText(QStringLiteral("Result"));
        // The forward mode serves directly as the index in the box, so the box's items must stay
        // in the order of the mode values.
        a.forwardBox->setCurrentIndex(forward);
        a.okButton->click();
    });
    clickThroughDialog(*e.addAllyButton, *e.parentWidget()->findChild<AllyDialog*>());
}

// Adds a TRN file through the Add command; `fill` runs in the open editor, which is then
// left with OK when `ok`, else with Cancel.
void addThroughDialog(EditorFixture& f, const std::string& trn, bool ok,
                      const std::function<void(GameEntryDialog&)>& fill) {
    // Queued before the command starts, as Add asks for the turn file first and opens the editor
    // on it.
    f.files.choose(trn);
    OnNextModal editor([&](QDialog&) {
        fill(f.editor());
        (ok ? f.editor().okButton : f.editor().cancelButton)->click();
    });
    f.form->onAddClicked();
    f.finishCommands();
    ASSERT_TRUE(editor.ran());
}

TEST(Editing, ChangesReachTheListFileAndReadBackAtTheNextStart) {
    // The password's key goes into a private configuration folder, not the user's.
    const TempDir config;
    // Set before the fixture is made. Locals are destroyed in reverse order, so the variable and
    // the folder outlast both sets of windows.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));
    const auto restoreConfig = qScopeGuard([] { qunsetenv("XDG_CONFIG_HOME"); });
    EditorFixture f;

    addThroughDialog(f, "/g/one/player1.trn", true, [&](GameEntryDialog& e) {
        e.gameEdit->setText(QStringLiteral("Alpha"));
        e.smtpServerEdit->setText(QStringLiteral("smtp.example.org"));
        e.pop3ServerEdit->setText(QStringLiteral("pop.example.org"));
        e.passwordEdit->setText(QStringLiteral("s3cret"));
        e.deleteOnSuccessBox->setChecked(true);
        // Answers the file dialog of the Find button. Only the folder is kept, with its slash:
        // /opt/vga/winplan.exe is read back as /opt/vga/.
        f.files.choose("/opt/vga/winplan.exe");
        e.findButton->click();
        plusAlly(e, "kept@example.org", forwardAlways);
        plusAlly(e, "flagged@example.org", forwardAsk);
        // Flags the second ally before OK. It must be missing after the restart, where the ally
        // added later stands at index 1.
        e.allyList->setCurrentRow(1);
        e.removeAllyButton->click();
    });
    addThroughDialog(f, "/g/two/player2.trn", false, [](GameEntryDialog& e) {
        plusAlly(e, "never.saved@example.org", forwardNever);
    });
    addThroughDialog(f, "/g/three/player3.trn", true,
                     [](GameEntryDialog& e) { e.gameEdit->setText(QStringLiteral("Gamma")); });

    // Edit the first game, add an ally, then cancel: only the ally stays.
    f.selectRow(0);
    OnNextModal edit([&](QDialog&) {
        f.editor().gameEdit->setText(QStringLiteral("not kept"));
        plusAlly(f.editor(), "late@example.org", forwardNever);
        f.editor().cancelButton->click();
    });
    f.form->onEditClicked();
    f.finishCommands();
    ASSERT_TRUE(edit.ran());
    // Rows show slot numbers. The cancelled add used slot 1 and left it empty, so the third game
    // sits in slot 2.
    ASSERT_EQ(f.rowTexts(), (std::vector<std::string>{"0", "2"}));

    f.form->show();
    ASSERT_TRUE(f.closeWindow());
    // The first windows must be gone before createWindows, so that what follows can come only from
    // the saved data.
    f.form.reset();

    const auto again = createWindows();
    GameList& list = again->gameList();
    ASSERT_EQ(list.liveCount, 2);
    ASSERT_EQ(rowsOf(*again).rowCount(), 2);
    const GameEntry& first = list.entries[0];
    EXPECT_EQ(first.turnFile, "/g/one/player1.trn");
    EXPECT_EQ(first.game, "Alpha");
    EXPECT_EQ(first.smtpServer, "smtp.example.org");
    // The password stays sealed until a command needs it; the editor shows it opened.
    EXPECT_EQ(first.password, "");
    auto& editor = windowChild<GameEntryDialog>(*again);
    // Loading the entry into the editor unseals the password and also fills it in on the entry
    // itself, which the reference `first` shows: empty before, s3cret after.
    waitForTask(editor.loadEntry(0));
    EXPECT_EQ(editor.passwordEdit->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(first.password, "s3cret");
    EXPECT_EQ(first.clientFolder, "/opt/vga/");
    EXPECT_TRUE(first.deleteOnSuccess);
    ASSERT_EQ(first.allyCount, 2);
    ASSERT_EQ(first.allySlots, 2);
    EXPECT_EQ(first.allies[0].address, "kept@example.org");
    EXPECT_EQ(first.allies[0].forward, forwardAlways);
    EXPECT_EQ(first.allies[0].subjectFilter, "Result");
    EXPECT_EQ(first.allies[1].address, "late@example.org");
    EXPECT_FALSE(first.allies[1].deleted);

    // The empty slot is not carried through the file, so the game from slot 2 comes back as
    // entries[1].
    const GameEntry& third = list.entries[1];
    EXPECT_EQ(third.turnFile, "/g/three/player3.trn");
    EXPECT_EQ(third.game, "Gamma");
    EXPECT_EQ(third.smtpServer, "smtp.example.org") << "defaults copied through the emptied slot";
    EXPECT_EQ(third.allySlots, 0);

    again->show();
    // The spy has to be connected before close(), or the signal could pass uncounted.
    QSignalSpy closed(again.get(), &MainWindow::closed);
    again->close();
    finishCommands(*again);
    EXPECT_EQ(closed.size(), 1);
}

} // namespace
