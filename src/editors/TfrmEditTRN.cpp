/*
 * Edits one game entry in place, with text boxes for its fields and a list strip for its allies.
 * LoadEntry must run before the dialog is shown: it sets EditIndex, fills the boxes and disables
 * OK. The boxFields table ties the text boxes to their entry fields, and the same table drives
 * change tracking, loading and storing. Ally rows hold only a slot number, and the list's delegate
 * fetches the ally behind it when needed. Text edits wait for buOkClick, while the ally handlers
 * change the entry directly and then call EntryChanged to enable OK.
 */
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
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Each filter is a run of caption and pattern pairs split by bars. The user picks a file, but
// browseInto keeps only its folder.
const char* const exeFilter = "VGA exe file|winplan.exe";
const char* const rstFilter = "VGA RST file|*.rst|All files|*.*";
const char* const undeleteQuestion =
    "Entry is currently flagged to be deleted, undelete and continue?";

const QSize designedSize(599, 425);
const QColor navy(0x00, 0x00, 0x80);
const QColor maroon(0x80, 0x00, 0x00);

QFont arialBold(int pointSize) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(pointSize);
    font.setBold(true);
    return font;
}

// Sets two palette roles because labels draw their text with WindowText and tool buttons with
// ButtonText. One helper can then colour either kind.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QLabel* heading(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setFont(arialBold(10));
    setTextColor(label, maroon);
    return label;
}

// A framed area whose rows are laid out in a grid: right-aligned labels in column 0, the
// boxes in column 1, a browse button (when a row has one) in column 2.
QGridLayout* area(QWidget* parent, QVBoxLayout* column) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    column->addWidget(frame);
    // Installing the grid on the frame makes the frame its parentWidget. The row helpers rely on
    // that to find the parent for the widgets they create.
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(6, 4, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(1, 1);
    return grid;
}

// Appends a title across all three columns. An empty QGridLayout already counts one row, so the
// first row appended to an area is row 1 and row 0 stays empty.
void addHeading(const char* text, QGridLayout* grid) {
    grid->addWidget(heading(text, grid->parentWidget()), grid->rowCount(), 0, 1, 3);
}

// Appends a row of an area: the label and its edit box, which spans the browse button's
// column unless the row has one.
QLineEdit* labelledBox(const char* caption, const char* name, QGridLayout* grid,
                       bool withBrowseButton = false) {
    QWidget* parent = grid->parentWidget();
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    QFont font = label->font();
    font.setPointSize(8);
    font.setBold(true);
    label->setFont(font);
    setTextColor(label, navy);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(arialBold(10));
    // The buddy also marks this label as a field caption: alignLabels picks its labels by it.
    label->setBuddy(box);
    // The row number is taken once, before anything is added. Adding the label raises rowCount, so
    // asking again for the box would place it one row lower.
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(box, row, 1, 1, withBrowseButton ? 1 : 2);
    return box;
}

// The browse button at the end of the last row of an area.
QToolButton* browseButton(const char* name, const char* hint, QGridLayout* grid) {
    auto* button = new QToolButton(grid->parentWidget());
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QStringLiteral("..."));
    button->setToolTip(QString::fromLatin1(hint));
    button->setAutoRaise(true);
    // Keeps the button out of the Tab order, and a click on it leaves the focus in the box being
    // edited.
    button->setFocusPolicy(Qt::NoFocus);
    // Uses the row added last, so this must be called straight after the labelledBox it belongs
    // to, and that box must have been made with withBrowseButton set to leave column 2 free.
    grid->addWidget(button, grid->rowCount() - 1, 2);
    return button;
}

QToolButton* allyButton(const char* name, const char* text, const QColor& color, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QString::fromLatin1(text));
    button->setFont(arialBold(10));
    setTextColor(button, color);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(17, 17);
    return button;
}

