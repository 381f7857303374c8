/*
 * Shows one ally of the entry that the game entry editor holds, and writes the typed values back
 * on OK. A caller runs LoadAlly with a slot, or -1 for a new ally, before each exec, because the
 * same dialog object is reused. AllyIndex carries that slot from LoadAlly to buOkClick. The entry
 * itself is not kept: both methods ask frmEditTRN for it anew. The accepted result tells the
 * caller that its list needs refreshing, while Cancel closes without touching the entry.
 */
#include "TfrmEditAlly.h"

#include "AllyList.h"
#include "TabChain.h"
#include "TfrmEditTRN.h"
#include "app/MainWindow.h"
#include "platform/HelpSystem.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
QFont arialBold10() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    font.setBold(true);
    return font;
}

QLabel* label(const char* caption, QWidget* buddy, QWidget* parent) {
    auto* l = new QLabel(QString::fromLatin1(caption), parent);
    QFont font = l->font();
    font.setBold(true);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    l->setPalette(palette);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setBuddy(buddy);
    return l;
}

QLineEdit* box(const char* name, QWidget* parent) {
    auto* b = new QLineEdit(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(arialBold10());
    b->setMinimumWidth(186);
    return b;
}

QPushButton* button(const char* text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumSize(77, 25);
    return b;
}
} // namespace

TfrmEditAlly::TfrmEditAlly(TForm1& form) : QDialog(&form), m_form(form) {
    setObjectName(QStringLiteral("frmEditAlly"));
    setWindowTitle(QStringLiteral("Add Ally"));

    ebAlly = box("ebAlly", this);
    ebFile = box("ebFile", this);
    ebSubject = box("ebSubject", this);
    cbForward = new QComboBox(this);
    cbForward->setObjectName(QStringLiteral("cbForward"));
    cbForward->setFont(arialBold10());
    cbForward->addItems({QStringLiteral("Never"), QStringLiteral("Ask"), QStringLiteral("Always")});
    cbForward->setMinimumWidth(120);
    buOk = button("OK", "buOk", this);
    // Enter pressed in one of the text boxes triggers OK.
    buOk->setDefault(true);
    BitBtn2 = button("Cancel", "BitBtn2", this);
    BitBtn1 = button("&Help", "BitBtn1", this);

    // The designed arrangement (the four labelled fields, the buttons at the right) is
    // laid out, so the captions show whole at the desktop's fonts.
    auto* fields = new QGridLayout;
    fields->setSpacing(4);
    // One counter serves both columns. The label uses row as it stands and the field then raises
    // it, so Ally lands in row 0, File in 1, Subject in 2 and Forward in 3.
    int row = 0;
    for (auto [caption, field] : {std::pair<const char*, QWidget*>{"Ally", ebAlly},
                                  {"File", ebFile},
                                  {"Subject", ebSubject},
                                  {"Forward", cbForward}}) {
        fields->addWidget(label(caption, field, this), row, 0);
        // The drop-down list keeps its narrower designed width.
        fields->addWidget(field, row++, 1, field == cbForward ? Qt::AlignLeft : Qt::Alignment());
    }
    fields->setColumnStretch(1, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(11);
    for (QPushButton* b : {buOk, BitBtn2, BitBtn1})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 8, 4);
    layout->setSpacing(12);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);
    // The designed client size, or more when the desktop's fonts need it.
    setFixedSize(sizeHint().expandedTo(QSize(347, 108)));

    setTabChain({ebAlly, ebFile, ebSubject, cbForward, buOk, BitBtn2, BitBtn1});
    connect(buOk, &QPushButton::clicked, this, &TfrmEditAlly::buOkClick);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmEditAlly::BitBtn1Click);
    // F1 is the context help of the whole dialog: the Help button's topic.
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            &TfrmEditAlly::BitBtn1Click);
}

// Fills the boxes for one slot. A slot of -1, or a slot that cannot be found, shows a default
// TAllies, which also wipes what the previous use left in the boxes.
void TfrmEditAlly::LoadAlly(std::int32_t slot) {
    AllyIndex = slot;
    const TTRNData* entry = m_form.frmEditTRN->editedEntry();
    const TAllies* ally = (slot >= 0 && entry) ? allySlot(*entry, slot) : nullptr;
    setWindowTitle(slot == -1 ? QStringLiteral("Add Ally") : QStringLiteral("Edit Ally"));
    // Taken as a copy so that the default value can stand in when there is no ally. Nothing typed
    // reaches the entry through it.
    const TAllies shown = ally ? *ally : TAllies{};
    ebAlly->setText(QString::fromStdString(shown.Ally));
    ebFile->setText(QString::fromStdString(shown.File));
    ebSubject->setText(QString::fromStdString(shown.SubjectFilter));
    // A Forward byte outside the three modes selects no item.
    cbForward->setCurrentIndex(shown.Forward < cbForward->count() ? shown.Forward : -1);
}

// Centres the dialog on its screen at each show. At the designed 347 by 108 its own centre is
// (173, 53), so a screen centre of (959, 519) puts the corner at (786, 466).
void TfrmEditAlly::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    // Called from here so that a reused dialog starts in the first box again, not where the focus
    // was last.
    FormActivate();
}

void TfrmEditAlly::FormActivate() {
    ebAlly->selectAll();
    ebAlly->setFocus();
}

// Stores the boxes in the entry and closes. A new ally gets its slot only here, so a cancelled add
// leaves no empty slot behind.
void TfrmEditAlly::buOkClick() {
    TTRNData* entry = m_form.frmEditTRN->editedEntry();
    if (entry) {
        // AllyIndex takes the new slot number first, so adding and editing share the same lookup
        // and store code below.
        if (AllyIndex == -1)
            AllyIndex = addAllySlot(*entry);
        if (TAllies* ally = allySlot(*entry, AllyIndex)) {
            // Texts unchanged keep their bytes, also bytes that are not valid UTF-8.
            const auto store = [](std::string& field, const QLineEdit* from) {
                // For example, a lone byte E9 is shown as the replacement character. Writing that
                // text back would store the three bytes EF BF BD, so an equal text is skipped.
                if (from->text() != QString::fromStdString(field))
                    field = from->text().toStdString();
            };
            store(ally->Ally, ebAlly);
            store(ally->File, ebFile);
            store(ally->SubjectFilter, ebSubject);
            // No item selected (an unknown mode was loaded): the mode stays as it was.
            if (cbForward->currentIndex() >= 0)
                ally->Forward = std::uint8_t(cbForward->currentIndex());
        }
    }
    accept();
}

void TfrmEditAlly::BitBtn1Click() {
    openHelpTopic("Allies", m_form);
}
