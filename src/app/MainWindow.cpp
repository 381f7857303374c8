#include "MainWindow.h"

#include "AboutBox.h"
#include "AccessKeys.h"
#include "StatusPanel.h"
#include "ToolBarIcons.h"
#include "editors/TfrmEditTRN.h"
#include "gamelist/Keyring.h"
#include "gamelist/ListFile.h"
#include "launch/GamePrograms.h"
#include "launch/WrapperMode.h"
#include "mail/CheckCommand.h"
#include "mail/MailError.h"
#include "mail/ResultExtraction.h"
#include "mail/SendCommand.h"
#include "mail/TfrmPassword.h"
#include "platform/FileSystem.h"
#include "platform/HelpSystem.h"
#include "platform/QtMessageBoxes.h"
#include "scan/ScanCommand.h"
#include "scan/TfrmSelect.h"
#include "views/EventLog.h"
#include "views/GameListView.h"
#include "views/RowStates.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const char* const initialCaption = "Corvane v1.1 by ZARNO";
const char* const finalCaption = "Corvane v1.31 by ZARNO";

// More rows than a window shows at first, even maximised on a tall screen.
constexpr size_t rowsWithLooksAtOnce = 200;

struct Section {
    const char* text;
    int width;
};
const Section listSections[] = {
    {"Game", 100}, {"Filename", 260}, {"Issue", 50}, {"Last Sent", 300}};
} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), m_ownBoxes(std::make_unique<QtMessageBoxes>()),
      m_boxes(m_ownBoxes.get()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(initialCaption));
    setGeometry(213, 107, 652, 352);
    buildToolBar();
    buildCentralArea();
    buildStatusBar();
    buildHiddenPanels();
    installAccessKeys(this, {buScan, buAdd, buEdit, buDelete, buSend, buCheck, buExit, ToolButton4,
                             ToolButton6, eventLog->BitBtn1});
    NMSMTP1.Network.stop = NMPOP31.Network.stop = m_mailStop;
    m_stopShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { askToStop(); });
    m_stopShortcut->setEnabled(false);
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::setMessageBoxes(MessageBoxes* boxes) {
    m_boxes = boxes ? boxes : m_ownBoxes.get();
}

void TForm1::buildToolBar() {
    tbTRN = addToolBar(QStringLiteral("tbTRN"));
    tbTRN->setObjectName(QStringLiteral("tbTRN"));
    tbTRN->setMovable(false);
    tbTRN->setFloatable(false);
    tbTRN->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbTRN->setIconSize(QSize(16, 16));
    tbTRN->toggleViewAction()->setVisible(false);

    auto button = [this](const char* name, const char* caption, const char* hint, int picture,
                         void (TForm1::*handler)()) {
        auto* b = new QToolButton(tbTRN);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromLatin1(caption));
        if (*hint)
            b->setToolTip(QString::fromLatin1(hint));
        b->setIcon(toolBarIcon(picture));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setMinimumSize(44, 36);
        tbTRN->addWidget(b);
        connect(b, &QToolButton::clicked, this, handler);
        return b;
    };
    auto separator = [this] {
        auto* gap = new QWidget(tbTRN);
        gap->setFixedWidth(8);
        tbTRN->addWidget(gap);
    };
    buScan = button("buScan", "&Scan", "Scan through hard disk and list TRN files", 1,
                    &TForm1::buScanClick);
    buAdd = button("buAdd", "&Add", "Add a new TRN file", 21, &TForm1::buAddClick);
    buEdit = button("buEdit", "&Edit", "Edit selected file", 20, &TForm1::buEditClick);
    buDelete = button("buDelete", "&Delete", "Delete from monitor", 6, &TForm1::buDeleteClick);
    separator();
    ToolButton2 = button("ToolButton2", "VGA", "Launch WINPLAN", 31, &TForm1::ToolButton2Click);
    ToolButton7 = button("ToolButton7", "Ships", "", 32, &TForm1::ToolButton7Click);
    separator();
    buSend = button("buSend", "&Send", "Send TRN files to Host", 27, &TForm1::buSendClick);
    buCheck = button("buCheck", "&Check", "Check POP3 mail account for RST files", 23,
                     &TForm1::buCheckClick);
    separator();
    buExit = button("buExit", "E&xit", "Edit application", 17, &TForm1::buExitClick);
    separator();
    ToolButton4 = button("ToolButton4", "&Help", "", 9, &TForm1::ToolButton4Click);
    ToolButton6 = button("ToolButton6", "&About", "", 5, &TForm1::ToolButton6Click);
    // Pressed by mouse or access key (the extension button of a narrow window too): the
    // list keeps the keyboard focus.
    for (auto* b : tbTRN->findChildren<QToolButton*>())
        b->setFocusPolicy(Qt::NoFocus);
}

