#include "EditorFixture.h"
#include "support/WaitForTask.h"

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
    GameEntry& entry = f.list().entries[size_t(s)];
    for (const GameEntryDialog::BoxField& bf : GameEntryDialog::boxFields)
        if (bf.field != &GameEntry::game)
            entry.*bf.field = (f.editor().*bf.box)->objectName().mid(2).toStdString();
    entry.deleteOnSuccess = true;
    return s;
}

TEST(EntryEditor, IsAFixedDialogWithTheDesignedControls) {
    EditorFixture f;
    GameEntryDialog& e = f.editor();
    EXPECT_TRUE(e.isHidden());
    EXPECT_EQ(e.windowTitle(), QStringLiteral("Add/Edit TRN Entry"));
    // Not resizable, and at least the designed client size.
    EXPECT_EQ(e.minimumSize(), e.maximumSize());
    EXPECT_GE(e.minimumWidth(), 599);
    EXPECT_GE(e.minimumHeight(), 425);
    EXPECT_EQ(e.deleteOnSuccessBox->text(), QStringLiteral("Delete on success from mailbox"));
    EXPECT_EQ(e.findButton->toolTip(), QStringLiteral("Find EXE"));
    EXPECT_EQ(e.browseResultFolderButton->toolTip(), QStringLiteral("Find RST file"));
    EXPECT_EQ(e.okButton->text(), QStringLiteral("OK"));
    EXPECT_EQ(e.cancelButton->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(e.helpButton->text(), QStringLiteral("&Help"));
    EXPECT_EQ(e.passwordEdit->echoMode(), QLineEdit::Password);
    // One font: the desktop's, its bold for the boxes and captions.
    EXPECT_EQ(e.gameEdit->font().family(), e.font().family());
    EXPECT_EQ(e.gameEdit->font().pointSize(), e.font().pointSize());
    EXPECT_TRUE(e.gameEdit->font().bold());
    for (const QLabel* label : e.findChildren<QLabel*>())
        EXPECT_EQ(label->font().pointSize(), e.font().pointSize()) << label->text().toStdString();

    const std::pair<const char*, int> sections[] = {
        {"Ally", 170}, {"File", 80}, {"Subject Filter", 90}, {"Forward", 60}};
    ASSERT_EQ(e.allyHeader->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e.allyHeader->model()->headerData(i, Qt::Horizontal).toString(),
                  QString::fromLatin1(sections[i].first));
        // The designed width, unless the caption needs more at the desktop's font.
        EXPECT_EQ(e.allyHeader->sectionSize(i),
                  std::max(sections[i].second, e.allyHeader->sectionSizeHint(i)));
    }
    EXPECT_EQ(e.addAllyButton->text(), QStringLiteral("+"));
    EXPECT_EQ(e.removeAllyButton->text(), QStringLiteral("-"));
    EXPECT_EQ(e.allyList->x(), e.allyHeader->x());
    EXPECT_EQ(e.allyHeader->sectionSize(0), 170);

    // Tab walks the boxes in the designed order: the check box before the last filter,
    // then the buttons, the ally list and its "+" and "-"; the flat browse buttons take no
    // focus.
    const QWidget* const order[] = {
        e.gameEdit,          e.clientFolderEdit,   e.hostNameEdit,
        e.smtpServerEdit,    e.smtpUserEdit,       e.subjectEdit,
        e.replyToEdit,       e.hostAddressEdit,    e.hostFileNameEdit,
        e.resultFolderEdit,  e.pop3ServerEdit,     e.pop3UserEdit,
        e.passwordEdit,      e.toFilterEdit,       e.fromFilterEdit,
        e.subjectFilterEdit, e.deleteOnSuccessBox, e.attachmentFilterEdit,
        e.okButton,          e.cancelButton,       e.helpButton,
        e.allyList,          e.addAllyButton,      e.removeAllyButton};
    QWidget* w = e.gameEdit;
    for (const QWidget* expected : order) {
        EXPECT_EQ(w, expected) << expected->objectName().toStdString();
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) && w != e.gameEdit);
    }
    EXPECT_EQ(w, e.gameEdit);
}

TEST(EntryEditor, LoadFillsEveryBoxAndOpensWithOkDisabled) {
    EditorFixture f;
    const int filled = addFilledEntry(f, "/g/player1.trn");
    const int empty = f.addEntry("/g/player2.trn", "");
    GameEntry blank;
    blank.turnFile = "/g/player2.trn";
    f.list().entries[size_t(empty)] = blank;
    f.addAlly(filled, "a@example.org");
    f.addAlly(filled, "b@example.org");
    GameEntryDialog& e = f.editor();

    waitForTask(e.loadEntry(filled));
    EXPECT_EQ(e.editedSlot, filled);
    EXPECT_EQ(e.turnFileLabel->text(), QStringLiteral("/g/player1.trn"));
    const GameEntry& entry = f.list().entries[size_t(filled)];
    for (const GameEntryDialog::BoxField& bf : GameEntryDialog::boxFields)
        EXPECT_EQ((e.*bf.box)->text().toStdString(), entry.*bf.field)
            << (e.*bf.box)->objectName().toStdString();
    EXPECT_TRUE(e.deleteOnSuccessBox->isChecked());
    EXPECT_FALSE(e.okButton->isEnabled());
    ASSERT_EQ(e.allyList->count(), 2);
    EXPECT_EQ(e.allyList->item(1)->text(), QStringLiteral("1"));

    // A load that changes every box, and one that changes none, both end disabled.
    e.onEntryChanged();
    waitForTask(e.loadEntry(empty));
    EXPECT_FALSE(e.okButton->isEnabled());
    EXPECT_EQ(e.allyList->count(), 0);
    EXPECT_FALSE(e.deleteOnSuccessBox->isChecked());
    e.onEntryChanged();
    waitForTask(e.loadEntry(empty));
    EXPECT_FALSE(e.okButton->isEnabled());
}

