/*
 * Runs the main form's Add, Edit and Delete commands through their click handlers and checks the
 * rows and the list behind them. A test first scripts what the user will do, with a file choice, a
 * message box answer or an OnNextModal handler, then calls the click handler, and lets
 * finishCommands complete the work before it looks at results. Rows show slot numbers, and a slot
 * given up by a cancel or a deletion is not used again, so the numbers can have gaps.
 */
#include "EditorFixture.h"

#include "app/Startup.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Answers the entry editor: sets the game name and presses OK.
void nameAndOk(QDialog& dialog, const char* game) {
    // A failed ASSERT returns from this helper only, leaving the editor without an OK click.
    auto* e = qobject_cast<GameEntryDialog*>(&dialog);
    ASSERT_NE(e, nullptr);
    e->gameEdit->setText(QString::fromLatin1(game));
    e->okButton->click();
}

TEST(ListCommands, AddAsksForATrnFileInTheHomeFolder) {
    EditorFixture f;
    f.form->onAddClicked();
    f.finishCommands();
    ASSERT_EQ(f.files.requests.size(), 1u);
    EXPECT_EQ(f.files.requests[0].filter, "VGA TRN file|*.trn");
    EXPECT_EQ(f.files.requests[0].initialFolder, QDir::homePath().toStdString());
    EXPECT_EQ(f.list().usedSlots, 0) << "a cancelled file dialog adds nothing";
}

TEST(ListCommands, AddThenCancelUsesUpASlotAndTheNextAddCopiesFromIt) {
    EditorFixture f;
    f.addEntry("/g/player1.trn", "One");
    const int second = f.addEntry("/g/player2.trn", "Two");
    // Used only before the Add commands below, since appending can grow entries and a reference
    // into it might not survive that.
    GameEntry& defaults = f.list().entries[size_t(second)];
    defaults.smtpServer = "smtp.example.org";
    defaults.pop3Server = "pop.example.org";
    defaults.password = "secret";

    f.files.choose("/g/player3.trn");
    std::string shownFile, shownSmtp;
    OnNextModal cancelled([&](QDialog&) {
        shownFile = f.editor().turnFileLabel->text().toStdString();
        shownSmtp = f.editor().smtpServerEdit->text().toStdString();
        // This text must not turn up in the next entry: the cancelled editor stores nothing, so
        // slot 2 keeps the server it copied from slot 1.
        f.editor().smtpServerEdit->setText(QStringLiteral("typed, then cancelled"));
        f.editor().cancelButton->click();
    });
    f.form->onAddClicked();
    f.finishCommands();
    ASSERT_TRUE(cancelled.ran());
    EXPECT_EQ(shownFile, "/g/player3.trn");
    EXPECT_EQ(shownSmtp, "smtp.example.org");
    EXPECT_EQ(f.rowTexts(), (std::vector<std::string>{"0", "1"}));
    // The cancelled entry occupied slot 2, so three slots are used while two entries live.
    EXPECT_EQ(f.list().liveCount, 2);
    EXPECT_EQ(f.list().usedSlots, 3);
    EXPECT_FALSE(f.list().entries[2].live());

    f.files.choose("/g/player4.trn");
    OnNextModal kept([](QDialog& d) { nameAndOk(d, "Four"); });
    f.form->onAddClicked();
    f.finishCommands();
    ASSERT_TRUE(kept.ran());
    EXPECT_EQ(f.rowTexts(), (std::vector<std::string>{"0", "1", "3"}));
    EXPECT_EQ(f.list().liveCount, 3);
    EXPECT_EQ(f.list().usedSlots, 4);
    const GameEntry& added = f.list().entries[3];
    EXPECT_EQ(added.turnFile, "/g/player4.trn");
    EXPECT_EQ(added.game, "Four");
    // The value travels from slot 1 to slot 2 when the first Add starts, and from slot 2 to slot 3
    // with the second. It would be lost if cancelling cleared the account settings.
    EXPECT_EQ(added.smtpServer, "smtp.example.org") << "copied through the emptied slot";
    EXPECT_EQ(added.password, "secret");
    EXPECT_EQ(added.allySlots, 0);
}

