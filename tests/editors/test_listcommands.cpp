#include "EditorFixture.h"

#include "app/Startup.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Answers the entry editor: sets the game name and presses OK.
void nameAndOk(QDialog& dialog, const char* game) {
    auto* e = qobject_cast<TfrmEditTRN*>(&dialog);
    ASSERT_NE(e, nullptr);
    e->ebGame->setText(QString::fromLatin1(game));
    e->buOk->click();
}

TEST(ListCommands, AddAsksForATrnFileInTheHomeFolder) {
    EditorFixture f;
    f.form->buAddClick();
    ASSERT_EQ(f.files.requests.size(), 1u);
    EXPECT_EQ(f.files.requests[0].filter, "VGA TRN file|*.trn");
    EXPECT_EQ(f.files.requests[0].initialFolder, QDir::homePath().toStdString());
    EXPECT_EQ(f.list().TRNSlots, 0) << "a cancelled file dialog adds nothing";
}

TEST(ListCommands, AddThenCancelUsesUpASlotAndTheNextAddCopiesFromIt) {
    EditorFixture f;
    f.addEntry("/g/player1.trn", "One");
    const int second = f.addEntry("/g/player2.trn", "Two");
    TTRNData& defaults = f.list().TRNData[size_t(second)];
    defaults.SMTP = "smtp.example.org";
    defaults.POP3 = "pop.example.org";
    defaults.Psswrd = "secret";

    f.files.choose("/g/player3.trn");
    std::string shownFile, shownSmtp;
    OnNextModal cancelled([&](QDialog&) {
        shownFile = f.editor().laFile->text().toStdString();
        shownSmtp = f.editor().ebSMTP->text().toStdString();
        f.editor().ebSMTP->setText(QStringLiteral("typed, then cancelled"));
        f.editor().BitBtn2->click();
    });
    f.form->buAddClick();
    ASSERT_TRUE(cancelled.ran());
    EXPECT_EQ(shownFile, "/g/player3.trn");
    EXPECT_EQ(shownSmtp, "smtp.example.org");
    EXPECT_EQ(f.rowTexts(), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(f.list().TRNCount, 2);
    EXPECT_EQ(f.list().TRNSlots, 3);
    EXPECT_FALSE(f.list().TRNData[2].live());

    f.files.choose("/g/player4.trn");
    OnNextModal kept([](QDialog& d) { nameAndOk(d, "Four"); });
    f.form->buAddClick();
    ASSERT_TRUE(kept.ran());
    EXPECT_EQ(f.rowTexts(), (std::vector<std::string>{"0", "1", "3"}));
    EXPECT_EQ(f.list().TRNCount, 3);
    EXPECT_EQ(f.list().TRNSlots, 4);
    const TTRNData& added = f.list().TRNData[3];
    EXPECT_EQ(added.TRNFile, "/g/player4.trn");
    EXPECT_EQ(added.Game, "Four");
    EXPECT_EQ(added.SMTP, "smtp.example.org") << "copied through the emptied slot";
    EXPECT_EQ(added.Psswrd, "secret");
    EXPECT_EQ(added.AllySlots, 0);
}

TEST(ListCommands, AddOfAListedPathIsRefusedSilently) {
    EditorFixture f;
    f.addEntry("/g/Player1.trn", "One");
    f.files.choose("/g/pLAYER1.TRN");
    OnNextModal opened([](QDialog&) {});
    f.form->buAddClick();
    EXPECT_FALSE(opened.ran());
    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_EQ(f.list().TRNSlots, 1);
    EXPECT_EQ(f.rowTexts(), (std::vector<std::string>{"0"}));
}

TEST(ListCommands, DeleteAsksAndRemovesOnlyOnYes) {
    EditorFixture f;
    f.addEntry("/g/player1.trn", "One");
    f.addEntry("/g/player2.trn", "Two");

    f.form->ListBox1->clearSelection();
    f.form->buDeleteClick();
    EXPECT_TRUE(f.boxes.shown.empty()) << "no row selected: nothing to ask";

    f.selectRow(0);
    f.boxes.answer(TModalResult::No);
    f.form->buDeleteClick();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].kind, TMsgDlgType::Confirmation);
    EXPECT_EQ(f.boxes.shown[0].text, "Delete /g/player1.trn from TRN list?");
    EXPECT_EQ(f.boxes.shown[0].buttons, mbYes | mbNo);
    EXPECT_EQ(f.rowTexts(), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(f.list().TRNCount, 2);

    for (int i = 0; i < 2; ++i) {
        f.selectRow(0);
        f.boxes.answer(TModalResult::Yes);
        f.form->buDeleteClick();
    }
    EXPECT_TRUE(f.rowTexts().empty());
    EXPECT_EQ(f.list().TRNCount, 0);
    EXPECT_EQ(f.list().TRNSlots, 2);
    EXPECT_TRUE(f.list().liveSlots().empty());
}

TEST(ListCommands, EditAfterADeletionActsOnTheEntryTheRowShows) {
    EditorFixture f;
    for (const char* trn : {"/g/player1.trn", "/g/player2.trn", "/g/player3.trn"})
        f.addEntry(trn, "old");
    f.selectRow(0);
    f.form->buDeleteClick(); // the scripted box answers Yes, its default
    ASSERT_EQ(f.rowTexts(), (std::vector<std::string>{"1", "2"}));

    f.selectRow(1);
    std::string shownFile;
    OnNextModal edit([&](QDialog& d) {
        shownFile = f.editor().laFile->text().toStdString();
        nameAndOk(d, "renamed");
    });
    f.form->buEditClick();
    ASSERT_TRUE(edit.ran());
    EXPECT_EQ(shownFile, "/g/player3.trn");
    EXPECT_EQ(f.list().TRNData[2].Game, "renamed");
    EXPECT_EQ(f.list().TRNData[1].Game, "old");
    EXPECT_EQ(f.editor().EditIndex, 2);

    f.form->ListBox1->clearSelection();
    OnNextModal none([](QDialog&) {});
    f.form->buEditClick();
    EXPECT_FALSE(none.ran());
}

} // namespace
