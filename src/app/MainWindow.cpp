#include "MainWindow.h"

#include "AboutBox.h"
#include "AccessKeys.h"
#include "StatusPanel.h"
#include "ToolBarIcons.h"
#include "editors/GameEntryDialog.h"
#include "gamelist/Keyring.h"
#include "gamelist/ListFile.h"
#include "launch/GamePrograms.h"
#include "launch/WrapperMode.h"
#include "mail/CheckCommand.h"
#include "mail/FiledMessages.h"
#include "mail/MailError.h"
#include "mail/OAuthSession.h"
#include "mail/PasswordDialog.h"
#include "mail/ResultExtraction.h"
#include "mail/SendCommand.h"
#include "platform/FileSystem.h"
#include "platform/HelpSystem.h"
#include "platform/QtMessageBoxes.h"
#include "platform/Version.h"
#include "scan/DriveSelectionDialog.h"
#include "scan/ScanCommand.h"
#include "views/EventLog.h"
#include "views/GameListDelegate.h"
#include "views/GameListModel.h"
#include "views/RowStates.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {
const char* const initialCaption = "Corvane v1.1 by ZARNO";

// More rows than a window shows at first, even maximised on a tall screen.
constexpr size_t rowsWithLooksAtOnce = 200;

struct Section {
    const char* text;
    int width;
};
const Section listSections[] = {
    {"Game", 100}, {"Filename", 260}, {"Issue", 50}, {"Last Sent", 300}};
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), m_ownBoxes(std::make_unique<QtMessageBoxes>()),
      m_boxes(m_ownBoxes.get()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(initialCaption));
    setGeometry(213, 107, 652, 352);
    buildToolBar();
    buildCentralArea();
    buildStatusBar();
    buildHiddenPanels();
    installAccessKeys(this,
                      {scanButton, addButton, editButton, deleteButton, sendButton, checkButton,
                       exitButton, helpButton, aboutButton, eventLog->closeButton});
    smtpClient.network.stop = pop3Client.network.stop = m_mailStop;
    setUpSignIns();
    m_stopShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { askToStop(); });
    m_stopShortcut->setEnabled(false);
    onCreated();
}

MainWindow::~MainWindow() = default;

// A ;auth= server field signs in with OAuth2: the browser step opens the provider's page
// on the desktop, and the activity panel says what the send or check waits for meanwhile
// (Escape stops it as it stops the mail clients). A check running in the tray opens no
// browser over the user's game: like a question, the sign-in waits until the window is
// opened, and ends the command unanswered after Quit.
void MainWindow::setUpSignIns() {
    OAuthSession::Hooks hooks;
    hooks.openBrowser = [](const QUrl& page) { return QDesktopServices::openUrl(page); };
    hooks.waiting = [this](const std::string& text) {
        if (!text.empty() && !waitForTheUser())
            throw MailStopped();
        if (!text.empty())
            m_activityBeforeSignIn = activityPanel->text();
        activityPanel->setText(text.empty() ? m_activityBeforeSignIn
                                            : QString::fromStdString(text));
        statusBar()->repaint();
    };
    hooks.notKept = [this](const std::string& text) {
        messageBox(MessageKind::Warning, text, buttonOk);
    };
    m_signIns = std::make_unique<OAuthSession>(std::move(hooks));
    smtpClient.accessTokens = pop3Client.accessTokens =
        [this](const std::string& host, const std::string& user, bool renew) {
            return m_signIns->accessToken(host, user, m_mailStop, renew);
        };
}

void MainWindow::setMessageBoxes(MessageBoxes* boxes) {
    m_boxes = boxes ? boxes : m_ownBoxes.get();
}