void TForm1::buildCentralArea() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sections = new QStandardItemModel(0, 4, this);
    hcTRN = new QHeaderView(Qt::Horizontal, central);
    hcTRN->setObjectName(QStringLiteral("hcTRN"));
    hcTRN->setModel(sections);
    hcTRN->setSectionsClickable(false);
    hcTRN->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    hcTRN->setStretchLastSection(false);
    for (int i = 0; i < 4; ++i) {
        sections->setHeaderData(i, Qt::Horizontal, QString::fromLatin1(listSections[i].text));
        hcTRN->resizeSection(i, listSections[i].width);
    }
    hcTRN->setFixedHeight(std::max(17, hcTRN->sizeHint().height()));
    hcTRN->setFocusPolicy(Qt::NoFocus);
    connect(hcTRN, &QHeaderView::sectionResized, this, &TForm1::hcTRNSectionResize);

    ListBox1 = new QListWidget(central);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    m_rowStates = new RowStates(m_gameList, this);
    connect(m_rowStates, &RowStates::refreshed, ListBox1->viewport(),
            qOverload<>(&QWidget::update));
    ListBox1->setItemDelegate(new GameListDelegate(m_gameList, *m_rowStates, *hcTRN, ListBox1));
    // A double-click anywhere on the list, an empty part too, acts on the selected row.
    ListBox1->viewport()->installEventFilter(this);
    ListBox1->setFocus();

    layout->addWidget(hcTRN);
    layout->addWidget(ListBox1, 1);
    setCentralWidget(central);
}

void TForm1::buildStatusBar() {
    auto panel = [this](const char* name, int width, bool last) {
        auto* label = new StatusPanel(name, width, last, this);
        statusBar()->addWidget(label, last ? 1 : 0);
        return label;
    };
    statusBar()->setSizeGripEnabled(true);
    ActivityPanel = panel("ActivityPanel", 300, false);
    CountPanel = panel("CountPanel", 150, false);
    ConnectionPanel = panel("ConnectionPanel", 100, true);
}

void TForm1::buildHiddenPanels() {
    paWait = new QFrame(centralWidget());
    paWait->setObjectName(QStringLiteral("paWait"));
    paWait->setFrameStyle(QFrame::Panel | QFrame::Raised);
    paWait->setLineWidth(2);
    paWait->setAutoFillBackground(true);
    paWait->setGeometry(104, 120, 401, 89);
    auto* waitText = new QLabel(QStringLiteral("Please Wait.. Scanning for TRNs"), paWait);
    waitText->setAlignment(Qt::AlignCenter);
    QFont waitFont(QStringLiteral("Lucida Casual"));
    waitFont.setPointSize(16);
    waitFont.setBold(true);
    waitText->setFont(waitFont);
    waitText->setStyleSheet(QStringLiteral("color: #800000"));
    (new QVBoxLayout(paWait))->addWidget(waitText);
    paWait->hide();

    Panel1 = eventLog = new EventLog(centralWidget());
    eventLog->BitBtn1->setFocusPolicy(Qt::NoFocus);
    // The log can still be clicked into to select and copy, but Tab never leaves the list.
    eventLog->reCheckEvent->setFocusPolicy(Qt::ClickFocus);
}

