#include "TfrmEditTRN.h"

#include "AllyList.h"
#include "AllyListDelegate.h"
#include "TabChain.h"
#include "TfrmEditAlly.h"
#include "app/MainWindow.h"
#include "platform/Ascii.h"
#include "platform/FileDialogs.h"
#include "platform/HelpSystem.h"

#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>

namespace {
const char* const exeFilter = "VGA exe file|winplan.exe";
const char* const rstFilter = "VGA RST file|*.rst|All files|*.*";
const char* const undeleteQuestion =
    "Entry is currently flagged to be deleted, undelete and continue?";

const QColor navy(0x00, 0x00, 0x80);
const QColor maroon(0x80, 0x00, 0x00);

QFont arialBold(int pointSize) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(pointSize);
    font.setBold(true);
    return font;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QLabel* heading(const char* text, QWidget* parent, int x, int y) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setFont(arialBold(10));
    setTextColor(label, maroon);
    label->move(x, y);
    return label;
}

QFrame* area(QWidget* parent, const QRect& geometry) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setGeometry(geometry);
    return frame;
}

// One row of an area: the right-aligned label and its edit box.
constexpr int labelWidth = 72;
constexpr int boxLeft = labelWidth + 8;
constexpr int rowHeight = 24;

QLineEdit* labelledBox(const char* caption, const char* name, QWidget* parent, int y,
                       int boxWidth) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    QFont font = label->font();
    font.setPointSize(8);
    font.setBold(true);
    label->setFont(font);
    setTextColor(label, navy);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(4, y, labelWidth, 22);
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(arialBold(10));
    box->setGeometry(boxLeft, y, boxWidth, 22);
    label->setBuddy(box);
    return box;
}

QToolButton* browseButton(const char* name, const char* hint, QWidget* parent, int x, int y) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QStringLiteral("..."));
    button->setToolTip(QString::fromLatin1(hint));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(x, y, 22, 22);
    return button;
}

QToolButton* allyButton(const char* name, const char* text, const QColor& color, QWidget* parent,
                        int x, int y) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QString::fromLatin1(text));
    button->setFont(arialBold(10));
    setTextColor(button, color);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(x, y, 17, 17);
    return button;
}
} // namespace

const TfrmEditTRN::BoxField TfrmEditTRN::boxFields[17] = {
    {&TfrmEditTRN::ebGame, &TTRNData::Game},
    {&TfrmEditTRN::ebSMTP, &TTRNData::SMTP},
    {&TfrmEditTRN::ebSMTPID, &TTRNData::SMTPID},
    {&TfrmEditTRN::ebSubject, &TTRNData::Subject},
    {&TfrmEditTRN::ebReplyto, &TTRNData::Replyto},
    {&TfrmEditTRN::ebHostname, &TTRNData::Hostname},
    {&TfrmEditTRN::ebHostEmail, &TTRNData::HostEmail},
    {&TfrmEditTRN::ebHostFile, &TTRNData::HostFile},
    {&TfrmEditTRN::ebWINPLAN, &TTRNData::WINPLAN},
    {&TfrmEditTRN::ebRST, &TTRNData::RST},
    {&TfrmEditTRN::ebPOP3, &TTRNData::POP3},
    {&TfrmEditTRN::ebPOP3ID, &TTRNData::POP3ID},
    {&TfrmEditTRN::ebPsswrd, &TTRNData::Psswrd},
    {&TfrmEditTRN::ebFROMFilter, &TTRNData::FROMFilter},
    {&TfrmEditTRN::ebToFilter, &TTRNData::ToFilter},
    {&TfrmEditTRN::ebSubjectFilter, &TTRNData::SubjectFilter},
    {&TfrmEditTRN::ebAttachedFilter, &TTRNData::AttachedFilter},
};

