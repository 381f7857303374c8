#include "EditorFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Answers the ally editor: fills it and presses OK.
void typeAlly(QDialog& dialog, const char* address, const char* file, int forward = -1) {
    auto* a = qobject_cast<TfrmEditAlly*>(&dialog);
    ASSERT_NE(a, nullptr);
    a->ebAlly->setText(QString::fromLatin1(address));
    a->ebFile->setText(QString::fromLatin1(file));
    if (forward >= 0)
        a->cbForward->setCurrentIndex(forward);
    a->buOk->click();
}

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
    f.selectRow(0);
    std::string addCaption;
    bool okAfterPlus = false;
    int rowsAfterPlus = 0;
    OnNextModal entryEditor([&](QDialog&) {
        TfrmEditTRN& e = f.editor();
        e.ebGame->setText(QStringLiteral("lost on Cancel"));
        for (const char* address : {"a@example.org", "b@example.org"}) {
            OnNextModal allyEditor([&](QDialog& d) {
                addCaption = d.windowTitle().toStdString();
                typeAlly(d, address, "player2");
            });
            e.SpeedButton2->click();
        }
        // An ally editor left with Cancel adds nothing.
        OnNextModal cancelled([](QDialog& d) {
            qobject_cast<TfrmEditAlly*>(&d)->ebAlly->setText(QStringLiteral("c@example.org"));
        });
        e.SpeedButton2->click();
        okAfterPlus = e.buOk->isEnabled();
        rowsAfterPlus = e.lbAlly->count();
        EXPECT_EQ(e.lbAlly->item(1)->text(), QStringLiteral("1"));
        e.BitBtn2->click();
    });
    f.form->buEditClick();
    ASSERT_TRUE(entryEditor.ran());

    const TTRNData& entry = f.list().TRNData[size_t(s)];
    EXPECT_EQ(addCaption, "Add Ally");
    EXPECT_TRUE(okAfterPlus);
    EXPECT_EQ(rowsAfterPlus, 2);
    EXPECT_EQ(entry.Game, "One");
    ASSERT_EQ(entry.AllySlots, 2);
    EXPECT_EQ(entry.AllyCount, 2);
    ASSERT_EQ(entry.Allies.size(), 2u);
    EXPECT_EQ(entry.Allies[1].Ally, "b@example.org");
    EXPECT_EQ(entry.Allies[1].File, "player2");
    EXPECT_EQ(entry.Allies[1].Forward, fwNever) << "a new ally forwards never by default";
    EXPECT_EQ(f.allyEditor().AllyIndex, -1) << "the cancelled add kept its -1";
}

TEST(AllyStrip, MinusFlagsAndRestoresWithTheRowInRed) {
    EditorFixture f;
    const int s = f.addEntry("/g/player1.trn", "One");
    f.addAlly(s, "a@example.org");
    f.addAlly(s, "b@example.org");
    TfrmEditTRN& e = f.editor();
    const TTRNData& entry = f.list().TRNData[size_t(s)];
    e.LoadEntry(s);
    e.show();

    // Without a selected row "-" does nothing.
    e.lbAlly->clearSelection();
    e.SpeedButton3->click();
    EXPECT_FALSE(e.buOk->isEnabled());

    f.selectAllyRow(1);
    e.SpeedButton3->click();
    EXPECT_TRUE(entry.Allies[1].Deleted);
    EXPECT_EQ(entry.AllyCount, 1);
    EXPECT_TRUE(e.buOk->isEnabled());
    EXPECT_TRUE(rowShowsColor(*e.lbAlly, 1, Qt::yellow));
    f.selectAllyRow(0);
    EXPECT_TRUE(rowShowsColor(*e.lbAlly, 1, Qt::red));
    EXPECT_FALSE(rowShowsColor(*e.lbAlly, 0, Qt::red));

    f.selectAllyRow(1);
    e.SpeedButton3->click();
    EXPECT_FALSE(entry.Allies[1].Deleted);
    EXPECT_EQ(entry.AllyCount, 2);
    f.selectAllyRow(0);
    EXPECT_FALSE(rowShowsColor(*e.lbAlly, 1, Qt::red));
    EXPECT_EQ(e.lbAlly->count(), 2);
    e.hide();
}

