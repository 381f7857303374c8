#include "GameEntryDialog.h"

#include "AllyDialog.h"
#include "AllyList.h"
#include "AllyListDelegate.h"
#include "Captions.h"
#include "TabChain.h"
#include "gamelist/GameList.h"
#include "platform/Ascii.h"
#include "platform/FileDialogs.h"
#include "platform/HelpSystem.h"
#include "platform/MessageBoxes.h"
#include "platform/ModalWait.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Captions and patterns alternate, separated by '|', so rstFilter offers two choices and exeFilter
// one.
const char* const exeFilter = "VGA exe file|winplan.exe";
const char* const rstFilter = "VGA RST file|*.rst|All files|*.*";
const char* const undeleteQuestion =
    "Entry is currently flagged to be deleted, undelete and continue?";

const QSize designedSize(599, 425);
const QColor navy(0x00, 0x00, 0x80);
const QColor maroon(0x80, 0x00, 0x00);

QLabel* heading(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    makeBold(label);
    setCaptionColor(label, maroon);
    return label;
}

// A framed area whose rows are laid out in a grid: right-aligned labels in column 0, the
// boxes in column 1, a browse button (when a row has one) in column 2.
QGridLayout* area(QWidget* parent, QVBoxLayout* column) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    column->addWidget(frame);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(6, 4, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    // The box column takes the spare width, so labels and browse buttons keep to the size they
    // need.
    grid->setColumnStretch(1, 1);
    return grid;
}

void addHeading(const char* text, QGridLayout* grid) {
    // rowCount() is the first row after those in use, so calls append from top to bottom. A new
    // QGridLayout already reports one row, which leaves row 0 empty and puts the first heading or
    // box in row 1.
    grid->addWidget(heading(text, grid->parentWidget()), grid->rowCount(), 0, 1, 3);
}

// Appends a row of an area: the label and its edit box, which spans the browse button's
// column unless the row has one.
QLineEdit* labelledBox(const char* caption, const char* name, QGridLayout* grid,
                       bool withBrowseButton = false) {
    QWidget* parent = grid->parentWidget();
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    makeBold(label);
    setCaptionColor(label, navy);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    makeBold(box);
    label->setBuddy(box);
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
    // Clicking the button leaves the keyboard focus where it was, and Tab does not stop here.
    button->setFocusPolicy(Qt::NoFocus);
    // rowCount() - 1 is the row added last, so this must be called right after the labelledBox
    // call it belongs to, and that call must pass true, or box and button would share column 2.
    grid->addWidget(button, grid->rowCount() - 1, 2);
    return button;
}

QToolButton* allyButton(const char* name, const char* text, const QColor& color, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QString::fromLatin1(text));
    makeBold(button);
    setCaptionColor(button, color);
    button->setAutoRaise(true);
    // Tab reaches it; the ally list's keys (Insert, Delete) do the same.
    button->setFocusPolicy(Qt::TabFocus);
    const int side = std::max(17, button->fontMetrics().height() + 4);
    button->setFixedSize(side, side);
    return button;
}

// Gives every label of the areas the width of the widest, so the boxes of all areas
// line up whatever the desktop's font makes of the captions.
void alignLabels(const QList<QLabel*>& all) {
    // Headings and the TRN path label have no buddy and are skipped; a long heading would
    // otherwise push all the boxes to the right.
    QList<QLabel*> labels;
    for (QLabel* label : all)
        if (label->buddy())
            labels << label;
    // The size hints depend on the font, so the label fonts must be set before this runs. With
    // captions 40, 55 and 62 pixels wide, all the labels get a minimum of 62.
    int width = 0;
    for (const QLabel* label : labels)
        width = std::max(width, label->sizeHint().width());
    for (QLabel* label : labels)
        label->setMinimumWidth(width);
}
} // namespace