TfrmEditTRN::TfrmEditTRN(TForm1& form) : QDialog(&form), m_form(form) {
    setObjectName(QStringLiteral("frmEditTRN"));
    setWindowTitle(QStringLiteral("Add/Edit TRN Entry"));
    setFixedSize(599, 425);

    laFile = new QLabel(QStringLiteral("Game"), this);
    laFile->setObjectName(QStringLiteral("laFile"));
    laFile->setTextFormat(Qt::PlainText);
    laFile->setFont(arialBold(10));
    setTextColor(laFile, maroon);
    laFile->setGeometry(8, 4, 583, 20);

    buildGameArea();
    buildReceivingArea();
    buildAllyStrip();
    buildButtons();
    setTabChain({ebGame,    ebWINPLAN,   ebHostname,   ebSMTP,          ebSMTPID, ebSubject,
                 ebReplyto, ebHostEmail, ebHostFile,   ebRST,           ebPOP3,   ebPOP3ID,
                 ebPsswrd,  ebToFilter,  ebFROMFilter, ebSubjectFilter, cbDelete, ebAttachedFilter,
                 buOk,      BitBtn2,     BitBtn1,      lbAlly});

    for (const BoxField& bf : boxFields)
        connect(this->*bf.box, &QLineEdit::textChanged, this, &TfrmEditTRN::EntryChanged);
    connect(cbDelete, &QCheckBox::toggled, this, &TfrmEditTRN::EntryChanged);
    connect(buFind, &QToolButton::clicked, this, &TfrmEditTRN::buFindClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmEditTRN::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TfrmEditTRN::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TfrmEditTRN::SpeedButton3Click);
    connect(lbAlly, &QListWidget::itemDoubleClicked, this, &TfrmEditTRN::lbAllyDblClick);
    connect(buOk, &QPushButton::clicked, this, &TfrmEditTRN::buOkClick);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmEditTRN::Button2Click);
}

void TfrmEditTRN::buildGameArea() {
    constexpr int width = 290;
    constexpr int boxWidth = width - boxLeft - 8;
    QFrame* game = area(this, {8, 28, width, 84});
    ebGame = labelledBox("Name", "ebGame", game, 6, boxWidth);
    ebWINPLAN = labelledBox("Game EXE", "ebWINPLAN", game, 6 + rowHeight, boxWidth - 24);
    buFind = browseButton("buFind", "Find EXE", game, boxLeft + boxWidth - 22, 6 + rowHeight);
    ebHostname = labelledBox("Host name", "ebHostname", game, 6 + 2 * rowHeight, boxWidth);

    QFrame* sending = area(this, {8, 118, width, 172});
    heading("Sending  TRN files", sending, 6, 3);
    int y = 22;
    for (auto [caption, name, box] : {std::tuple{"SMTP", "ebSMTP", &ebSMTP},
                                      {"UserID", "ebSMTPID", &ebSMTPID},
                                      {"Subject", "ebSubject", &ebSubject},
                                      {"Reply to", "ebReplyto", &ebReplyto},
                                      {"Host Email", "ebHostEmail", &ebHostEmail},
                                      {"Host file", "ebHostFile", &ebHostFile}}) {
        *box = labelledBox(caption, name, sending, y, boxWidth);
        y += rowHeight;
    }
    ebSMTP->setToolTip(QStringLiteral(
        "The SMTP server, in one of these forms:\n"
        "host  -  plain SMTP on port 25\n"
        "host:port  -  the same on another port\n"
        "smtp://[user@]host[:port]  -  STARTTLS, required (port 587)\n"
        "smtps://[user@]host[:port]  -  TLS from the first byte (port 465)\n"
        "With a user, the server's login uses the stored password, or asks for one."));
}

