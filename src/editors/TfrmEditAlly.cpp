#include "TfrmEditAlly.h"

#include "AllyList.h"
#include "TabChain.h"
#include "TfrmEditTRN.h"
#include "app/MainWindow.h"
#include "platform/HelpSystem.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {
QFont arialBold10() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    font.setBold(true);
    return font;
}

void label(const char* caption, QWidget* buddy, QWidget* parent, int y) {
    auto* l = new QLabel(QString::fromLatin1(caption), parent);
    QFont font = l->font();
    font.setBold(true);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    l->setPalette(palette);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setGeometry(4, y, 56, 22);
    l->setBuddy(buddy);
}

QLineEdit* box(const char* name, QWidget* parent, int y) {
    auto* b = new QLineEdit(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(arialBold10());
    b->setGeometry(64, y, 186, 22);
    return b;
}

QPushButton* button(const char* text, const char* name, QWidget* parent, int y) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(262, y, 77, 25);
    return b;
}
} // namespace

TfrmEditAlly::TfrmEditAlly(TForm1& form) : QDialog(&form), m_form(form) {
    setObjectName(QStringLiteral("frmEditAlly"));
    setWindowTitle(QStringLiteral("Add Ally"));
    setFixedSize(347, 108);

    ebAlly = box("ebAlly", this, 4);
    ebFile = box("ebFile", this, 30);
    ebSubject = box("ebSubject", this, 56);
    cbForward = new QComboBox(this);
    cbForward->setObjectName(QStringLiteral("cbForward"));
    cbForward->setFont(arialBold10());
    cbForward->addItems({QStringLiteral("Never"), QStringLiteral("Ask"), QStringLiteral("Always")});
    cbForward->setGeometry(64, 82, 120, 22);
    label("Ally", ebAlly, this, 4);
    label("File", ebFile, this, 30);
    label("Subject", ebSubject, this, 56);
    label("Forward", cbForward, this, 82);

    buOk = button("OK", "buOk", this, 4);
    buOk->setDefault(true);
    BitBtn2 = button("Cancel", "BitBtn2", this, 40);
    BitBtn1 = button("&Help", "BitBtn1", this, 76);

    setTabChain({ebAlly, ebFile, ebSubject, cbForward, buOk, BitBtn2, BitBtn1});
    connect(buOk, &QPushButton::clicked, this, &TfrmEditAlly::buOkClick);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmEditAlly::BitBtn1Click);
}

void TfrmEditAlly::LoadAlly(std::int32_t slot) {
    AllyIndex = slot;
    const TTRNData* entry = m_form.frmEditTRN->editedEntry();
    const TAllies* ally = (slot >= 0 && entry) ? allySlot(*entry, slot) : nullptr;
    setWindowTitle(slot == -1 ? QStringLiteral("Add Ally") : QStringLiteral("Edit Ally"));
    const TAllies shown = ally ? *ally : TAllies{};
    ebAlly->setText(QString::fromStdString(shown.Ally));
    ebFile->setText(QString::fromStdString(shown.File));
    ebSubject->setText(QString::fromStdString(shown.SubjectFilter));
    // A Forward byte outside the three modes selects no item.
    cbForward->setCurrentIndex(shown.Forward < cbForward->count() ? shown.Forward : -1);
}

void TfrmEditAlly::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    FormActivate();
}

void TfrmEditAlly::FormActivate() {
    ebAlly->selectAll();
    ebAlly->setFocus();
}

void TfrmEditAlly::buOkClick() {
    TTRNData* entry = m_form.frmEditTRN->editedEntry();
    if (entry) {
        if (AllyIndex == -1)
            AllyIndex = addAllySlot(*entry);
        if (TAllies* ally = allySlot(*entry, AllyIndex)) {
            // Texts unchanged keep their bytes, also bytes that are not valid UTF-8.
            const auto store = [](std::string& field, const QLineEdit* from) {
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
    openHelpTopic("Allies");
}