void MainWindow::buildToolBar() {
    toolBar = addToolBar(QStringLiteral("tbTRN"));
    toolBar->setObjectName(QStringLiteral("tbTRN"));
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar->setIconSize(QSize(16, 16));
    toolBar->toggleViewAction()->setVisible(false);

    auto button = [this](const char* name, const char* caption, const char* hint, int picture,
                         void (MainWindow::*handler)()) {
        auto* b = new QToolButton(toolBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromLatin1(caption));
        if (*hint)
            b->setToolTip(QString::fromLatin1(hint));
        b->setIcon(toolBarIcon(picture));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setMinimumSize(44, 36);
        toolBar->addWidget(b);
        connect(b, &QToolButton::clicked, this, handler);
        return b;
    };
    auto separator = [this] {
        auto* gap = new QWidget(toolBar);
        gap->setFixedWidth(8);
        toolBar->addWidget(gap);
    };
    scanButton = button("buScan", "&Scan", "Scan through hard disk and list TRN files", 1,
                        &MainWindow::onScanClicked);
    addButton = button("buAdd", "&Add", "Add a new TRN file", 21, &MainWindow::onAddClicked);
    editButton = button("buEdit", "&Edit", "Edit selected file", 20, &MainWindow::onEditClicked);
    deleteButton =
        button("buDelete", "&Delete", "Delete from monitor", 6, &MainWindow::onDeleteClicked);
    separator();
    vgaButton = button("ToolButton2", "VGA", "Launch WINPLAN", 31, &MainWindow::onVgaClicked);
    shipsButton = button("ToolButton7", "Ships", "", 32, &MainWindow::onShipsClicked);
    separator();
    sendButton =
        button("buSend", "&Send", "Send TRN files to Host", 27, &MainWindow::onSendClicked);
    checkButton = button("buCheck", "&Check", "Check POP3 mail account for RST files", 23,
                         &MainWindow::onCheckClicked);
    separator();
    exitButton = button("buExit", "E&xit", "Edit application", 17, &MainWindow::onExitClicked);
    separator();
    helpButton = button("ToolButton4", "&Help", "", 9, &MainWindow::onHelpClicked);
    aboutButton = button("ToolButton6", "&About", "", 5, &MainWindow::onAboutClicked);
    // Pressed by mouse or access key (the extension button of a narrow window too): the
    // list keeps the keyboard focus.
    for (auto* b : toolBar->findChildren<QToolButton*>())
        b->setFocusPolicy(Qt::NoFocus);
}

void MainWindow::buildCentralArea() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sections = new QStandardItemModel(0, 4, this);
    listHeader = new QHeaderView(Qt::Horizontal, central);
    listHeader->setObjectName(QStringLiteral("hcTRN"));
    listHeader->setModel(sections);
    listHeader->setSectionsClickable(false);
    listHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    listHeader->setStretchLastSection(false);
    for (int i = 0; i < 4; ++i) {
        sections->setHeaderData(i, Qt::Horizontal, QString::fromLatin1(listSections[i].text));
        listHeader->resizeSection(i, listSections[i].width);
    }
    listHeader->setFixedHeight(std::max(17, listHeader->sizeHint().height()));
    listHeader->setFocusPolicy(Qt::NoFocus);
    connect(listHeader, &QHeaderView::sectionResized, this, &MainWindow::onHeaderSectionResized);

    listView = new QListView(central);
    listView->setObjectName(QStringLiteral("ListBox1"));
    listRows = new GameListModel(listView);
    listView->setModel(listRows);
    listView->setSelectionMode(QAbstractItemView::SingleSelection);
    listView->setUniformItemSizes(true);
    m_rowStates = new RowStates(m_gameList, this);
    connect(m_rowStates, &RowStates::refreshed, listView->viewport(),
            qOverload<>(&QWidget::update));
    listView->setItemDelegate(
        new GameListDelegate(m_gameList, *m_rowStates, *listHeader, listView));
    // A double-click anywhere on the list, an empty part too, acts on the selected row.
    listView->viewport()->installEventFilter(this);
    listView->setFocus();

    layout->addWidget(listHeader);
    layout->addWidget(listView, 1);
    setCentralWidget(central);
}

