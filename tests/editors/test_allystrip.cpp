/*
 * Drives the ally list of the entry editor and the ally editor opened from it, and checks what
 * ends up in the GameEntry. The tests put an entry in the fixture's list, wait for loadEntry, then
 * press the real buttons or call the handlers. Adding, flagging and restoring an ally change the
 * entry at once, without the entry editor's OK, while a game name typed there is lost on Cancel.
 * Modal dialogs are answered by OnNextModal objects, made before the dialog opens.
 */
#include "EditorFixture.h"
#include "platform/ModalWait.h"
#include "support/WaitForTask.h"
#include "views/ReadableColor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Answers the ally editor: fills it and presses OK.
void typeAlly(QDialog& dialog, const char* address, const char* file, int forward = -1) {
    // A dialog of another type fails here and returns from this helper only; OnNextModal then
    // rejects what is still open.
    auto* a = qobject_cast<AllyDialog*>(&dialog);
    ASSERT_NE(a, nullptr);
    a->addressEdit->setText(QString::fromLatin1(address));
    a->attachmentFilterEdit->setText(QString::fromLatin1(file));
    // The default of -1 leaves the box as loadAlly set it, so a test can see the forward mode a
    // new ally gets by itself.
    if (forward >= 0)
        a->forwardBox->setCurrentIndex(forward);
    a->okButton->click();
}

// Looks for one pixel of exactly this colour in the row as painted. A near shade does not count,
// so the caller must pass the very colour the row is drawn with, including its variant on a
// selected row.
bool rowShowsColor(QListWidget& list, int row, const QColor& color) {
    const QRect rect = list.visualItemRect(list.item(row));
    const QImage image = list.viewport()->grab(rect).toImage();
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == color)
                return true;
    return false;
}

TEST(AllyStrip, AddedAlliesStayInTheEntryWhenTheEditorIsCancelled) {
    EditorFixture f;
    const int s = f.addEntry("/g/player1.trn", "One");
    std::string addCaption;
    bool okAfterPlus = false;
    int rowsAfterPlus = 0;
    OnNextModal entryEditor([&](QDialog&) {
        GameEntryDialog& e = f.editor();
        e.gameEdit->setText(QStringLiteral("lost on Cancel"));
        for (const char* address : {"a@example.org", "b@example.org"}) {
            // Made inside the outer action, when the outer watch has already unhooked itself, so
            // this one alone sees the ally editor. It lives for one pass of the loop, giving each
            // add its own watch.
            OnNextModal allyEditor([&](QDialog& d) {
                addCaption = d.windowTitle().toStdString();
                typeAlly(d, address, "player2");
            });
            clickThroughDialog(*e.addAllyButton, f.allyEditor());
        }
        // An ally editor left with Cancel adds nothing.
        OnNextModal cancelled([](QDialog& d) {
            // Types an address but presses no button, so OnNextModal rejects the dialog once the
            // action returns.
            qobject_cast<AllyDialog*>(&d)->addressEdit->setText(QStringLiteral("c@example.org"));
        });
        clickThroughDialog(*e.addAllyButton, f.allyEditor());
        okAfterPlus = e.okButton->isEnabled();
        rowsAfterPlus = e.allyList->count();
        // Rows show the ally's number counted from 0, not its address, so the second ally reads 1.
        EXPECT_EQ(e.allyList->item(1)->text(), QStringLiteral("1"));
        e.cancelButton->click();
    });
    waitForTask(f.editor().loadEntry(s));
    EXPECT_EQ(waitForTask(showModal(f.editor())), QDialog::Rejected);
    ASSERT_TRUE(entryEditor.ran());

    const GameEntry& entry = f.list().entries[size_t(s)];
    EXPECT_EQ(addCaption, "Add Ally");
    EXPECT_TRUE(okAfterPlus);
    EXPECT_EQ(rowsAfterPlus, 2);
    // The entry keeps its old name although the editor's box was changed, while both allies below
    // outlive the same Cancel.
    EXPECT_EQ(entry.game, "One");
    ASSERT_EQ(entry.allySlots, 2);
    EXPECT_EQ(entry.allyCount, 2);
    ASSERT_EQ(entry.allies.size(), 2u);
    EXPECT_EQ(entry.allies[1].address, "b@example.org");
    EXPECT_EQ(entry.allies[1].attachmentFilter, "player2");
    EXPECT_EQ(entry.allies[1].forward, forwardNever) << "a new ally forwards never by default";
    EXPECT_EQ(f.allyEditor().editedAlly, -1) << "the cancelled add kept its -1";
}