TEST(EntryEditor, TypingInAnyBoxOrTogglingDeleteEnablesOk) {
    EditorFixture f;
    const int s = addFilledEntry(f, "/g/player1.trn");
    GameEntryDialog& e = f.editor();
    e.show();
    for (const GameEntryDialog::BoxField& bf : GameEntryDialog::boxFields) {
        waitForTask(e.loadEntry(s));
        QTest::keyClick(e.*bf.box, Qt::Key_X);
        EXPECT_TRUE(e.okButton->isEnabled()) << (e.*bf.box)->objectName().toStdString();
    }
    waitForTask(e.loadEntry(s));
    QTest::mouseClick(e.deleteOnSuccessBox, Qt::LeftButton, {},
                      e.deleteOnSuccessBox->rect().center());
    EXPECT_FALSE(e.deleteOnSuccessBox->isChecked());
    EXPECT_TRUE(e.okButton->isEnabled());
    e.hide();
}

TEST(EntryEditor, OkStoresEveryBoxAsTypedAndCancelNothing) {
    EditorFixture f;
    const int s = addFilledEntry(f, "/games/one/player1.trn");
    GameEntry& entry = f.list().entries[size_t(s)];
    entry.game = "Caf\xE9"; // bytes of an older list file, not UTF-8
    GameEntryDialog& e = f.editor();

    // Cancel first: nothing of the boxes reaches the entry.
    waitForTask(e.loadEntry(s));
    e.smtpServerEdit->setText(QStringLiteral("changed"));
    e.deleteOnSuccessBox->setChecked(false);
    e.cancelButton->click();
    EXPECT_EQ(entry.smtpServer, "SMTP");
    EXPECT_TRUE(entry.deleteOnSuccess);
    EXPECT_EQ(e.findExeFolder(), "");

    // Texts are stored as typed: no trimming, no final "/" added.
    waitForTask(e.loadEntry(s));
    const auto typed = [&e](const GameEntryDialog::BoxField& bf) {
        return " typed " + (e.*bf.box)->objectName().toStdString() + " ";
    };
    for (const GameEntryDialog::BoxField& bf : GameEntryDialog::boxFields)
        if (bf.field != &GameEntry::game)
            (e.*bf.box)->setText(QString::fromStdString(typed(bf)));
    e.resultFolderEdit->setText(QStringLiteral("/no/final/slash"));
    e.deleteOnSuccessBox->setChecked(false);
    e.okButton->click();

    for (const GameEntryDialog::BoxField& bf : GameEntryDialog::boxFields) {
        if (bf.field != &GameEntry::game && bf.field != &GameEntry::resultFolder) {
            EXPECT_EQ(entry.*bf.field, typed(bf));
        }
    }
    EXPECT_EQ(entry.resultFolder, "/no/final/slash");
    EXPECT_EQ(entry.game, "Caf\xE9") << "an untouched box keeps its bytes";
    EXPECT_EQ(entry.turnFile, "/games/one/player1.trn");
    EXPECT_FALSE(entry.deleteOnSuccess);
    EXPECT_EQ(e.findExeFolder(), "/games/one/");
}

TEST(EntryEditor, BrowseButtonsPutTheChosenFolderIntoTheirBoxes) {
    EditorFixture f;
    const int s = f.addEntry("/games/two/player2.trn", "Two");
    GameEntryDialog& e = f.editor();
    waitForTask(e.loadEntry(s));

    f.files.cancel();
    e.findButton->click();
    EXPECT_EQ(e.clientFolderEdit->text(), QString());
    EXPECT_FALSE(e.okButton->isEnabled());

    f.files.choose("/opt/vga/WinPlan.exe");
    e.findButton->click();
    EXPECT_EQ(e.clientFolderEdit->text(), QStringLiteral("/opt/vga/"));
    EXPECT_TRUE(e.okButton->isEnabled());

    f.files.choose("/home/me/results/player2.rst");
    e.browseResultFolderButton->click();
    EXPECT_EQ(e.resultFolderEdit->text(), QStringLiteral("/home/me/results/"));

    // After OK the next "Find EXE" starts beside the TRN file.
    e.okButton->click();
    waitForTask(e.loadEntry(s));
    f.files.cancel();
    e.findButton->click();

    ASSERT_EQ(f.files.requests.size(), 4u);
    EXPECT_EQ(f.files.requests[0].filter, "VGA exe file|winplan.exe");
    EXPECT_EQ(f.files.requests[0].initialFolder, "");
    EXPECT_EQ(f.files.requests[2].filter, "VGA RST file|*.rst|All files|*.*");
    EXPECT_EQ(f.files.requests[3].initialFolder, "/games/two/");
    EXPECT_EQ(f.list().entries[size_t(s)].clientFolder, "/opt/vga/");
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
        waitForTask(f.editor().loadEntry(s));
        expectCaptionsWhole(f.editor());
        expectCaptionsWhole(f.allyEditor());
        // The ally rows keep their columns under the header's sections, each row is as
        // tall as its text, and four of them show.
        const QListWidget& allies = *f.editor().allyList;
        EXPECT_GE(allies.width(), f.editor().allyHeader->length());
        const int rowHeight = allies.visualItemRect(allies.item(0)).height();
        EXPECT_GE(rowHeight, QFontMetrics(allies.font()).height());
        EXPECT_GE(allies.viewport()->height(), 4 * rowHeight);
    }
}

} // namespace