// Gives every label of the areas the width of the widest, so the boxes of all areas
// line up whatever the desktop's font makes of the captions.
void alignLabels(const QList<QLabel*>& all) {
    // Headings and the file path label have no buddy and are left out. Otherwise a long heading
    // would set the width of the whole caption column.
    QList<QLabel*> labels;
    for (QLabel* label : all)
        if (label->buddy())
            labels << label;
    // The widest hint must be known before a label is changed. Hints of 40, 62 and 55 give all
    // three labels a minimum of 62. Each area has its own grid, so the grids alone would not agree
    // on a width.
    int width = 0;
    for (const QLabel* label : labels)
        width = std::max(width, label->sizeHint().width());
    for (QLabel* label : labels)
        label->setMinimumWidth(width);
}
} // namespace

// A text box missing from this table would be neither loaded nor stored, and typing in it would
// not enable OK. The size is fixed at 17 here and in the class, so both change with a new row.
// TRNFile and DeleteOnSuccess are not text boxes and are handled by hand in LoadEntry and
// buOkClick.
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

// The build methods create the widgets first, because the label alignment, the tab chain and the
// connections below use the member pointers they set.
TfrmEditTRN::TfrmEditTRN(TForm1& form) : QDialog(&form), m_form(form) {
    setObjectName(QStringLiteral("frmEditTRN"));
    setWindowTitle(QStringLiteral("Add/Edit TRN Entry"));

    laFile = new QLabel(QStringLiteral("Game"), this);
    laFile->setObjectName(QStringLiteral("laFile"));
    // A path is shown letter for letter, even when it contains characters that look like markup.
    laFile->setTextFormat(Qt::PlainText);
    laFile->setFont(arialBold(10));
    setTextColor(laFile, maroon);
    // A long TRN path must not widen the dialog.
    laFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    // The designed arrangement (the game and sending areas at the left, receiving and
    // filters at the right, the ally strip and the buttons below) is laid out, so that
    // every caption shows whole at the desktop's fonts.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 4, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(laFile, 0, 0, 1, 2);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    layout->addLayout(left, 1, 0);
    layout->addLayout(right, 1, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    buildGameArea(left);
    buildReceivingArea(right);
    auto* bottom = new QHBoxLayout;
    layout->addLayout(bottom, 2, 0, 1, 2);
    buildAllyStrip(bottom);
    bottom->addStretch(1);
    buildButtons(bottom);
    // Runs before the size is fixed below, since wider captions change the size hint. The search
    // goes through all levels, so it also finds the labels inside the frames.
    alignLabels(findChildren<QLabel*>());
    // The designed client size, or more when the desktop's fonts need it.
    setFixedSize(sizeHint().expandedTo(designedSize));
    // The order differs from the order of creation in places: cbDelete comes before
    // ebAttachedFilter, and the ally list comes last, after the buttons.
    setTabChain({ebGame,    ebWINPLAN,   ebHostname,   ebSMTP,          ebSMTPID, ebSubject,
                 ebReplyto, ebHostEmail, ebHostFile,   ebRST,           ebPOP3,   ebPOP3ID,
                 ebPsswrd,  ebToFilter,  ebFROMFilter, ebSubjectFilter, cbDelete, ebAttachedFilter,
                 buOk,      BitBtn2,     BitBtn1,      lbAlly});

    // textChanged also fires for setText, so a folder chosen through browseInto counts as an edit
    // just like typing does.
    for (const BoxField& bf : boxFields)
        connect(this->*bf.box, &QLineEdit::textChanged, this, &TfrmEditTRN::EntryChanged);
    connect(cbDelete, &QCheckBox::toggled, this, &TfrmEditTRN::EntryChanged);
    connect(buFind, &QToolButton::clicked, this, &TfrmEditTRN::buFindClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmEditTRN::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TfrmEditTRN::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TfrmEditTRN::SpeedButton3Click);
    // The handler takes no item: it reads the selected row through selectedAllySlot.
    connect(lbAlly, &QListWidget::itemDoubleClicked, this, &TfrmEditTRN::lbAllyDblClick);
    connect(buOk, &QPushButton::clicked, this, &TfrmEditTRN::buOkClick);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmEditTRN::Button2Click);
    // F1 is the context help of the whole dialog: the Help button's topic.
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            &TfrmEditTRN::Button2Click);
}