TEST(AllyStrip, MinusFlagsAndRestoresWithTheRowInRed) {
    EditorFixture f;
    const int s = f.addEntry("/g/player1.trn", "One");
    f.addAlly(s, "a@example.org");
    f.addAlly(s, "b@example.org");
    GameEntryDialog& e = f.editor();
    // A reference into the list, so the checks below see each press of "-" as soon as it is
    // handled, with OK never pressed.
    const GameEntry& entry = f.list().entries[size_t(s)];
    waitForTask(e.loadEntry(s));
    e.show();

    // Without a selected row "-" does nothing.
    e.allyList->clearSelection();
    e.removeAllyButton->click();
    EXPECT_FALSE(e.okButton->isEnabled());

    f.selectAllyRow(1);
    e.removeAllyButton->click();
    EXPECT_TRUE(entry.allies[1].deleted);
    // Flagging lowers allyCount from 2 to 1, but the ally keeps its place in the vector and its
    // row in the list, which lets a second "-" restore it.
    EXPECT_EQ(entry.allyCount, 1);
    EXPECT_TRUE(e.okButton->isEnabled());
    // Yellow on the selection colour, as a readable variant of it there.
    EXPECT_TRUE(rowShowsColor(
        *e.allyList, 1, readableOn(Qt::yellow, e.allyList->palette().color(QPalette::Highlight))));
    // Moves the selection away, since row 1 shows plain red only when it is not highlighted. The
    // check on row 0 makes sure that the red marks the flagged row alone.
    f.selectAllyRow(0);
    EXPECT_TRUE(rowShowsColor(*e.allyList, 1, Qt::red));
    EXPECT_FALSE(rowShowsColor(*e.allyList, 0, Qt::red));

    f.selectAllyRow(1);
    e.removeAllyButton->click();
    EXPECT_FALSE(entry.allies[1].deleted);
    EXPECT_EQ(entry.allyCount, 2);
    f.selectAllyRow(0);
    EXPECT_FALSE(rowShowsColor(*e.allyList, 1, Qt::red));
    EXPECT_EQ(e.allyList->count(), 2);
    e.hide();
}