TEST(AllyStrip, DoubleClickOnAFlaggedAllyAsksBeforeEditing) {
    struct Case {
        TModalResult answer;
        bool restored;
    };
    for (const Case c : {Case{TModalResult::Cancel, false}, Case{TModalResult::Yes, true}}) {
        EditorFixture f;
        const int s = f.addEntry("/g/player1.trn", "One");
        f.addAlly(s, "a@example.org");
        TTRNData& entry = f.list().TRNData[size_t(s)];
        entry.Allies[0].Deleted = true;
        entry.AllyCount = 0;
        TfrmEditTRN& e = f.editor();
        e.LoadEntry(s);
        f.selectAllyRow(0);
        f.boxes.answer(c.answer);

        std::string caption;
        OnNextModal allyEditor([&](QDialog& d) {
            caption = d.windowTitle().toStdString();
            EXPECT_EQ(qobject_cast<TfrmEditAlly*>(&d)->ebAlly->text(),
                      QStringLiteral("a@example.org"));
            typeAlly(d, "new@example.org", "player4", fwAlways);
        });
        e.lbAllyDblClick();

        ASSERT_EQ(f.boxes.shown.size(), 1u);
        EXPECT_EQ(f.boxes.shown[0].kind, TMsgDlgType::Confirmation);
        EXPECT_EQ(f.boxes.shown[0].text,
                  "Entry is currently flagged to be deleted, undelete and continue?");
        EXPECT_EQ(f.boxes.shown[0].buttons, mbYes | mbCancel);
        EXPECT_TRUE(e.buOk->isEnabled()) << "whatever the answer";
        EXPECT_EQ(entry.Allies[0].Deleted, !c.restored);
        EXPECT_EQ(entry.AllyCount, c.restored ? 1 : 0);
        EXPECT_EQ(allyEditor.ran(), c.restored);
        if (c.restored) {
            EXPECT_EQ(caption, "Edit Ally");
            EXPECT_EQ(entry.Allies[0].Ally, "new@example.org");
            EXPECT_EQ(entry.Allies[0].Forward, fwAlways);
            EXPECT_EQ(entry.AllySlots, 1) << "editing adds no slot";
        }
    }
}

TEST(AllyEditor, LoadsTheAllyAndSelectsTheAddressWhenShown) {
    EditorFixture f;
    const int s = f.addEntry("/g/player1.trn", "One");
    f.addAlly(s, "a@example.org", fwAsk);
    f.addAlly(s, "odd@example.org", 7);
    f.editor().LoadEntry(s);
    TfrmEditAlly& a = f.allyEditor();
    EXPECT_GE(a.width(), 347);
    EXPECT_GE(a.height(), 108);
    EXPECT_EQ(a.minimumSize(), a.maximumSize());
    ASSERT_EQ(a.cbForward->count(), 3);
    EXPECT_EQ(a.cbForward->itemText(2), QStringLiteral("Always"));
    EXPECT_FALSE(a.cbForward->isEditable());

    a.LoadAlly(0);
    EXPECT_EQ(a.windowTitle(), QStringLiteral("Edit Ally"));
    EXPECT_EQ(a.cbForward->currentText(), QStringLiteral("Ask"));
    bool addressSelected = false;
    OnNextModal check([&](QDialog&) {
        addressSelected = a.ebAlly->selectedText() == QStringLiteral("a@example.org") &&
                          a.focusWidget() == a.ebAlly;
        a.ebSubject->setText(QStringLiteral("lost"));
        a.BitBtn2->click();
    });
    a.exec();
    EXPECT_TRUE(addressSelected);
    EXPECT_EQ(f.list().TRNData[size_t(s)].Allies[0].SubjectFilter, "");

    // An unknown forward mode selects nothing, and OK leaves it as it was.
    a.LoadAlly(1);
    EXPECT_EQ(a.cbForward->currentIndex(), -1);
    a.ebSubject->setText(QStringLiteral("Result"));
    a.buOk->click();
    EXPECT_EQ(f.list().TRNData[size_t(s)].Allies[1].Forward, 7);
    EXPECT_EQ(f.list().TRNData[size_t(s)].Allies[1].SubjectFilter, "Result");

    a.LoadAlly(-1);
    EXPECT_EQ(a.windowTitle(), QStringLiteral("Add Ally"));
    EXPECT_EQ(a.ebAlly->text(), QString());
    EXPECT_EQ(a.cbForward->currentText(), QStringLiteral("Never"));
}

} // namespace