void MainWindow::buildStatusBar() {
    auto panel = [this](const char* name, int width, bool last) {
        auto* label = new StatusPanel(name, width, last, this);
        statusBar()->addWidget(label, last ? 1 : 0);
        return label;
    };
    statusBar()->setSizeGripEnabled(true);
    activityPanel = panel("ActivityPanel", 300, false);
    countPanel = panel("CountPanel", 150, false);
    connectionPanel = panel("ConnectionPanel", 100, true);
}

void MainWindow::buildHiddenPanels() {
    waitPanel = new QFrame(centralWidget());
    waitPanel->setObjectName(QStringLiteral("paWait"));
    waitPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    waitPanel->setLineWidth(2);
    waitPanel->setAutoFillBackground(true);
    waitPanel->setGeometry(104, 120, 401, 89);
    auto* waitText = new QLabel(QStringLiteral("Please Wait.. Scanning for TRNs"), waitPanel);
    waitText->setAlignment(Qt::AlignCenter);
    QFont waitFont(QStringLiteral("Lucida Casual"));
    waitFont.setPointSize(16);
    waitFont.setBold(true);
    waitText->setFont(waitFont);
    waitText->setStyleSheet(QStringLiteral("color: #800000"));
    (new QVBoxLayout(waitPanel))->addWidget(waitText);
    waitPanel->hide();

    logPanel = eventLog = new EventLog(centralWidget());
    eventLog->closeButton->setFocusPolicy(Qt::NoFocus);
    // The log can still be clicked into to select and copy, but Tab never leaves the list.
    eventLog->reCheckEvent->setFocusPolicy(Qt::ClickFocus);
}

void MainWindow::onCreated() {
    m_gameList.clear();
    m_firstActivation = true;
    try {
        loadListFile(listFilePath(), m_gameList, *this);
    } catch (const std::exception& e) {
        addRowsForLiveEntries();
        showDefaultError(e.what());
        return;
    }
    addRowsForLiveEntries();
}

void MainWindow::addRowsForLiveEntries() {
    listRows->appendSlots(m_gameList.liveSlots()); // at once: one insertion for the whole list
    // The rows the window shows first get their looks now, the others once it has painted.
    m_rowStates->refreshFirst(rowsWithLooksAtOnce);
    m_rowStates->refreshAfterPaintOf(listView->viewport());
    // No row is current, and the list will not make its first row current when it takes
    // the focus: the first Down then selects the first row, not the second.
    listView->setCurrentIndex(QModelIndex());
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // The game client or another program may have written files meanwhile.
        m_rowStates->refreshSoon();
        onActivated();
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_inTray) {
        m_inTray = false;
        Q_EMIT leftTray();
    }
    // Without a window manager, or with one that keeps new windows from taking the focus,
    // the window may never be activated: once it is first on the screen, with the event
    // loop running, the first-activation steps run all the same.
    if (m_firstActivation && windowHandle())
        windowHandle()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        QTimer::singleShot(0, this, &MainWindow::onActivated);
        return false;
    }
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
    if (watched != listView->viewport() || !(press || doubleClick))
        return QMainWindow::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (doubleClick && mouse->button() == Qt::LeftButton) {
        onListDoubleClicked();
        return true;
    }
    // A press on an empty part of the list keeps the selected row.
    return !listView->indexAt(mouse->position().toPoint()).isValid();
}

void MainWindow::onActivated() {
    if (!m_firstActivation)
        return;
    setWindowTitle(QString::fromLatin1(programCaption));
    m_firstActivation = false;
    runWrapperMode();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closed) {
        event->accept();
        return;
    }
    if (m_keptInTray && !m_quitAsked && event->spontaneous()) {
        event->ignore();
        closeToTray();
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
    if (!saveAndReleaseList()) {
        event->ignore();
        return;
    }
    m_closed = true;
    event->accept();
    Q_EMIT closed();
}