void TfrmEditTRN::buildReceivingArea() {
    constexpr int width = 287;
    constexpr int boxWidth = width - boxLeft - 8;
    QFrame* receiving = area(this, {304, 28, width, 262});
    heading("Receiving RST files", receiving, 6, 3);
    ebRST = labelledBox("RST Folder", "ebRST", receiving, 22, boxWidth - 24);
    SpeedButton1 =
        browseButton("SpeedButton1", "Find RST file", receiving, boxLeft + boxWidth - 22, 22);
    ebPOP3 = labelledBox("POP3", "ebPOP3", receiving, 22 + rowHeight, boxWidth);
    ebPOP3->setToolTip(
        QStringLiteral("The POP3 server, in one of these forms:\n"
                       "host  -  plain POP3 on port 110\n"
                       "host:port  -  the same on another port\n"
                       "pop3://host[:port]  -  STLS, required (port 110)\n"
                       "pop3s://host[:port]  -  TLS from the first byte (port 995)"));
    ebPOP3ID = labelledBox("UserID", "ebPOP3ID", receiving, 22 + 2 * rowHeight, boxWidth);
    ebPsswrd = labelledBox("Psswrd", "ebPsswrd", receiving, 22 + 3 * rowHeight, boxWidth);
    ebPsswrd->setEchoMode(QLineEdit::Password);

    heading("Filter settings", receiving, 6, 120);
    ebToFilter = labelledBox("To", "ebToFilter", receiving, 139, boxWidth);
    ebFROMFilter = labelledBox("From", "ebFROMFilter", receiving, 139 + rowHeight, boxWidth);
    ebSubjectFilter =
        labelledBox("Subject", "ebSubjectFilter", receiving, 139 + 2 * rowHeight, boxWidth);
    ebAttachedFilter =
        labelledBox("Attached", "ebAttachedFilter", receiving, 139 + 3 * rowHeight, boxWidth);

    cbDelete = new QCheckBox(QStringLiteral("Delete on success from mailbox"), receiving);
    cbDelete->setObjectName(QStringLiteral("cbDelete"));
    // The caption stands left of the box.
    cbDelete->setLayoutDirection(Qt::RightToLeft);
    QFont font = cbDelete->font();
    font.setBold(true);
    cbDelete->setFont(font);
    setTextColor(cbDelete, navy);
    cbDelete->setGeometry(8, 139 + 4 * rowHeight, width - 16, 20);
}

void TfrmEditTRN::buildAllyStrip() {
    heading("Allied RST exchange", this, 8, 296);

    auto* sections = new QStandardItemModel(0, 4, this);
    hcAlly = new QHeaderView(Qt::Horizontal, this);
    hcAlly->setObjectName(QStringLiteral("hcAlly"));
    hcAlly->setModel(sections);
    hcAlly->setSectionsClickable(false);
    hcAlly->setStretchLastSection(false);
    hcAlly->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const std::pair<const char*, int> columns[] = {
        {"Ally", 170}, {"File", 80}, {"Subject Filter", 90}, {"Forward", 60}};
    QFont bold = font();
    bold.setBold(true);
    for (int i = 0; i < 4; ++i) {
        sections->setHeaderData(i, Qt::Horizontal, QString::fromLatin1(columns[i].first));
        sections->setHeaderData(i, Qt::Horizontal, bold, Qt::FontRole);
        sections->setHeaderData(i, Qt::Horizontal, navy, Qt::ForegroundRole);
        hcAlly->resizeSection(i, columns[i].second);
    }
    const int headerHeight = std::max(17, hcAlly->sizeHint().height());
    hcAlly->setGeometry(8, 314, 400, headerHeight);

    SpeedButton2 = allyButton("SpeedButton2", "+", QColor(0x00, 0x80, 0x00), this, 408, 314);
    SpeedButton3 = allyButton("SpeedButton3", "-", maroon, this, 425, 314);

    lbAlly = new QListWidget(this);
    lbAlly->setObjectName(QStringLiteral("lbAlly"));
    lbAlly->setGeometry(8, 314 + headerHeight, 433, 73);
    lbAlly->setFont(arialBold(10));
    lbAlly->setSelectionMode(QAbstractItemView::SingleSelection);
    lbAlly->setUniformItemSizes(true);
    lbAlly->setItemDelegate(new AllyListDelegate(
        [this](int slot) -> const TAllies* {
            const TTRNData* entry = editedEntry();
            return entry ? allySlot(*entry, slot) : nullptr;
        },
        *hcAlly, lbAlly));
    // Resizing a section moves the columns from the list's next repaint on.
}

