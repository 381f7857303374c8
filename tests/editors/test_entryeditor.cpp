#include "EditorFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// An entry whose every text field holds a text of its own.
int addFilledEntry(EditorFixture& f, const std::string& trn) {
    const int s = f.addEntry(trn, "Game");
    TTRNData& entry = f.list().TRNData[size_t(s)];
    for (const TfrmEditTRN::BoxField& bf : TfrmEditTRN::boxFields)
        if (bf.field != &TTRNData::Game)
            entry.*bf.field = (f.editor().*bf.box)->objectName().mid(2).toStdString();
    entry.DeleteOnSuccess = true;
    return s;
}

TEST(EntryEditor, IsAFixedDialogWithTheDesignedControls) {
    EditorFixture f;
    TfrmEditTRN& e = f.editor();
    EXPECT_TRUE(e.isHidden());
    EXPECT_EQ(e.windowTitle(), QStringLiteral("Add/Edit TRN Entry"));
    // Not resizable, and at least the designed client size.
    EXPECT_EQ(e.minimumSize(), e.maximumSize());
    EXPECT_GE(e.minimumWidth(), 599);
    EXPECT_GE(e.minimumHeight(), 425);
    EXPECT_EQ(e.cbDelete->text(), QStringLiteral("Delete on success from mailbox"));
    EXPECT_EQ(e.buFind->toolTip(), QStringLiteral("Find EXE"));
    EXPECT_EQ(e.SpeedButton1->toolTip(), QStringLiteral("Find RST file"));
    EXPECT_EQ(e.buOk->text(), QStringLiteral("OK"));
    EXPECT_EQ(e.BitBtn2->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(e.BitBtn1->text(), QStringLiteral("&Help"));
    EXPECT_EQ(e.ebPsswrd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(e.ebGame->font().pointSize(), 10);
    EXPECT_TRUE(e.ebGame->font().bold());

    const std::pair<const char*, int> sections[] = {
        {"Ally", 170}, {"File", 80}, {"Subject Filter", 90}, {"Forward", 60}};
    ASSERT_EQ(e.hcAlly->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e.hcAlly->model()->headerData(i, Qt::Horizontal).toString(),
                  QString::fromLatin1(sections[i].first));
        // The designed width, unless the caption needs more at the desktop's font.
        EXPECT_EQ(e.hcAlly->sectionSize(i),
                  std::max(sections[i].second, e.hcAlly->sectionSizeHint(i)));
    }
    EXPECT_EQ(e.SpeedButton2->text(), QStringLiteral("+"));
    EXPECT_EQ(e.SpeedButton3->text(), QStringLiteral("-"));
    EXPECT_EQ(e.lbAlly->x(), e.hcAlly->x());
    EXPECT_EQ(e.hcAlly->sectionSize(0), 170);

    // Tab walks the boxes in the designed order: the check box before the last filter,
    // then the buttons and the ally list; the flat browse buttons take no focus.
    const QWidget* const order[] = {
        e.ebGame,          e.ebWINPLAN, e.ebHostname,       e.ebSMTP,     e.ebSMTPID,
        e.ebSubject,       e.ebReplyto, e.ebHostEmail,      e.ebHostFile, e.ebRST,
        e.ebPOP3,          e.ebPOP3ID,  e.ebPsswrd,         e.ebToFilter, e.ebFROMFilter,
        e.ebSubjectFilter, e.cbDelete,  e.ebAttachedFilter, e.buOk,       e.BitBtn2,
        e.BitBtn1,         e.lbAlly};
    QWidget* w = e.ebGame;
    for (const QWidget* expected : order) {
        EXPECT_EQ(w, expected) << expected->objectName().toStdString();
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) && w != e.ebGame);
    }
    EXPECT_EQ(w, e.ebGame);
}

TEST(EntryEditor, LoadFillsEveryBoxAndOpensWithOkDisabled) {
    EditorFixture f;
    const int filled = addFilledEntry(f, "/g/player1.trn");
    const int empty = f.addEntry("/g/player2.trn", "");
    TTRNData blank;
    blank.TRNFile = "/g/player2.trn";
    f.list().TRNData[size_t(empty)] = blank;
    f.addAlly(filled, "a@example.org");
    f.addAlly(filled, "b@example.org");
    TfrmEditTRN& e = f.editor();

    e.LoadEntry(filled);
    EXPECT_EQ(e.EditIndex, filled);
    EXPECT_EQ(e.laFile->text(), QStringLiteral("/g/player1.trn"));
    const TTRNData& entry = f.list().TRNData[size_t(filled)];
    for (const TfrmEditTRN::BoxField& bf : TfrmEditTRN::boxFields)
        EXPECT_EQ((e.*bf.box)->text().toStdString(), entry.*bf.field)
            << (e.*bf.box)->objectName().toStdString();
    EXPECT_TRUE(e.cbDelete->isChecked());
    EXPECT_FALSE(e.buOk->isEnabled());
    ASSERT_EQ(e.lbAlly->count(), 2);
    EXPECT_EQ(e.lbAlly->item(1)->text(), QStringLiteral("1"));

    // A load that changes every box, and one that changes none, both end disabled.
    e.EntryChanged();
    e.LoadEntry(empty);
    EXPECT_FALSE(e.buOk->isEnabled());
    EXPECT_EQ(e.lbAlly->count(), 0);
    EXPECT_FALSE(e.cbDelete->isChecked());
    e.EntryChanged();
    e.LoadEntry(empty);
    EXPECT_FALSE(e.buOk->isEnabled());
}

