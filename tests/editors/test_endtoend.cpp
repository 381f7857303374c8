#include "EditorFixture.h"

#include "app/Startup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// In the open entry editor: "+" with the ally editor answered OK.
void plusAlly(TfrmEditTRN& e, const char* address, std::uint8_t forward) {
    OnNextModal allyEditor([&](QDialog& d) {
        auto& a = *qobject_cast<TfrmEditAlly*>(&d);
        a.ebAlly->setText(QString::fromLatin1(address));
        a.ebSubject->setText(QStringLiteral("Result"));
        a.cbForward->setCurrentIndex(forward);
        a.buOk->click();
    });
    e.SpeedButton2->click();
}

// Adds a TRN file through the Add command; `fill` runs in the open editor, which is then
// left with OK when `ok`, else with Cancel.
void addThroughDialog(EditorFixture& f, const std::string& trn, bool ok,
                      const std::function<void(TfrmEditTRN&)>& fill) {
    f.files.choose(trn);
    OnNextModal editor([&](QDialog&) {
        fill(f.editor());
        (ok ? f.editor().buOk : f.editor().BitBtn2)->click();
    });
    f.form->buAddClick();
    ASSERT_TRUE(editor.ran());
}

TEST(Editing, ChangesReachTheListFileAndReadBackAtTheNextStart) {
    // The password's key goes into a private configuration folder, not the user's.
    const TempDir config;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));
    const auto restoreConfig = qScopeGuard([] { qunsetenv("XDG_CONFIG_HOME"); });
    EditorFixture f;

    addThroughDialog(f, "/g/one/player1.trn", true, [&](TfrmEditTRN& e) {
        e.ebGame->setText(QStringLiteral("Alpha"));
        e.ebSMTP->setText(QStringLiteral("smtp.example.org"));
        e.ebPOP3->setText(QStringLiteral("pop.example.org"));
        e.ebPsswrd->setText(QStringLiteral("s3cret"));
        e.cbDelete->setChecked(true);
        f.files.choose("/opt/vga/winplan.exe");
        e.buFind->click();
        plusAlly(e, "kept@example.org", fwAlways);
        plusAlly(e, "flagged@example.org", fwAsk);
        e.lbAlly->setCurrentRow(1);
        e.SpeedButton3->click();
    });
    addThroughDialog(f, "/g/two/player2.trn", false,
                     [](TfrmEditTRN& e) { plusAlly(e, "never.saved@example.org", fwNever); });
    addThroughDialog(f, "/g/three/player3.trn", true,
                     [](TfrmEditTRN& e) { e.ebGame->setText(QStringLiteral("Gamma")); });

    // Edit the first game, add an ally, then cancel: only the ally stays.
    f.selectRow(0);
    OnNextModal edit([&](QDialog&) {
        f.editor().ebGame->setText(QStringLiteral("not kept"));
        plusAlly(f.editor(), "late@example.org", fwNever);
        f.editor().BitBtn2->click();
    });
    f.form->buEditClick();
    ASSERT_TRUE(edit.ran());
    ASSERT_EQ(f.rowTexts(), (std::vector<std::string>{"0", "2"}));

    f.form->show();
    ASSERT_TRUE(f.form->close());
    f.form.reset();

    const auto again = createWindows();
    TGameList& list = again->gameList();
    ASSERT_EQ(list.TRNCount, 2);
    ASSERT_EQ(again->ListBox1->count(), 2);
    const TTRNData& first = list.TRNData[0];
    EXPECT_EQ(first.TRNFile, "/g/one/player1.trn");
    EXPECT_EQ(first.Game, "Alpha");
    EXPECT_EQ(first.SMTP, "smtp.example.org");
    // The password stays sealed until a command needs it; the editor shows it opened.
    EXPECT_EQ(first.Psswrd, "");
    again->frmEditTRN->LoadEntry(0);
    EXPECT_EQ(again->frmEditTRN->ebPsswrd->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(first.Psswrd, "s3cret");
    EXPECT_EQ(first.WINPLAN, "/opt/vga/");
    EXPECT_TRUE(first.DeleteOnSuccess);
    ASSERT_EQ(first.AllyCount, 2);
    ASSERT_EQ(first.AllySlots, 2);
    EXPECT_EQ(first.Allies[0].Ally, "kept@example.org");
    EXPECT_EQ(first.Allies[0].Forward, fwAlways);
    EXPECT_EQ(first.Allies[0].SubjectFilter, "Result");
    EXPECT_EQ(first.Allies[1].Ally, "late@example.org");
    EXPECT_FALSE(first.Allies[1].Deleted);

    const TTRNData& third = list.TRNData[1];
    EXPECT_EQ(third.TRNFile, "/g/three/player3.trn");
    EXPECT_EQ(third.Game, "Gamma");
    EXPECT_EQ(third.SMTP, "smtp.example.org") << "defaults copied through the emptied slot";
    EXPECT_EQ(third.AllySlots, 0);

    again->show();
    EXPECT_TRUE(again->close());
}

} // namespace
