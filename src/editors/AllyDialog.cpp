/*
 * Builds the form that adds an ally to a game entry or edits one, fills it from the list, and
 * writes it back on OK. loadAlly keeps slot numbers, not pointers, and onOkClicked looks up the
 * entry and the ally afresh with them, so loadAlly has to come before the dialog is used. Slot -1
 * means an ally that does not exist yet; its slot is made only on OK, so Cancel leaves the list as
 * it was.
 */
#include "AllyDialog.h"

#include "AllyList.h"
#include "Captions.h"
#include "TabChain.h"
#include "gamelist/GameList.h"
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
// The buddy is the field the caption belongs to. It must exist already, which is why the
// constructor makes the fields before their labels.
QLabel* label(const char* caption, QWidget* buddy, QWidget* parent) {
    auto* l = new QLabel(QString::fromLatin1(caption), parent);
    makeBold(l);
    setCaptionColor(l, QColor(0x00, 0x00, 0x80));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setBuddy(buddy);
    return l;
}

QLineEdit* box(const char* name, QWidget* parent) {
    auto* b = new QLineEdit(parent);
    b->setObjectName(QString::fromLatin1(name));
    makeBold(b);
    b->setMinimumWidth(186);
    return b;
}

// The size is a minimum, so a longer text or a larger font can still widen the button.
QPushButton* button(const char* text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumSize(77, 25);
    return b;
}
} // namespace

AllyDialog::AllyDialog(GameList& list, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_list(list), m_boxes(boxes) {
    setObjectName(QStringLiteral("frmEditAlly"));
    setWindowTitle(QStringLiteral("Add Ally"));

    addressEdit = box("ebAlly", this);
    attachmentFilterEdit = box("ebFile", this);
    subjectEdit = box("ebSubject", this);
    forwardBox = new QComboBox(this);
    forwardBox->setObjectName(QStringLiteral("cbForward"));
    makeBold(forwardBox);
    // The order matters: an item's index is the value kept in the ally's forward byte, so Never is
    // 0, Ask is 1 and Always is 2. Moving an item would change the meaning of bytes already
    // stored.
    forwardBox->addItems(
        {QStringLiteral("Never"), QStringLiteral("Ask"), QStringLiteral("Always")});
    forwardBox->setMinimumWidth(120);
    okButton = button("OK", "buOk", this);
    // Enter in one of the text fields presses the default button, and so stores the ally.
    okButton->setDefault(true);
    cancelButton = button("Cancel", "BitBtn2", this);
    helpButton = button("&Help", "BitBtn1", this);

    // The designed arrangement (the four labelled fields, the buttons at the right) is
    // laid out, so the captions show whole at the desktop's fonts.
    auto* fields = new QGridLayout;
    fields->setSpacing(4);
    int row = 0;
    for (auto [caption, field] : {std::pair<const char*, QWidget*>{"Ally", addressEdit},
                                  {"File", attachmentFilterEdit},
                                  {"Subject", subjectEdit},
                                  {"Forward", forwardBox}}) {
        // The row goes up only in the call that adds the field, so a caption and its field share
        // one: "Ally" is in row 0, "Forward" in row 3.
        fields->addWidget(label(caption, field, this), row, 0);
        // The drop-down list keeps its narrower designed width.
        fields->addWidget(field, row++, 1, field == forwardBox ? Qt::AlignLeft : Qt::Alignment());
    }
    // Spare width goes to the fields' column, not to the captions.
    fields->setColumnStretch(1, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(11);
    for (QPushButton* b : {okButton, cancelButton, helpButton})
        buttons->addWidget(b);
    // The stretch at the end keeps the three buttons together at the top.
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 8, 4);
    layout->setSpacing(12);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);
    // The designed client size, or more when the desktop's fonts need it.
    setFixedSize(sizeHint().expandedTo(QSize(347, 108)));

    setTabChain({addressEdit, attachmentFilterEdit, subjectEdit, forwardBox, okButton, cancelButton,
                 helpButton});
    connect(okButton, &QPushButton::clicked, this, &AllyDialog::onOkClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(helpButton, &QPushButton::clicked, this, &AllyDialog::onHelpClicked);
    // F1 is the context help of the whole dialog: the Help button's topic.
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            &AllyDialog::onHelpClicked);
}

// Fills the form and notes where OK will write. The title depends on the slot alone: an ally that
// cannot be found shows a blank form, still titled "Edit Ally".
void AllyDialog::loadAlly(std::int32_t entrySlot, std::int32_t slot) {
    m_entrySlot = entrySlot;
    editedAlly = slot;
    const GameEntry* entry = m_list.entryAt(entrySlot);
    // The slot and the entry are tested first, so allySlot is not called with -1 or without an
    // entry.
    const Ally* ally = (slot >= 0 && entry) ? allySlot(*entry, slot) : nullptr;
    setWindowTitle(slot == -1 ? QStringLiteral("Add Ally") : QStringLiteral("Edit Ally"));
    // A new ally starts from the defaults of Ally, its forward mode included.
    const Ally shown = ally ? *ally : Ally{};
    addressEdit->setText(QString::fromStdString(shown.address));
    attachmentFilterEdit->setText(QString::fromStdString(shown.attachmentFilter));
    subjectEdit->setText(QString::fromStdString(shown.subjectFilter));
    // A Forward byte outside the three modes selects no item.
    forwardBox->setCurrentIndex(shown.forward < forwardBox->count() ? shown.forward : -1);
}

void AllyDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Both centres are subtracted to get the top left corner. With a free area of 1920 by 1040 at
    // 0,0 and a dialog of 347 by 108, the centres are 959,519 and 173,53, so it moves to 786,466.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    onActivated();
}

void AllyDialog::onActivated() {
    // With the whole address selected, typing replaces it at once.
    addressEdit->selectAll();
    addressEdit->setFocus();
}

void AllyDialog::onOkClicked() {
    if (GameEntry* entry = m_list.entryAt(m_entrySlot)) {
        // The new slot is kept in editedAlly, so the lookup below finds the ally just added, and a
        // further OK without a new load writes to it and adds no second one.
        if (editedAlly == -1)
            editedAlly = addAllySlot(*entry);
        if (Ally* ally = allySlot(*entry, editedAlly)) {
            // Texts unchanged keep their bytes, also bytes that are not valid UTF-8.
            const auto store = [](std::string& field, const QLineEdit* from) {
                // The comparison is between decoded texts. A lone byte E9 decodes to the
                // replacement character; an untouched box still equals that, so the byte stays,
                // where writing the text back would store EF BF BD.
                if (from->text() != QString::fromStdString(field))
                    field = from->text().toStdString();
            };
            store(ally->address, addressEdit);
            store(ally->attachmentFilter, attachmentFilterEdit);
            store(ally->subjectFilter, subjectEdit);
            // No item selected (an unknown mode was loaded): the mode stays as it was.
            if (forwardBox->currentIndex() >= 0)
                ally->forward = std::uint8_t(forwardBox->currentIndex());
        }
    }
    accept();
}

// The Help button and F1 both come here. As a slot its task is awaited by no one, so the dialog
// does not wait for the topic to open.
QCoro::Task<> AllyDialog::onHelpClicked() {
    co_await openHelpTopic("Allies", m_boxes);
}