TEST(EntryEditor, TypingInAnyBoxOrTogglingDeleteEnablesOk) {
    EditorFixture f;
    const int s = addFilledEntry(f, "/g/player1.trn");
    TfrmEditTRN& e = f.editor();
    e.show();
    for (const TfrmEditTRN::BoxField& bf : TfrmEditTRN::boxFields) {
        e.LoadEntry(s);
        QTest::keyClick(e.*bf.box, Qt::Key_X);
        EXPECT_TRUE(e.buOk->isEnabled()) << (e.*bf.box)->objectName().toStdString();
    }
    e.LoadEntry(s);
    QTest::mouseClick(e.cbDelete, Qt::LeftButton, {}, e.cbDelete->rect().center());
    EXPECT_FALSE(e.cbDelete->isChecked());
    EXPECT_TRUE(e.buOk->isEnabled());
    e.hide();
}

TEST(EntryEditor, OkStoresEveryBoxAsTypedAndCancelNothing) {
    EditorFixture f;
    const int s = addFilledEntry(f, "/games/one/player1.trn");
    TTRNData& entry = f.list().TRNData[size_t(s)];
    entry.Game = "Caf\xE9"; // bytes of an older list file, not UTF-8
    TfrmEditTRN& e = f.editor();

    // Cancel first: nothing of the boxes reaches the entry.
    e.LoadEntry(s);
    e.ebSMTP->setText(QStringLiteral("changed"));
    e.cbDelete->setChecked(false);
    e.BitBtn2->click();
    EXPECT_EQ(entry.SMTP, "SMTP");
    EXPECT_TRUE(entry.DeleteOnSuccess);
    EXPECT_EQ(e.findExeFolder(), "");

    // Texts are stored as typed: no trimming, no final "/" added.
    e.LoadEntry(s);
    const auto typed = [&e](const TfrmEditTRN::BoxField& bf) {
        return " typed " + (e.*bf.box)->objectName().toStdString() + " ";
    };
    for (const TfrmEditTRN::BoxField& bf : TfrmEditTRN::boxFields)
        if (bf.field != &TTRNData::Game)
            (e.*bf.box)->setText(QString::fromStdString(typed(bf)));
    e.ebRST->setText(QStringLiteral("/no/final/slash"));
    e.cbDelete->setChecked(false);
    e.buOk->click();

    for (const TfrmEditTRN::BoxField& bf : TfrmEditTRN::boxFields) {
        if (bf.field != &TTRNData::Game && bf.field != &TTRNData::RST) {
            EXPECT_EQ(entry.*bf.field, typed(bf));
        }
    }
    EXPECT_EQ(entry.RST, "/no/final/slash");
    EXPECT_EQ(entry.Game, "Caf\xE9") << "an untouched box keeps its bytes";
    EXPECT_EQ(entry.TRNFile, "/games/one/player1.trn");
    EXPECT_FALSE(entry.DeleteOnSuccess);
    EXPECT_EQ(e.findExeFolder(), "/games/one/");
}

TEST(EntryEditor, BrowseButtonsPutTheChosenFolderIntoTheirBoxes) {
    EditorFixture f;
    const int s = f.addEntry("/games/two/player2.trn", "Two");
    TfrmEditTRN& e = f.editor();
    e.LoadEntry(s);

    f.files.cancel();
    e.buFind->click();
    EXPECT_EQ(e.ebWINPLAN->text(), QString());
    EXPECT_FALSE(e.buOk->isEnabled());

    f.files.choose("/opt/vga/WinPlan.exe");
    e.buFind->click();
    EXPECT_EQ(e.ebWINPLAN->text(), QStringLiteral("/opt/vga/"));
    EXPECT_TRUE(e.buOk->isEnabled());

    f.files.choose("/home/me/results/player2.rst");
    e.SpeedButton1->click();
    EXPECT_EQ(e.ebRST->text(), QStringLiteral("/home/me/results/"));

    // After OK the next "Find EXE" starts beside the TRN file.
    e.buOk->click();
    e.LoadEntry(s);
    f.files.cancel();
    e.buFind->click();

    ASSERT_EQ(f.files.requests.size(), 4u);
    EXPECT_EQ(f.files.requests[0].filter, "VGA exe file|winplan.exe");
    EXPECT_EQ(f.files.requests[0].initialFolder, "");
    EXPECT_EQ(f.files.requests[2].filter, "VGA RST file|*.rst|All files|*.*");
    EXPECT_EQ(f.files.requests[3].initialFolder, "/games/two/");
    EXPECT_EQ(f.list().TRNData[size_t(s)].WINPLAN, "/opt/vga/");
}