// Rows are appended in call order, so the order of these calls is the order on screen. A browse
// button has to follow its box directly.
void TfrmEditTRN::buildGameArea(QVBoxLayout* column) {
    QGridLayout* game = area(this, column);
    ebGame = labelledBox("Name", "ebGame", game);
    ebWINPLAN = labelledBox("Game EXE", "ebWINPLAN", game, true);
    buFind = browseButton("buFind", "Find EXE", game);
    ebHostname = labelledBox("Host name", "ebHostname", game);

    QGridLayout* sending = area(this, column);
    addHeading("Sending  TRN files", sending);
    ebSMTP = labelledBox("SMTP", "ebSMTP", sending);
    ebSMTPID = labelledBox("UserID", "ebSMTPID", sending);
    ebSubject = labelledBox("Subject", "ebSubject", sending);
    ebReplyto = labelledBox("Reply to", "ebReplyto", sending);
    ebHostEmail = labelledBox("Host Email", "ebHostEmail", sending);
    ebHostFile = labelledBox("Host file", "ebHostFile", sending);
    // rowCount names the row after the last one used. Giving that empty row the stretch sends
    // spare height to the bottom and keeps the boxes together at the top.
    sending->setRowStretch(sending->rowCount(), 1);
    ebSMTP->setToolTip(QStringLiteral(
        "The SMTP server, in one of these forms:\n"
        "host  -  plain SMTP on port 25\n"
        "host:port  -  the same on another port\n"
        "smtp://[user@]host[:port]  -  STARTTLS, required (port 587)\n"
        "smtps://[user@]host[:port]  -  TLS from the first byte (port 465)\n"
        "With a user, the server's login uses the stored password, or asks for one."));
}

void TfrmEditTRN::buildReceivingArea(QVBoxLayout* column) {
    QGridLayout* receiving = area(this, column);
    addHeading("Receiving RST files", receiving);
    ebRST = labelledBox("RST Folder", "ebRST", receiving, true);
    SpeedButton1 = browseButton("SpeedButton1", "Find RST file", receiving);
    ebPOP3 = labelledBox("POP3", "ebPOP3", receiving);
    ebPOP3->setToolTip(
        QStringLiteral("The POP3 server, in one of these forms:\n"
                       "host  -  plain POP3 on port 110\n"
                       "host:port  -  the same on another port\n"
                       "pop3://host[:port]  -  STLS, required (port 110)\n"
                       "pop3s://host[:port]  -  TLS from the first byte (port 995)"));
    ebPOP3ID = labelledBox("UserID", "ebPOP3ID", receiving);
    ebPsswrd = labelledBox("Psswrd", "ebPsswrd", receiving);
    // Only the display is masked. The box's text is still the clear password, which buOkClick
    // compares and stores.
    ebPsswrd->setEchoMode(QLineEdit::Password);

    addHeading("Filter settings", receiving);
    ebToFilter = labelledBox("To", "ebToFilter", receiving);
    ebFROMFilter = labelledBox("From", "ebFROMFilter", receiving);
    ebSubjectFilter = labelledBox("Subject", "ebSubjectFilter", receiving);
    ebAttachedFilter = labelledBox("Attached", "ebAttachedFilter", receiving);

    cbDelete = new QCheckBox(QStringLiteral("Delete on success from mailbox"), this);
    cbDelete->setObjectName(QStringLiteral("cbDelete"));
    // The caption stands left of the box.
    cbDelete->setLayoutDirection(Qt::RightToLeft);
    QFont font = cbDelete->font();
    font.setBold(true);
    cbDelete->setFont(font);
    setTextColor(cbDelete, navy);
    // Adding the check box to the grid also moves it from the dialog into the area's frame.
    receiving->addWidget(cbDelete, receiving->rowCount(), 0, 1, 3);
    receiving->setRowStretch(receiving->rowCount(), 1);
}