// One table drives the change signals, loading and storing. A box missing here would be neither
// filled nor saved, nor would typing in it enable OK. The entries are member pointers, so the
// static table can be applied to the dialog and to whichever entry is edited. A new row also needs
// the array size raised here and in the header.
const GameEntryDialog::BoxField GameEntryDialog::boxFields[17] = {
    {&GameEntryDialog::gameEdit, &GameEntry::game},
    {&GameEntryDialog::smtpServerEdit, &GameEntry::smtpServer},
    {&GameEntryDialog::smtpUserEdit, &GameEntry::smtpUser},
    {&GameEntryDialog::subjectEdit, &GameEntry::subject},
    {&GameEntryDialog::replyToEdit, &GameEntry::replyTo},
    {&GameEntryDialog::hostNameEdit, &GameEntry::hostName},
    {&GameEntryDialog::hostAddressEdit, &GameEntry::hostAddress},
    {&GameEntryDialog::hostFileNameEdit, &GameEntry::hostFileName},
    {&GameEntryDialog::clientFolderEdit, &GameEntry::clientFolder},
    {&GameEntryDialog::resultFolderEdit, &GameEntry::resultFolder},
    {&GameEntryDialog::pop3ServerEdit, &GameEntry::pop3Server},
    {&GameEntryDialog::pop3UserEdit, &GameEntry::pop3User},
    {&GameEntryDialog::passwordEdit, &GameEntry::password},
    {&GameEntryDialog::fromFilterEdit, &GameEntry::fromFilter},
    {&GameEntryDialog::toFilterEdit, &GameEntry::toFilter},
    {&GameEntryDialog::subjectFilterEdit, &GameEntry::subjectFilter},
    {&GameEntryDialog::attachmentFilterEdit, &GameEntry::attachmentFilter},
};

GameEntryDialog::GameEntryDialog(GameList& list, FileDialogs& files, MessageBoxes& boxes,
                                 AllyDialog& allyEditor, QWidget* parent)
    : QDialog(parent), m_list(list), m_files(files), m_boxes(boxes), m_allyEditor(allyEditor) {
    setObjectName(QStringLiteral("frmEditTRN"));
    setWindowTitle(QStringLiteral("Add/Edit TRN Entry"));

    turnFileLabel = new QLabel(QStringLiteral("Game"), this);
    turnFileLabel->setObjectName(QStringLiteral("laFile"));
    turnFileLabel->setTextFormat(Qt::PlainText);
    makeBold(turnFileLabel);
    setCaptionColor(turnFileLabel, maroon);
    // A long TRN path must not widen the dialog.
    turnFileLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    // The designed arrangement (the game and sending areas at the left, receiving and
    // filters at the right, the ally strip and the buttons below) is laid out, so that
    // every caption shows whole at the desktop's fonts.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 4, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(turnFileLabel, 0, 0, 1, 2);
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
    alignLabels(findChildren<QLabel*>());
    // The designed client size, or more when the desktop's fonts need it.
    setFixedSize(sizeHint().expandedTo(designedSize));
    setTabChain({gameEdit,          clientFolderEdit,   hostNameEdit,
                 smtpServerEdit,    smtpUserEdit,       subjectEdit,
                 replyToEdit,       hostAddressEdit,    hostFileNameEdit,
                 resultFolderEdit,  pop3ServerEdit,     pop3UserEdit,
                 passwordEdit,      toFilterEdit,       fromFilterEdit,
                 subjectFilterEdit, deleteOnSuccessBox, attachmentFilterEdit,
                 okButton,          cancelButton,       helpButton,
                 allyList,          addAllyButton,      removeAllyButton});

    connectControls();
}

// Every edit marks the entry changed; the buttons and the ally list run their handlers.
void GameEntryDialog::connectControls() {
    for (const BoxField& bf : boxFields)
        connect(this->*bf.box, &QLineEdit::textChanged, this, &GameEntryDialog::onEntryChanged);
    connect(deleteOnSuccessBox, &QCheckBox::toggled, this, &GameEntryDialog::onEntryChanged);
    connect(findButton, &QToolButton::clicked, this, &GameEntryDialog::onFindClicked);
    connect(browseResultFolderButton, &QToolButton::clicked, this,
            &GameEntryDialog::onBrowseResultFolderClicked);
    connect(addAllyButton, &QToolButton::clicked, this, &GameEntryDialog::onAddAllyClicked);
    connect(removeAllyButton, &QToolButton::clicked, this, &GameEntryDialog::onRemoveAllyClicked);
    connect(allyList, &QListWidget::itemDoubleClicked, this, &GameEntryDialog::onAllyDoubleClicked);
    allyList->installEventFilter(this);
    connect(okButton, &QPushButton::clicked, this, &GameEntryDialog::onOkClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(helpButton, &QPushButton::clicked, this, &GameEntryDialog::onHelpClicked);
    // F1 is the context help of the whole dialog: the Help button's topic.
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            &GameEntryDialog::onHelpClicked);
}