TEST(ListCommands, AddOfAListedPathIsRefusedSilently) {
    EditorFixture f;
    f.addEntry("/g/Player1.trn", "One");
    // Differs from the listed path only in the case of its letters, which still counts as the same
    // file.
    f.files.choose("/g/pLAYER1.TRN");
    // Set up only to notice an editor that opens against expectation; ran() stays false if none
    // does.
    OnNextModal opened([](QDialog&) {});
    f.form->onAddClicked();
    f.finishCommands();
    EXPECT_FALSE(opened.ran());
    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_EQ(f.list().usedSlots, 1);
    EXPECT_EQ(f.rowTexts(), (std::vector<std::string>{"0"}));
}

TEST(ListCommands, DeleteAsksAndRemovesOnlyOnYes) {
    EditorFixture f;
    f.addEntry("/g/player1.trn", "One");
    f.addEntry("/g/player2.trn", "Two");

    f.listView().clearSelection();
    f.form->onDeleteClicked();
    f.finishCommands();
    EXPECT_TRUE(f.boxes.shown.empty()) << "no row selected: nothing to ask";

    f.selectRow(0);
    f.boxes.answer(MessageAnswer::No);
    f.form->onDeleteClicked();
    f.finishCommands();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].kind, MessageKind::Confirmation);
    EXPECT_EQ(f.boxes.shown[0].text, "Delete /g/player1.trn from TRN list?");
    EXPECT_EQ(f.boxes.shown[0].buttons, buttonYes | buttonNo);
    EXPECT_EQ(f.rowTexts(), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(f.list().liveCount, 2);

    // Row 0 is a different entry each time: the first pass deletes slot 0, the second slot 1,
    // which has moved up. Both slots remain used, so usedSlots stays 2 while liveCount falls to 0.
    for (int i = 0; i < 2; ++i) {
        f.selectRow(0);
        f.boxes.answer(MessageAnswer::Yes);
        f.form->onDeleteClicked();
        f.finishCommands();
    }
    EXPECT_TRUE(f.rowTexts().empty());
    EXPECT_EQ(f.list().liveCount, 0);
    EXPECT_EQ(f.list().usedSlots, 2);
    EXPECT_TRUE(f.list().liveSlots().empty());
}

TEST(ListCommands, EditAfterADeletionActsOnTheEntryTheRowShows) {
    EditorFixture f;
    for (const char* trn : {"/g/player1.trn", "/g/player2.trn", "/g/player3.trn"})
        f.addEntry(trn, "old");
    f.selectRow(0);
    f.form->onDeleteClicked();
    f.finishCommands(); // the scripted box answers Yes, its default
    ASSERT_EQ(f.rowTexts(), (std::vector<std::string>{"1", "2"}));

    // Row 1 now shows slot 2. Taking the row number for the slot would edit player2.trn instead,
    // which the checks on entries 1 and 2 would reveal.
    f.selectRow(1);
    std::string shownFile;
    OnNextModal edit([&](QDialog& d) {
        shownFile = f.editor().turnFileLabel->text().toStdString();
        nameAndOk(d, "renamed");
    });
    f.form->onEditClicked();
    f.finishCommands();
    ASSERT_TRUE(edit.ran());
    EXPECT_EQ(shownFile, "/g/player3.trn");
    EXPECT_EQ(f.list().entries[2].game, "renamed");
    EXPECT_EQ(f.list().entries[1].game, "old");
    EXPECT_EQ(f.editor().editedSlot, 2);

    f.listView().clearSelection();
    OnNextModal none([](QDialog&) {});
    f.form->onEditClicked();
    f.finishCommands();
    EXPECT_FALSE(none.ran());
}

} // namespace