void TfrmEditTRN::buildAllyStrip(QHBoxLayout* bottom) {
    auto* strip = new QVBoxLayout;
    strip->setSpacing(0);
    bottom->addLayout(strip);
    strip->addWidget(heading("Allied RST exchange", this));

    // A header view needs a model to have sections. This one has four columns and no rows, and
    // serves only the captions. It is parented to the dialog because the view does not take
    // ownership of it.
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
        // The caption and its bold font are set before the section is sized, because the size hint
        // depends on them. With a designed width of 80, a hint of 95 gives 95 and a hint of 50
        // leaves 80.
        sections->setHeaderData(i, Qt::Horizontal, QString::fromLatin1(columns[i].first));
        sections->setHeaderData(i, Qt::Horizontal, bold, Qt::FontRole);
        sections->setHeaderData(i, Qt::Horizontal, navy, Qt::ForegroundRole);
        // The designed width, or the caption's when the desktop's font needs more.
        hcAlly->resizeSection(i, std::max(columns[i].second, hcAlly->sectionSizeHint(i)));
    }
    // Fixed to the sum of the sections, 170 + 80 + 90 + 60 = 400 at the designed widths. The list
    // below takes its width from this one, so the header must be sized first: 400 + 2 * 17 - 1 =
    // 433.
    hcAlly->setFixedSize(hcAlly->length(), std::max(17, hcAlly->sizeHint().height()));

    SpeedButton2 = allyButton("SpeedButton2", "+", QColor(0x00, 0x80, 0x00), this);
    SpeedButton3 = allyButton("SpeedButton3", "-", maroon, this);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(0);
    headerRow->addWidget(hcAlly);
    headerRow->addWidget(SpeedButton2, 0, Qt::AlignVCenter);
    headerRow->addWidget(SpeedButton3, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    strip->addLayout(headerRow);

    lbAlly = new QListWidget(this);
    lbAlly->setObjectName(QStringLiteral("lbAlly"));
    lbAlly->setFont(arialBold(10));
    // As wide as the header and its two buttons; four rows high, as the designed 73
    // pixels are for rows of 16.
    lbAlly->setFixedSize(hcAlly->width() + 2 * SpeedButton2->width() - 1,
                         4 * AllyListDelegate::rowHeight(lbAlly->font()) + 9);
    // With at most one row selected, selectedAllySlot can take the first selected item as the only
    // one.
    lbAlly->setSelectionMode(QAbstractItemView::SingleSelection);
    lbAlly->setUniformItemSizes(true);
    // The delegate gets a lookup instead of a pointer. EditIndex changes from one use to the next
    // and the entry's storage can move, so the ally is found anew at each call, or nullptr when
    // there is no entry.
    lbAlly->setItemDelegate(new AllyListDelegate(
        [this](int slot) -> const TAllies* {
            const TTRNData* entry = editedEntry();
            return entry ? allySlot(*entry, slot) : nullptr;
        },
        *hcAlly, lbAlly));
    // Resizing a section moves the columns from the list's next repaint on.
    strip->addWidget(lbAlly);
    strip->addStretch(1);
}

void TfrmEditTRN::buildButtons(QHBoxLayout* bottom) {
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    bottom->addLayout(buttons);
    buttons->addSpacing(18);
    auto button = [&](const char* caption, const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumSize(81, 25);
        buttons->addWidget(b);
        return b;
    };
    buOk = button("OK", "buOk");
    buOk->setDefault(true);
    BitBtn2 = button("Cancel", "BitBtn2");
    BitBtn1 = button("&Help", "BitBtn1");
    buttons->addStretch(1);
}