void TfrmEditTRN::buildButtons() {
    buOk = new QPushButton(QStringLiteral("OK"), this);
    buOk->setObjectName(QStringLiteral("buOk"));
    buOk->setDefault(true);
    buOk->setGeometry(510, 314, 81, 25);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(510, 345, 81, 25);
    BitBtn1 = new QPushButton(QStringLiteral("&Help"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(510, 376, 81, 25);
}

TTRNData* TfrmEditTRN::editedEntry() {
    std::vector<TTRNData>& slots = m_form.gameList().TRNData;
    return (EditIndex >= 0 && size_t(EditIndex) < slots.size()) ? &slots[size_t(EditIndex)]
                                                                : nullptr;
}

void TfrmEditTRN::LoadEntry(std::int32_t slot) {
    lbAlly->clear();
    EditIndex = slot;
    TTRNData* entry = editedEntry();
    if (!entry)
        return;
    openPassword(*entry); // its box shows it in clear, masked
    laFile->setText(QString::fromStdString(entry->TRNFile));
    for (const BoxField& bf : boxFields)
        (this->*bf.box)->setText(QString::fromStdString(entry->*bf.field));
    cbDelete->setChecked(entry->DeleteOnSuccess);
    // Filling the boxes fired the change handler: every use opens with OK disabled.
    buOk->setEnabled(false);
    for (std::int32_t s = 0; s < entry->AllySlots; ++s)
        lbAlly->addItem(QString::number(s));
    ebGame->setFocus();
}

void TfrmEditTRN::EntryChanged() {
    buOk->setEnabled(true);
}

void TfrmEditTRN::buOkClick() {
    if (TTRNData* entry = editedEntry()) {
        // The TRN path is shown only and stays as it was. A box whose text was not
        // changed keeps its field's bytes, also bytes that are not valid UTF-8.
        for (const BoxField& bf : boxFields) {
            const QString text = (this->*bf.box)->text();
            if (text != QString::fromStdString(entry->*bf.field))
                entry->*bf.field = text.toStdString();
        }
        entry->DeleteOnSuccess = cbDelete->isChecked();
        m_findExeFolder = folderPart(entry->TRNFile);
    }
    accept();
}

void TfrmEditTRN::browseInto(QLineEdit* box, const std::string& filter, const std::string& folder) {
    const std::optional<std::string> chosen =
        m_form.fileDialogs().openFile({.filter = filter, .initialFolder = folder});
    if (chosen)
        box->setText(QString::fromStdString(folderPart(*chosen)));
}

void TfrmEditTRN::buFindClick() {
    browseInto(ebWINPLAN, exeFilter, m_findExeFolder);
}

void TfrmEditTRN::SpeedButton1Click() {
    browseInto(ebRST, rstFilter, {});
}

void TfrmEditTRN::Button2Click() {
    openHelpTopic("Edittinggamedetails");
}

int TfrmEditTRN::selectedAllySlot() const {
    const auto items = lbAlly->selectedItems();
    if (items.isEmpty())
        return -1;
    bool ok = false;
    const int slot = items.first()->text().toInt(&ok);
    return ok ? slot : -1;
}

void TfrmEditTRN::SpeedButton2Click() {
    TfrmEditAlly* allyEditor = m_form.frmEditAlly;
    allyEditor->LoadAlly(-1);
    if (allyEditor->exec() != QDialog::Accepted)
        return;
    if (const TTRNData* entry = editedEntry())
        lbAlly->addItem(QString::number(entry->AllySlots - 1));
    EntryChanged();
}

void TfrmEditTRN::SpeedButton3Click() {
    TTRNData* entry = editedEntry();
    const int slot = selectedAllySlot();
    if (!entry || slot < 0)
        return;
    toggleAllyFlag(*entry, slot);
    lbAlly->viewport()->update();
    EntryChanged();
}

void TfrmEditTRN::lbAllyDblClick() {
    TTRNData* entry = editedEntry();
    const int slot = selectedAllySlot();
    if (!entry || slot < 0)
        return;
    if (const TAllies* ally = allySlot(*entry, slot)) {
        if (ally->Deleted && m_form.messageBox(TMsgDlgType::Confirmation, undeleteQuestion,
                                               mbYes | mbCancel) == TModalResult::Yes) {
            restoreAlly(*entry, slot);
            lbAlly->viewport()->update();
        }
        if (!ally->Deleted) {
            TfrmEditAlly* allyEditor = m_form.frmEditAlly;
            allyEditor->LoadAlly(slot);
            if (allyEditor->exec() == QDialog::Accepted)
                lbAlly->viewport()->update();
        }
    }
    EntryChanged();
}