void GameEntryDialog::buildGameArea(QVBoxLayout* column) {
    QGridLayout* game = area(this, column);
    gameEdit = labelledBox("Name", "ebGame", game);
    clientFolderEdit = labelledBox("Game EXE", "ebWINPLAN", game, true);
    findButton = browseButton("buFind", "Find EXE", game);
    hostNameEdit = labelledBox("Host name", "ebHostname", game);

    QGridLayout* sending = area(this, column);
    addHeading("Sending  TRN files", sending);
    smtpServerEdit = labelledBox("SMTP", "ebSMTP", sending);
    smtpUserEdit = labelledBox("UserID", "ebSMTPID", sending);
    subjectEdit = labelledBox("Subject", "ebSubject", sending);
    replyToEdit = labelledBox("Reply to", "ebReplyto", sending);
    hostAddressEdit = labelledBox("Host Email", "ebHostEmail", sending);
    hostFileNameEdit = labelledBox("Host file", "ebHostFile", sending);
    // Stretch on the empty row after the last box takes the spare height, so the rows stay
    // together at the top when the other column is taller. It also makes that row count as used,
    // so further rows belong before this line.
    sending->setRowStretch(sending->rowCount(), 1);
    smtpServerEdit->setToolTip(QStringLiteral(
        "The SMTP server, in one of these forms:\n"
        "host  -  plain SMTP on port 25\n"
        "host:port  -  the same on another port\n"
        "smtp://[user@]host[:port]  -  STARTTLS, required (port 587)\n"
        "smtps://[user@]host[:port]  -  TLS from the first byte (port 465)\n"
        "With a user, the server's login uses the stored password, or asks for one.\n"
        "smtp://user;auth=xoauth2@host  -  signs in with OAuth2 in the web browser, no\n"
        "password (also smtps://, and ;auth=oauthbearer); see Help for the client id"));
}

void GameEntryDialog::buildReceivingArea(QVBoxLayout* column) {
    QGridLayout* receiving = area(this, column);
    addHeading("Receiving RST files", receiving);
    resultFolderEdit = labelledBox("RST Folder", "ebRST", receiving, true);
    browseResultFolderButton = browseButton("SpeedButton1", "Find RST file", receiving);
    pop3ServerEdit = labelledBox("POP3", "ebPOP3", receiving);
    pop3ServerEdit->setToolTip(
        QStringLiteral("The POP3 server, in one of these forms:\n"
                       "host  -  plain POP3 on port 110\n"
                       "host:port  -  the same on another port\n"
                       "pop3://host[:port]  -  STLS, required (port 110)\n"
                       "pop3s://host[:port]  -  TLS from the first byte (port 995)\n"
                       "imap://[user@]host[:port][/folder]  -  IMAP, STARTTLS, required (port\n"
                       "143); the folder is INBOX when none is given\n"
                       "imaps://[user@]host[:port][/folder]  -  IMAP over TLS (port 993)\n"
                       "pop3s://user;auth=xoauth2@host  -  signs in as user with OAuth2 in the\n"
                       "web browser, no password (also pop3://, imap://, imaps://, and\n"
                       ";auth=oauthbearer); see Help\n"
                       "for the client id"));
    pop3UserEdit = labelledBox("UserID", "ebPOP3ID", receiving);
    passwordEdit = labelledBox("Psswrd", "ebPsswrd", receiving);
    passwordEdit->setEchoMode(QLineEdit::Password);

    addHeading("Filter settings", receiving);
    toFilterEdit = labelledBox("To", "ebToFilter", receiving);
    fromFilterEdit = labelledBox("From", "ebFROMFilter", receiving);
    subjectFilterEdit = labelledBox("Subject", "ebSubjectFilter", receiving);
    attachmentFilterEdit = labelledBox("Attached", "ebAttachedFilter", receiving);

    deleteOnSuccessBox = new QCheckBox(QStringLiteral("Delete on success from mailbox"), this);
    deleteOnSuccessBox->setObjectName(QStringLiteral("cbDelete"));
    // The caption stands left of the box.
    deleteOnSuccessBox->setLayoutDirection(Qt::RightToLeft);
    makeBold(deleteOnSuccessBox);
    setCaptionColor(deleteOnSuccessBox, navy);
    receiving->addWidget(deleteOnSuccessBox, receiving->rowCount(), 0, 1, 3);
    receiving->setRowStretch(receiving->rowCount(), 1);
}