// Sets the application's font for one test and puts the old one back.
class ScopedAppFont {
public:
    explicit ScopedAppFont(const QFont& font) : m_old(QApplication::font()) {
        QApplication::setFont(font);
    }
    ~ScopedAppFont() { QApplication::setFont(m_old); }

private:
    QFont m_old;
};

// Every caption of a dialog shows whole: each label and flat button is as large as its
// text, each push button and check box as large as the style needs for it, each header
// section as wide as its caption needs, and each of them lies inside its parent.
void expectCaptionsWhole(QDialog& dialog) {
    dialog.show(); // lays out every area
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        QSize needed;
        if (auto* label = qobject_cast<QLabel*>(w);
            label && label != dialog.findChild<QLabel*>(QStringLiteral("laFile"))) {
            const QFontMetrics metrics(label->font());
            needed = {metrics.horizontalAdvance(label->text()), metrics.height()};
            needed += label->size() - label->contentsRect().size();
        } else if (auto* flat = qobject_cast<QToolButton*>(w)) {
            // A flat button shows only its glyphs ("+", "-", "...").
            needed = QFontMetrics(flat->font()).tightBoundingRect(flat->text()).size();
        } else if (qobject_cast<QPushButton*>(w) || qobject_cast<QCheckBox*>(w)) {
            needed = w->sizeHint();
        } else {
            continue;
        }
        const QString caption = w->property("text").toString();
        EXPECT_GE(w->width(), needed.width()) << caption.toStdString();
        EXPECT_GE(w->height(), needed.height()) << caption.toStdString();
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << caption.toStdString();
    }
    for (const QHeaderView* header : dialog.findChildren<QHeaderView*>()) {
        for (int i = 0; i < header->count(); ++i)
            EXPECT_GE(header->sectionSize(i), header->sectionSizeHint(i))
                << header->model()->headerData(i, Qt::Horizontal).toString().toStdString();
        EXPECT_GE(header->width(), header->length());
    }
    dialog.hide();
}

// The designed pixel sizes were made for an 8-point font; the desktop's may be wider or
// larger, and the captions still show whole in both editors.
TEST(EntryEditor, EveryCaptionShowsWholeAtTheDesktopsFont) {
    const QFont desktopFont = QApplication::font();
    const struct {
        QString family;
        int pointSize;
    } fonts[] = {
        {desktopFont.family(), desktopFont.pointSize()},
        {QStringLiteral("DejaVu Sans"), 11},
        {QStringLiteral("Lato"), 14},
        {QStringLiteral("DejaVu Serif"), 16},
    };
    for (const auto& font : fonts) {
        SCOPED_TRACE(font.family.toStdString() + " " + std::to_string(font.pointSize));
        ScopedAppFont scoped(QFont(font.family, font.pointSize));
        EditorFixture f;
        const int s = f.addEntry("/g/player1.trn", "Game");
        f.addAlly(s, "ally@example.org");
        f.editor().LoadEntry(s);
        expectCaptionsWhole(f.editor());
        expectCaptionsWhole(f.allyEditor());
        // The ally rows keep their columns under the header's sections, each row is as
        // tall as its text, and four of them show.
        const QListWidget& allies = *f.editor().lbAlly;
        EXPECT_GE(allies.width(), f.editor().hcAlly->length());
        const int rowHeight = allies.visualItemRect(allies.item(0)).height();
        EXPECT_GE(rowHeight, QFontMetrics(allies.font()).height());
        EXPECT_GE(allies.viewport()->height(), 4 * rowHeight);
    }
}

TEST(EntryEditor, PicturesForReview) {
    EditorFixture f;
    const int s = addFilledEntry(f, "/home/me/games/alpha/player3.trn");
    TTRNData& entry = f.list().TRNData[size_t(s)];
    entry.Game = "Alpha Sector";
    entry.Psswrd = "secret";
    f.addAlly(s, "ally.one@example.org", fwAlways);
    f.addAlly(s, "ally.two@example.org", fwAsk);
    entry.Allies[1].File = "player7";
    entry.Allies[1].Deleted = true;
    --entry.AllyCount;

    f.editor().LoadEntry(s);
    f.editor().show();
    saveScreenshot(f.editor(), "entry-editor");
    f.editor().hide();

    f.allyEditor().LoadAlly(0);
    f.allyEditor().show();
    saveScreenshot(f.allyEditor(), "ally-editor");
    f.allyEditor().hide();
}

} // namespace