TEST(AllyStrip, DoubleClickOnAFlaggedAllyAsksBeforeEditing) {
    struct Case {
        MessageAnswer answer;
        bool restored;
    };
    for (const Case c : {Case{MessageAnswer::Cancel, false}, Case{MessageAnswer::Yes, true}}) {
        EditorFixture f;
        const int s = f.addEntry("/g/player1.trn", "One");
        f.addAlly(s, "a@example.org");
        GameEntry& entry = f.list().entries[size_t(s)];
        // Flags the ally by hand. addAlly counted it as live, so allyCount must go back from 1 to
        // 0 to agree with the flag.
        entry.allies[0].deleted = true;
        entry.allyCount = 0;
        GameEntryDialog& e = f.editor();
        waitForTask(e.loadEntry(s));
        f.selectAllyRow(0);
        f.boxes.answer(c.answer);

        std::string caption;
        // Made for both answers. After Cancel no ally editor opens, so the action must not run,
        // and ran() tells the two cases apart.
        OnNextModal allyEditor([&](QDialog& d) {
            caption = d.windowTitle().toStdString();
            EXPECT_EQ(qobject_cast<AllyDialog*>(&d)->addressEdit->text(),
                      QStringLiteral("a@example.org"));
            typeAlly(d, "new@example.org", "player4", forwardAlways);
        });
        waitForTask(e.onAllyDoubleClicked());

        ASSERT_EQ(f.boxes.shown.size(), 1u);
        EXPECT_EQ(f.boxes.shown[0].kind, MessageKind::Confirmation);
        EXPECT_EQ(f.boxes.shown[0].text,
                  "Entry is currently flagged to be deleted, undelete and continue?");
        EXPECT_EQ(f.boxes.shown[0].buttons, buttonYes | buttonCancel);
        EXPECT_TRUE(e.okButton->isEnabled()) << "whatever the answer";
        // With Cancel the ally stays deleted and the count 0; with Yes the flag is cleared and the
        // count returns to 1 before the editor opens on it.
        EXPECT_EQ(entry.allies[0].deleted, !c.restored);
        EXPECT_EQ(entry.allyCount, c.restored ? 1 : 0);
        EXPECT_EQ(allyEditor.ran(), c.restored);
        if (c.restored) {
            EXPECT_EQ(caption, "Edit Ally");
            EXPECT_EQ(entry.allies[0].address, "new@example.org");
            EXPECT_EQ(entry.allies[0].forward, forwardAlways);
            EXPECT_EQ(entry.allySlots, 1) << "editing adds no slot";
        }
    }
}

TEST(AllyEditor, LoadsTheAllyAndSelectsTheAddressWhenShown) {
    EditorFixture f;
    const int s = f.addEntry("/g/player1.trn", "One");
    f.addAlly(s, "a@example.org", forwardAsk);
    // The box offers three modes, at indexes 0 to 2, so 7 matches none of them.
    f.addAlly(s, "odd@example.org", 7);
    waitForTask(f.editor().loadEntry(s));
    AllyDialog& a = f.allyEditor();
    EXPECT_GE(a.width(), 347);
    EXPECT_GE(a.height(), 108);
    EXPECT_EQ(a.minimumSize(), a.maximumSize());
    ASSERT_EQ(a.forwardBox->count(), 3);
    EXPECT_EQ(a.forwardBox->itemText(2), QStringLiteral("Always"));
    EXPECT_FALSE(a.forwardBox->isEditable());

    a.loadAlly(s, 0);
    EXPECT_EQ(a.windowTitle(), QStringLiteral("Edit Ally"));
    EXPECT_EQ(a.forwardBox->currentText(), QStringLiteral("Ask"));
    bool addressSelected = false;
    OnNextModal check([&](QDialog&) {
        // The whole address must be selected and the box focused, so that typing replaces the old
        // address straight away.
        addressSelected = a.addressEdit->selectedText() == QStringLiteral("a@example.org") &&
                          a.focusWidget() == a.addressEdit;
        a.subjectEdit->setText(QStringLiteral("lost"));
        a.cancelButton->click();
    });
    EXPECT_EQ(waitForTask(showModal(a)), QDialog::Rejected);
    EXPECT_TRUE(addressSelected);
    EXPECT_EQ(f.list().entries[size_t(s)].allies[0].subjectFilter, "");

    // An unknown forward mode selects nothing, and OK leaves it as it was.
    a.loadAlly(s, 1);
    EXPECT_EQ(a.forwardBox->currentIndex(), -1);
    a.subjectEdit->setText(QStringLiteral("Result"));
    a.okButton->click();
    EXPECT_EQ(f.list().entries[size_t(s)].allies[1].forward, 7);
    EXPECT_EQ(f.list().entries[size_t(s)].allies[1].subjectFilter, "Result");

    // An index of -1 stands for a new ally: the fields must be reset, with nothing left over from
    // the ally loaded before.
    a.loadAlly(s, -1);
    EXPECT_EQ(a.windowTitle(), QStringLiteral("Add Ally"));
    EXPECT_EQ(a.addressEdit->text(), QString());
    EXPECT_EQ(a.forwardBox->currentText(), QStringLiteral("Never"));
}

} // namespace