void TForm1::FormCreate() {
    m_gameList.clear();
    FirstActivate = true;
    try {
        LoadListFile(listFilePath(), m_gameList, *this);
    } catch (const std::exception& e) {
        addRowsForLiveEntries();
        showDefaultError(e.what());
        return;
    }
    addRowsForLiveEntries();
}

void TForm1::addRowsForLiveEntries() {
    QStringList rows;
    for (std::int32_t s : m_gameList.liveSlots())
        rows << QString::number(s);
    ListBox1->addItems(rows); // at once: one insertion for the whole list
    // The rows the window shows first get their looks now, the others once it has painted.
    m_rowStates->refreshFirst(rowsWithLooksAtOnce);
    m_rowStates->refreshAfterPaintOf(ListBox1->viewport());
    // No row is current, and the list will not make its first row current when it takes
    // the focus: the first Down then selects the first row, not the second.
    ListBox1->setCurrentIndex(QModelIndex());
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // The game client or another program may have written files meanwhile.
        m_rowStates->refreshSoon();
        FormActivate();
    }
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Without a window manager, or with one that keeps new windows from taking the focus,
    // the window may never be activated: once it is first on the screen, with the event
    // loop running, the first-activation steps run all the same.
    if (FirstActivate && windowHandle())
        windowHandle()->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        QTimer::singleShot(0, this, &TForm1::FormActivate);
        return false;
    }
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
    if (watched != ListBox1->viewport() || !(press || doubleClick))
        return QMainWindow::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (doubleClick && mouse->button() == Qt::LeftButton) {
        ListBox1DblClick();
        return true;
    }
    // A press on an empty part of the list keeps the selected row.
    return !ListBox1->indexAt(mouse->position().toPoint()).isValid();
}

void TForm1::FormActivate() {
    if (!FirstActivate)
        return;
    setWindowTitle(QString::fromLatin1(finalCaption));
    FirstActivate = false;
    runWrapperMode();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (m_closed) {
        event->accept();
        return;
    }
    if (commandRunning()) {
        // The running command still walks the list: close once it has ended. The user
        // closing the window during a send or check is asked whether to stop it first.
        if (!event->spontaneous() || m_stopQuestion.empty() || askToStop())
            m_closePending = true;
        event->ignore();
        return;
    }
    if (!FormClose()) {
        event->ignore();
        return;
    }
    m_closed = true;
    event->accept();
}

bool TForm1::FormClose() {
    WarnOfPasswordsNotStored(m_gameList, *this);
    ListBox1->clear();
    try {
        SaveListFile(listFilePath(), m_gameList, this);
    } catch (const std::exception& e) {
        addRowsForLiveEntries();
        showDefaultError(e.what());
        return false;
    }
    m_gameList.clear();
    return true;
}

void TForm1::runCommand(const std::function<void()>& command, const std::string& stopQuestion) {
    if (m_commandDepth++ == 0) {
        m_stopQuestion = stopQuestion;
        m_stopShortcut->setEnabled(!stopQuestion.empty());
    }
    tbTRN->setEnabled(false);
    try {
        command();
    } catch (const MailStopped& stopped) {
        setActivityText(stopped.what()); // what the user asked for: no error box
    } catch (const std::exception& e) {
        showDefaultError(e.what());
    }
    if (--m_commandDepth == 0) {
        m_stopQuestion.clear();
        m_stopShortcut->setEnabled(false);
        m_mailStop->clear();
        repaintList(); // the command may have changed entries or their files
        tbTRN->setEnabled(true);
        if (m_closePending) {
            m_closePending = false;
            QTimer::singleShot(0, this, &QWidget::close);
        }
    }
}