// The list file is written now, as a close writes it; during a command, once it has ended
// (the command still changes the entries). A failed write keeps the window.
void MainWindow::closeToTray() {
    if (commandRunning())
        m_savePending = true;
    else if (!saveList())
        return;
    hide();
    m_inTray = true;
}

bool MainWindow::saveList() {
    warnOfPasswordsNotStored(m_gameList, *this);
    try {
        saveListFile(listFilePath(), m_gameList, this);
    } catch (const std::exception& e) {
        showDefaultError(e.what());
        return false;
    }
    return true;
}

void MainWindow::showFromTray(bool withLog) {
    if (withLog)
        eventLog->show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::quitFromTray() {
    m_quitAsked = true;
    if (commandRunning())
        m_mailStop->request(); // the mailbox session still ends with QUIT
    Q_EMIT leftTray();         // a question waiting is not asked any more
    close();
}

bool MainWindow::waitForTheUser() {
    if (!m_inTray || !commandRunning())
        return !m_quitAsked;
    Q_EMIT questionWaiting();
    QEventLoop untilShown;
    connect(this, &MainWindow::leftTray, &untilShown, &QEventLoop::quit);
    untilShown.exec();
    return !m_quitAsked;
}

bool MainWindow::saveAndReleaseList() {
    warnOfPasswordsNotStored(m_gameList, *this);
    listRows->clear();
    try {
        saveListFile(listFilePath(), m_gameList, this);
    } catch (const std::exception& e) {
        addRowsForLiveEntries();
        showDefaultError(e.what());
        return false;
    }
    m_gameList.clear();
    return true;
}

void MainWindow::runCommand(const std::function<void()>& command, const std::string& stopQuestion) {
    if (m_commandDepth++ == 0) {
        m_stopQuestion = stopQuestion;
        m_stopShortcut->setEnabled(!stopQuestion.empty());
    }
    toolBar->setEnabled(false);
    try {
        command();
    } catch (const MailStopped& stopped) {
        activity(stopped.what()); // what the user asked for: no error box
    } catch (const std::exception& e) {
        showDefaultError(e.what());
    }
    if (--m_commandDepth == 0) {
        m_stopQuestion.clear();
        m_stopShortcut->setEnabled(false);
        m_mailStop->clear();
        entriesChanged(); // the command may have changed entries or their files
        toolBar->setEnabled(true);
        if (std::exchange(m_savePending, false) && !m_quitAsked)
            saveList();
        if (m_closePending) {
            m_closePending = false;
            QTimer::singleShot(0, this, &QWidget::close);
        }
    }
}

bool MainWindow::askToStop() {
    if (m_stopQuestion.empty())
        return false;
    if (!m_mailStop->requested() && messageBox(MessageKind::Confirmation, m_stopQuestion,
                                               buttonYes | buttonNo) == MessageAnswer::Yes) {
        activity("Stopping…"); // a mailbox session still ends with QUIT
        m_mailStop->request();
    }
    return m_mailStop->requested();
}

QModelIndex MainWindow::selectedRow() const {
    const QModelIndexList rows = listView->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

int MainWindow::selectedSlot() const {
    return slotOfRow(selectedRow());
}

void MainWindow::onExitClicked() {
    close();
}

void MainWindow::onHelpClicked() {
    openHelpTopic("", *this);
}

void MainWindow::onAboutClicked() {
    aboutBox->exec();
}

void MainWindow::onHeaderSectionResized() {
    listView->viewport()->update();
}

// --- CommandReport ---

// A command's boxes and prompts wait while the window is in the tray; after Quit its
// questions end the command unanswered, and its errors are not shown any more.
MessageAnswer MainWindow::messageBox(MessageKind kind, const std::string& text,
                                     MessageButtons buttons) {
    if (!waitForTheUser())
        throw MailStopped();
    return m_boxes->messageBox(kind, text, buttons);
}

void MainWindow::showDefaultError(const std::string& text) {
    if (waitForTheUser())
        m_boxes->showDefaultError(text);
}

void MainWindow::activity(const std::string& text) {
    activityPanel->setText(QString::fromStdString(text));
}

void MainWindow::activityBeforeWait(const std::string& text) {
    activity(text);
    statusBar()->repaint();
}

void MainWindow::counts(const std::string& text) {
    countPanel->setText(QString::fromStdString(text));
}

void MainWindow::connection(const std::string& text) {
    connectionPanel->setText(QString::fromStdString(text));
}

void MainWindow::entryAdded(int slot) {
    m_rowStates->refreshSlot(slot);
    listRows->appendSlots({slot});
}

void MainWindow::entriesChanged() {
    m_rowStates->refresh();
    listView->viewport()->update();
}

// --- Event log ---
void MainWindow::logStarted() {
    eventLog->showEmpty();
    if (m_passwordStoreNamed || !m_gameList.holdsPasswords())
        return;
    m_passwordStoreNamed = true;
    logLine(passwordStoreName(), fontRegular, colorGray);
}
void MainWindow::logLine(const std::string& text, FontStyles style, Color color) {
    eventLog->logEvent(text, style, color);
}
void MainWindow::logCompleted() {
    eventLog->saveTo(dataFolder() + "log.rtf");
}

// --- Password prompt ---
std::string MainWindow::askPassword(MailService service, const std::string& host,
                                    const std::string& user) {
    if (!waitForTheUser())
        throw MailStopped();
    return passwordDialog->ask(host, user, service == MailService::Smtp ? "SMTP" : "POP3");
}

// --- Scan ---
void MainWindow::onScanClicked() {
    runCommand([this] {
        ScanCommand scan(fileFinder, m_gameList, *this,
                         [this](bool visible) { waitPanel->setVisible(visible); });
        const bool chosen =
            driveSelectionDialog && driveSelectionDialog->exec() == QDialog::Accepted;
        scan.walk(chosen ? driveSelectionDialog->tickedRoots() : std::vector<std::string>{});
    });
}

// --- Add, Edit, Delete ---
void MainWindow::onAddClicked() {
    runCommand([this] {
        const std::optional<std::string> path =
            openFile({.filter = "VGA TRN file|*.trn",
                      .initialFolder = QDir::homePath().toStdString(),
                      .defaultSuffix = "trn"});
        if (!path || m_gameList.hasTurnFile(*path))
            return;
        // The new entry is in the list before the editor opens, so its allies can be
        // added meanwhile; a cancelled one stays behind as an emptied slot.
        const std::int32_t slot = m_gameList.appendEntry(*path);
        gameEntryDialog->loadEntry(slot);
        if (gameEntryDialog->exec() == QDialog::Accepted) {
            entryAdded(slot);
            m_gameList.keepNewEntry();
        } else {
            m_gameList.dropNewEntry();
        }
    });
}

void MainWindow::onEditClicked() {
    runCommand([this] {
        const int slot = selectedSlot();
        if (!m_gameList.slot(slot))
            return;
        gameEntryDialog->loadEntry(slot);
        if (gameEntryDialog->exec() == QDialog::Accepted)
            entriesChanged();
    });
}

void MainWindow::onDeleteClicked() {
    runCommand([this] {
        // Kept across the question: the row is removed wherever it is by then.
        const QPersistentModelIndex row = selectedRow();
        const int slot = slotOfRow(row);
        const GameEntry* entry = m_gameList.slot(slot);
        if (!entry)
            return;
        if (messageBox(MessageKind::Confirmation, "Delete " + entry->turnFile + " from TRN list?",
                       buttonYes | buttonNo) != MessageAnswer::Yes)
            return;
        const GameEntry removed = *entry;
        if (row.isValid())
            listRows->removeRow(row.row());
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

// On X11 a separate program, the window manager, minimises the window, when it gets to
// the request.
bool windowManagerMinimises() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The window manager takes a minimise in its own time. A restore asked before it did finds
// the window still on the screen, so there is nothing to bring back, and the minimise,
// taken after it, would leave the window hidden. This restores the window once it has
// left the screen, or after a while when it never does (no window manager, or one that
// keeps windows up).
class RestoreOnceMinimised : public QObject {
public:
    explicit RestoreOnceMinimised(QWidget& form) : QObject(&form), m_form(form) {
        form.windowHandle()->installEventFilter(this);
        QTimer::singleShot(giveUpMs, this, &RestoreOnceMinimised::restore);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_form.windowHandle() && event->type() == QEvent::Expose &&
            !m_form.windowHandle()->isExposed())
            QMetaObject::invokeMethod(this, &RestoreOnceMinimised::restore, Qt::QueuedConnection);
        return false;
    }

private:
    static constexpr int giveUpMs = 3000;
    void restore() {
        if (m_done)
            return;
        m_done = true;
        m_form.showNormal();
        deleteLater();
    }
    QWidget& m_form;
    bool m_done = false;
};

// The main window as the launch commands and the wrapper mode see it. A change that
// comes before a wait is handed to the display at once, as the thread then blocks.
class LaunchedProgramWindow : public LaunchWindow {
public:
    explicit LaunchedProgramWindow(MainWindow& form) : m_form(form) {}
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
    void restore() override {
        const QWindow* shown = m_form.windowHandle();
        if (windowManagerMinimises() && shown && shown->isExposed())
            new RestoreOnceMinimised(m_form); // the minimise is not taken yet
        else
            m_form.showNormal();
    }
    void endWithoutSaving() override { m_form.endWithoutSaving(); }

private:
    static void flushToDisplay() {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    MainWindow& m_form;
};
} // namespace

void MainWindow::onVgaClicked() {
    runCommand([this] { launchClient(); });
}
void MainWindow::onListDoubleClicked() {
    if (commandRunning())
        return; // the list stays usable during a send or a check; the tool bar does not
    runCommand([this] { launchClient(); });
}
void MainWindow::launchClient() {
    if (const GameEntry* entry = m_gameList.slot(selectedSlot())) {
        LaunchedProgramWindow window(*this);
        ::launchClient(*entry, *this, window);
    }
}
void MainWindow::onShipsClicked() {
    runCommand([this] {
        if (const GameEntry* entry = m_gameList.slot(selectedSlot())) {
            LaunchedProgramWindow window(*this);
            launchShipTool(*entry, *this, window);
        }
    });
}
void MainWindow::runWrapperMode() {
    runWrapperMode(m_startArguments);
}
void MainWindow::runWrapperMode(const std::vector<std::string>& arguments) {
    LaunchedProgramWindow window(*this);
    ::runWrapperMode(arguments, m_gameList, window);
}
void MainWindow::endWithoutSaving() {
    m_closed = true; // a close from now on is accepted without writing the list file
    // Queued, so it also ends the program when the first activation came before the loop ran.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

// --- Send ---
void MainWindow::onSendClicked() {
    runCommand([this] { SendCommand(m_gameList, *this, smtpClient, pop3Client).run(); },
               "Stop sending turns?\nTurns not yet sent stay pending.");
}

// --- Check ---
void MainWindow::onCheckClicked() {
    CheckOutcome outcome;
    runCommand(
        [&] {
            // Result mails and the allies' mails, with the zip component of this run; the
            // mails filed before are remembered in the data folder.
            ResultExtraction results(*this, m_gameList, smtpClient);
            FiledMessages filed(FiledMessages::defaultPath());
            CheckCommand check(*this, m_gameList, pop3Client, results, &filed);
            // What was filed is told also when the check fails part way.
            const auto keep = qScopeGuard([&] { outcome = check.outcome(); });
            check.run();
        },
        "Stop the check?\nMails not yet handled stay on the server.");
    if (outcome.filedGames.empty())
        return;
    QStringList games;
    for (const std::string& game : outcome.filedGames)
        if (!games.contains(QString::fromStdString(game)))
            games << QString::fromStdString(game);
    Q_EMIT resultsFiled(games, int(outcome.filedGames.size()));
}