void GameEntryDialog::buildAllyStrip(QHBoxLayout* bottom) {
    auto* strip = new QVBoxLayout;
    strip->setSpacing(0);
    bottom->addLayout(strip);
    strip->addWidget(heading("Allied RST exchange", this));

    auto* sections = new QStandardItemModel(0, 4, this);
    allyHeader = new QHeaderView(Qt::Horizontal, this);
    allyHeader->setObjectName(QStringLiteral("hcAlly"));
    allyHeader->setModel(sections);
    allyHeader->setSectionsClickable(false);
    allyHeader->setStretchLastSection(false);
    allyHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const std::pair<const char*, int> columns[] = {
        {"Ally", 170}, {"File", 80}, {"Subject Filter", 90}, {"Forward", 60}};
    QFont bold = font();
    bold.setBold(true);
    for (int i = 0; i < 4; ++i) {
        sections->setHeaderData(i, Qt::Horizontal, QString::fromLatin1(columns[i].first));
        sections->setHeaderData(i, Qt::Horizontal, bold, Qt::FontRole);
        sections->setHeaderData(i, Qt::Horizontal,
                                readableOn(navy, allyHeader->palette().color(QPalette::Button)),
                                Qt::ForegroundRole);
        // The designed width, or the caption's when the desktop's font needs more.
        allyHeader->resizeSection(i, std::max(columns[i].second, allyHeader->sectionSizeHint(i)));
    }
    allyHeader->setFixedSize(allyHeader->length(), std::max(17, allyHeader->sizeHint().height()));

    addAllyButton = allyButton("SpeedButton2", "+", QColor(0x00, 0x80, 0x00), this);
    removeAllyButton = allyButton("SpeedButton3", "-", maroon, this);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(0);
    headerRow->addWidget(allyHeader);
    headerRow->addWidget(addAllyButton, 0, Qt::AlignVCenter);
    headerRow->addWidget(removeAllyButton, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    strip->addLayout(headerRow);

    allyList = new QListWidget(this);
    allyList->setObjectName(QStringLiteral("lbAlly"));
    makeBold(allyList);
    // As wide as the header and its two buttons; four rows high, as the designed 73
    // pixels are for rows of 16.
    allyList->setFixedSize(allyHeader->width() + 2 * addAllyButton->width() - 1,
                           4 * AllyListDelegate::rowHeight(allyList->font()) + 9);
    allyList->setSelectionMode(QAbstractItemView::SingleSelection);
    allyList->setUniformItemSizes(true);
    allyList->setItemDelegate(new AllyListDelegate(
        [this](int slot) -> const Ally* {
            const GameEntry* entry = editedEntry();
            return entry ? allySlot(*entry, slot) : nullptr;
        },
        *allyHeader, allyList));
    // Resizing a section moves the columns from the list's next repaint on.
    strip->addWidget(allyList);
    strip->addStretch(1);
}

void GameEntryDialog::buildButtons(QHBoxLayout* bottom) {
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
    okButton = button("OK", "buOk");
    // Enter in an edit box presses the default button, but only while it is enabled, so it does
    // nothing on an unchanged entry.
    okButton->setDefault(true);
    cancelButton = button("Cancel", "BitBtn2");
    helpButton = button("&Help", "BitBtn1");
    buttons->addStretch(1);
}

GameEntry* GameEntryDialog::editedEntry() {
    // The entry is looked up on each call and not cached. Callers must handle nullptr.
    return m_list.entryAt(editedSlot);
}

QCoro::Task<> GameEntryDialog::loadEntry(std::int32_t slot) {
    // Its box shows it in clear, masked. Opened before anything is shown, so a keyring
    // that fails leaves the dialog as it was.
    if (GameEntry* stored = m_list.entryAt(slot)) {
        const KeyringWait asUsual; // named, not a default argument: see browseInto
        co_await openPassword(*stored, asUsual);
    }
    allyList->clear();
    editedSlot = slot;
    GameEntry* entry = editedEntry();
    if (!entry)
        co_return;
    turnFileLabel->setText(QString::fromStdString(entry->turnFile));
    for (const BoxField& bf : boxFields)
        (this->*bf.box)->setText(QString::fromStdString(entry->*bf.field));
    deleteOnSuccessBox->setChecked(entry->deleteOnSuccess);
    // Filling the boxes fired the change handler: every use opens with OK disabled.
    okButton->setEnabled(false);
    for (std::int32_t s = 0; s < entry->allySlots; ++s)
        allyList->addItem(QString::number(s));
    gameEdit->setFocus();
}

void GameEntryDialog::onEntryChanged() {
    okButton->setEnabled(true);
}

void GameEntryDialog::onOkClicked() {
    if (GameEntry* entry = editedEntry()) {
        // The TRN path is shown only and stays as it was. A box whose text was not
        // changed keeps its field's bytes, also bytes that are not valid UTF-8.
        for (const BoxField& bf : boxFields) {
            const QString text = (this->*bf.box)->text();
            if (text != QString::fromStdString(entry->*bf.field))
                entry->*bf.field = text.toStdString();
        }
        // An emptied password box drops the stored one too, also its keyring reference.
        if (passwordEdit->text().isEmpty())
            entry->sealedPassword.clear();
        entry->deleteOnSuccess = deleteOnSuccessBox->isChecked();
        m_findExeFolder = folderPart(entry->turnFile);
    }
    accept();
}

QCoro::Task<> GameEntryDialog::browseInto(QLineEdit* box, std::string filter, std::string folder) {
    const QPointer<QLineEdit> target(box);
    // Named: GCC 12 destroys a braced temporary in a co_await's statement twice.
    const FileOpenRequest request{.filter = filter, .initialFolder = folder};
    const std::optional<std::string> chosen = co_await m_files.openFile(request);
    if (chosen && target)
        target->setText(QString::fromStdString(folderPart(*chosen)));
}

QCoro::Task<> GameEntryDialog::onFindClicked() {
    co_await browseInto(clientFolderEdit, exeFilter, m_findExeFolder);
}

QCoro::Task<> GameEntryDialog::onBrowseResultFolderClicked() {
    co_await browseInto(resultFolderEdit, rstFilter, {});
}

QCoro::Task<> GameEntryDialog::onHelpClicked() {
    co_await openHelpTopic("Edittinggamedetails", m_boxes);
}

// The ally list by keyboard: Insert (or "+") adds an ally, Delete (or "-") flags the selected
// one for removal, Return opens it as a double-click does, rather than closing the editor.
bool GameEntryDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched != allyList || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Insert:
    case Qt::Key_Plus:
        onAddAllyClicked();
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Minus:
        if (const GameEntry* entry = editedEntry()) {
            const Ally* ally = allySlot(*entry, selectedAllySlot());
            if (ally && !ally->deleted)
                onRemoveAllyClicked();
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        onAllyDoubleClicked();
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

int GameEntryDialog::selectedAllySlot() const {
    const auto items = allyList->selectedItems();
    if (items.isEmpty())
        return -1;
    bool ok = false;
    // An item's text is its slot number, though the delegate draws the ally's details in its
    // place. Reading the text instead of the row index keeps this right even if rows and slots
    // stop matching.
    const int slot = items.first()->text().toInt(&ok);
    return ok ? slot : -1;
}

QCoro::Task<> GameEntryDialog::onAddAllyClicked() {
    const QPointer<GameEntryDialog> self(this); // the program may end while the editor is up
    m_allyEditor.loadAlly(editedSlot, -1);
    // Kept before it is tested: GCC 12 mishandles a co_await inside a condition.
    const int result = co_await showModal(m_allyEditor);
    if (result != QDialog::Accepted || !self)
        co_return;
    if (const GameEntry* entry = editedEntry())
        allyList->addItem(QString::number(entry->allySlots - 1));
    onEntryChanged();
}

void GameEntryDialog::onRemoveAllyClicked() {
    GameEntry* entry = editedEntry();
    const int slot = selectedAllySlot();
    if (!entry || slot < 0)
        return;
    // The button works both ways: a second press on the same row clears the flag again. The row
    // stays in the list and only its colour changes.
    toggleAllyFlag(*entry, slot);
    // The item's text, a slot number, has not changed, so the list does not know that the row
    // looks different and must be told to repaint.
    allyList->viewport()->update();
    onEntryChanged();
}

QCoro::Task<> GameEntryDialog::onAllyDoubleClicked() {
    const QPointer<GameEntryDialog> self(this); // the program may end while a box is up
    const std::int32_t entrySlot = editedSlot;
    const int slot = selectedAllySlot();
    const GameEntry* entry = editedEntry();
    if (!entry || slot < 0)
        co_return;
    // The entry and the ally are looked up afresh after each wait.
    const auto ally = [this, entrySlot, slot]() -> Ally* {
        GameEntry* e = m_list.entryAt(entrySlot);
        return e ? allySlot(*e, slot) : nullptr;
    };
    if (ally()) {
        if (ally()->deleted) {
            const MessageAnswer answer = co_await m_boxes.messageBox(
                MessageKind::Confirmation, undeleteQuestion, buttonYes | buttonCancel);
            if (!self)
                co_return;
            if (answer == MessageAnswer::Yes && ally()) {
                restoreAlly(*m_list.entryAt(entrySlot), slot);
                allyList->viewport()->update();
            }
        }
        if (ally() && !ally()->deleted) {
            m_allyEditor.loadAlly(entrySlot, slot);
            const int result = co_await showModal(m_allyEditor);
            if (!self)
                co_return;
            if (result == QDialog::Accepted)
                allyList->viewport()->update();
        }
    }
    onEntryChanged();
}