bool TForm1::askToStop() {
    if (m_stopQuestion.empty())
        return false;
    if (!m_mailStop->requested() &&
        messageBox(TMsgDlgType::Confirmation, m_stopQuestion, mbYes | mbNo) == TModalResult::Yes) {
        setActivityText("Stopping…"); // a mailbox session still ends with QUIT
        m_mailStop->request();
    }
    return m_mailStop->requested();
}

int TForm1::selectedSlot() const {
    const auto items = ListBox1->selectedItems();
    return items.isEmpty() ? -1 : slotOfRow(items.first());
}

void TForm1::buExitClick() {
    close();
}

void TForm1::ToolButton4Click() {
    openHelpTopic("", *this);
}

void TForm1::ToolButton6Click() {
    AboutBox->exec();
}

void TForm1::hcTRNSectionResize() {
    ListBox1->viewport()->update();
}

// --- CommandUi ---

TModalResult TForm1::messageBox(TMsgDlgType kind, const std::string& text, TMsgDlgButtons buttons) {
    return m_boxes->messageBox(kind, text, buttons);
}

void TForm1::showDefaultError(const std::string& text) {
    m_boxes->showDefaultError(text);
}

void TForm1::setActivityText(const std::string& text) {
    ActivityPanel->setText(QString::fromStdString(text));
}

void TForm1::setCountText(const std::string& text) {
    CountPanel->setText(QString::fromStdString(text));
}

void TForm1::setConnectionText(const std::string& text) {
    ConnectionPanel->setText(QString::fromStdString(text));
}

void TForm1::repaintStatusBar() {
    statusBar()->repaint();
}

void TForm1::addListRow(int slot) {
    m_rowStates->refreshSlot(slot);
    ListBox1->addItem(QString::number(slot));
}

void TForm1::repaintList() {
    m_rowStates->refresh();
    ListBox1->viewport()->update();
}

std::string TForm1::caption() const {
    return windowTitle().toStdString();
}

// --- Event log ---
void TForm1::logEvent(const std::string& text, TFontStyles style, TColor color) {
    eventLog->LogEvent(text, style, color);
}
void TForm1::showEmptyLog() {
    eventLog->showEmpty();
    if (m_passwordStoreNamed || !m_gameList.holdsPasswords())
        return;
    m_passwordStoreNamed = true;
    logEvent(passwordStoreName(), fsRegular, clGray);
}
void TForm1::saveLog() {
    eventLog->saveTo(dataFolder() + "log.rtf");
}

// --- Password prompt ---
std::string TForm1::askPassword(const std::string& host, const std::string& user) {
    return frmPassword->ask(host, user, "POP3");
}

std::string TForm1::askSmtpPassword(const std::string& host, const std::string& user) {
    return frmPassword->ask(host, user, "SMTP");
}

// --- Scan ---
void TForm1::buScanClick() {
    runCommand([this] {
        ScanCommand scan(FileFinder1, m_gameList, *this,
                         [this](bool visible) { paWait->setVisible(visible); });
        const bool chosen = frmSelect && frmSelect->exec() == QDialog::Accepted;
        scan.walk(chosen ? frmSelect->tickedRoots() : std::vector<std::string>{});
    });
}

// --- Add, Edit, Delete ---
void TForm1::buAddClick() {
    runCommand([this] {
        const std::optional<std::string> path =
            fileDialogs().openFile({.filter = "VGA TRN file|*.trn",
                                    .initialFolder = QDir::homePath().toStdString(),
                                    .defaultSuffix = "trn"});
        if (!path || m_gameList.FindTRN(*path))
            return;
        // The new entry is in the list before the editor opens, so its allies can be
        // added meanwhile; a cancelled one stays behind as an emptied slot.
        const std::int32_t slot = m_gameList.AppendEntry(*path);
        frmEditTRN->LoadEntry(slot);
        if (frmEditTRN->exec() == QDialog::Accepted) {
            addListRow(slot);
            m_gameList.keepNewEntry();
        } else {
            m_gameList.dropNewEntry();
        }
    });
}