// Checks against the size of the vector, not against a count of used slots. With four elements,
// indexes 0 to 3 give an entry, and -1 or 4 give nullptr. The pointer holds only until the vector
// is resized, so the handlers ask for it again instead of keeping it.
TTRNData* TfrmEditTRN::editedEntry() {
    std::vector<TTRNData>& slots = m_form.gameList().TRNData;
    return (EditIndex >= 0 && size_t(EditIndex) < slots.size()) ? &slots[size_t(EditIndex)]
                                                                : nullptr;
}

// Prepares the dialog for one slot. EditIndex is set before editedEntry is called, because that is
// where the lookup reads it.
void TfrmEditTRN::LoadEntry(std::int32_t slot) {
    lbAlly->clear();
    EditIndex = slot;
    TTRNData* entry = editedEntry();
    if (!entry)
        return;
    openPassword(*entry); // its box shows it in clear, masked
    laFile->setText(QString::fromStdString(entry->TRNFile));
    // Psswrd is one of these fields, so the password has to be opened before this loop copies it
    // into its box.
    for (const BoxField& bf : boxFields)
        (this->*bf.box)->setText(QString::fromStdString(entry->*bf.field));
    cbDelete->setChecked(entry->DeleteOnSuccess);
    // Filling the boxes fired the change handler: every use opens with OK disabled.
    buOk->setEnabled(false);
    // One row for each slot, deleted allies included, with the slot number as its text. AllySlots
    // of 3 gives the rows 0, 1 and 2.
    for (std::int32_t s = 0; s < entry->AllySlots; ++s)
        lbAlly->addItem(QString::number(s));
    ebGame->setFocus();
}

// Enables OK on the first change. It does not compare with the stored values, so typing a text
// back to what it was leaves OK enabled.
void TfrmEditTRN::EntryChanged() {
    buOk->setEnabled(true);
}

// Writes the boxes into the entry and closes. The entry is looked up again, and when there is none
// the dialog closes without storing.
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
        // Kept for the next use of the dialog. Until the first OK it is empty, and buFindClick
        // then passes an empty start folder.
        m_findExeFolder = folderPart(entry->TRNFile);
    }
    accept();
}

// Changes only the box. The new text fires textChanged, which enables OK, and the entry gets the
// folder when OK is pressed.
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
    openHelpTopic("Edittinggamedetails", m_form);
}

// Reads the slot from the row's text, which LoadEntry and SpeedButton2Click put there.
int TfrmEditTRN::selectedAllySlot() const {
    const auto items = lbAlly->selectedItems();
    if (items.isEmpty())
        return -1;
    // toInt returns 0 on failure, which is also a valid slot. The flag tells the two apart.
    bool ok = false;
    const int slot = items.first()->text().toInt(&ok);
    return ok ? slot : -1;
}

// Adds an ally through the ally editor. After an accepted exec the ally is already in the entry,
// so only the list row is still to be made.
void TfrmEditTRN::SpeedButton2Click() {
    TfrmEditAlly* allyEditor = m_form.frmEditAlly;
    allyEditor->LoadAlly(-1);
    if (allyEditor->exec() != QDialog::Accepted)
        return;
    // The new row gets the number of the last slot: when AllySlots is now 3, the row reads 2. A
    // cancelled add has returned before this and leaves the list as it was.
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
    // The row's text is still the same slot number, so the list has no change of its own to react
    // to. The repaint makes the delegate read the ally again.
    lbAlly->viewport()->update();
    EntryChanged();
}

// Opens the selected ally for editing. A deleted one is first offered for undeleting, and the
// editor opens only if the ally is no longer marked as deleted.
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
        // Reads the flag again after the question. An ally restored just now goes on to the
        // editor, while one left deleted after Cancel does not.
        if (!ally->Deleted) {
            TfrmEditAlly* allyEditor = m_form.frmEditAlly;
            allyEditor->LoadAlly(slot);
            if (allyEditor->exec() == QDialog::Accepted)
                lbAlly->viewport()->update();
        }
    }
    EntryChanged();
}