void TForm1::buEditClick() {
    runCommand([this] {
        const int slot = selectedSlot();
        if (!m_gameList.slot(slot))
            return;
        frmEditTRN->LoadEntry(slot);
        if (frmEditTRN->exec() == QDialog::Accepted)
            repaintList();
    });
}

void TForm1::buDeleteClick() {
    runCommand([this] {
        const auto rows = ListBox1->selectedItems();
        const int slot = selectedSlot();
        const TTRNData* entry = m_gameList.slot(slot);
        if (rows.isEmpty() || !entry)
            return;
        if (messageBox(TMsgDlgType::Confirmation, "Delete " + entry->TRNFile + " from TRN list?",
                       mbYes | mbNo) != TModalResult::Yes)
            return;
        const TTRNData removed = *entry;
        delete rows.first();
        m_gameList.removeEntry(slot);
        forgetKeyringEntry(m_gameList, removed);
    });
}

// --- Launching programs ---
namespace {
// Wayland's shell has no request to bring a minimised window back, so there the
// wrapper mode hides the window instead and shows it again.
bool platformRestoresMinimisedWindows() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The main window as the launch commands and the wrapper mode see it. A change that
// comes before a wait is handed to the display at once, as the thread then blocks.
class LaunchedProgramWindow : public ProgramWindow, public WrapperWindow {
public:
    explicit LaunchedProgramWindow(TForm1& form) : m_form(form) {}
    void hideWhileRunning() override {
        m_form.hide();
        flushToDisplay();
    }
    void showAfterRunning() override { m_form.show(); }
    void minimise() override {
        if (platformRestoresMinimisedWindows())
            m_form.showMinimized();
        else
            m_form.hide();
        flushToDisplay();
    }
    void restore() override { m_form.showNormal(); }
    void endWithoutSaving() override { m_form.endWithoutSaving(); }

private:
    static void flushToDisplay() {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    TForm1& m_form;
};
} // namespace

void TForm1::ToolButton2Click() {
    runCommand([this] { LaunchWinplan(); });
}
void TForm1::ListBox1DblClick() {
    if (commandRunning())
        return; // the list stays usable during a send or a check; the tool bar does not
    runCommand([this] { LaunchWinplan(); });
}
void TForm1::LaunchWinplan() {
    if (const TTRNData* entry = m_gameList.slot(selectedSlot())) {
        LaunchedProgramWindow window(*this);
        launchClient(*entry, *this, window);
    }
}
void TForm1::ToolButton7Click() {
    runCommand([this] {
        if (const TTRNData* entry = m_gameList.slot(selectedSlot())) {
            LaunchedProgramWindow window(*this);
            launchShipTool(*entry, *this, window);
        }
    });
}
void TForm1::runWrapperMode() {
    runWrapperMode(m_startArguments);
}
void TForm1::runWrapperMode(const std::vector<std::string>& arguments) {
    LaunchedProgramWindow window(*this);
    ::runWrapperMode(arguments, m_gameList, window);
}
void TForm1::endWithoutSaving() {
    m_closed = true; // a close from now on is accepted without writing the list file
    // Queued, so it also ends the program when the first activation came before the loop ran.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

// --- Send ---
void TForm1::buSendClick() {
    runCommand([this] { SendCommand(m_gameList, *this, NMSMTP1, NMPOP31).run(); },
               "Stop sending turns?\nTurns not yet sent stay pending.");
}

// --- Check ---
void TForm1::buCheckClick() {
    runCommand(
        [this] {
            // Result mails and the allies' mails, with the zip component of this run.
            ResultExtraction results(*this, m_gameList, NMSMTP1);
            CheckCommand(*this, m_gameList, NMPOP31, checkResults ? *checkResults : results)
                .buCheckClick();
        },
        "Stop the check?\nMails not yet handled stay on the server.");
}
