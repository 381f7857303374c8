#include "MainWindow.h"

#include "AboutBox.h"
#include "AccessKeys.h"
#include "LaunchedProgramWindow.h"
#include "StatusPanel.h"
#include "ToolBarIcons.h"
#include "editors/GameEntryDialog.h"
#include "gamelist/Keyring.h"
#include "gamelist/ListFile.h"
#include "launch/GamePrograms.h"
#include "launch/WrapperMode.h"
#include "mail/CheckCommand.h"
#include "mail/ConcurrentClients.h"
#include "mail/FiledMessages.h"
#include "mail/MailError.h"
#include "mail/OAuthSession.h"
#include "mail/PasswordDialog.h"
#include "mail/SendCommand.h"
#include "platform/FileSystem.h"
#include "platform/HelpSystem.h"
#include "platform/ModalWait.h"
#include "platform/Version.h"
#include "scan/DriveSelectionDialog.h"
#include "scan/ScanCommand.h"
#include "views/EventLog.h"
#include "views/GameListDelegate.h"
#include "views/GameListModel.h"
#include "views/RowStates.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace {
const char* const initialCaption = "Corvane v1.1 by ZARNO";
const char* const minimisedText =
    "Corvane stays open, minimised, while the automatic check is on. Exit ends it.";

struct Section {
    const char* text;
    int width;
};
const Section listSections[] = {
    {"Game", 100}, {"Filename", 260}, {"Issue", 50}, {"Last Sent", 300}};
} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(initialCaption));
    buildToolBar();
    buildCentralArea();
    buildStatusBar();
    buildHiddenPanels();
    placeOnScreen();
    installAccessKeys(this,
                      {scanButton, addButton, editButton, deleteButton, sendButton, checkButton,
                       exitButton, helpButton, aboutButton, eventLog->closeButton});
    smtpClient.network.stop = pop3Client.network.stop = imapClient.network.stop = m_mailStop;
    setUpReport();
    setUpSignIns();
    m_stopShortcut =
        new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { return askToStop(); });
    m_stopShortcut->setEnabled(false);
    // F1 opens the user's guide, as the Help button does.
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            &MainWindow::onHelpClicked);
    connect(&m_runner, &CommandRunner::busyChanged, this, &MainWindow::updateCommandsEnabled);
    // The list is loaded as the first of the window's tasks, before any other can start.
    m_runner.startNow([this] { return onCreated(); });
    rememberPasswordStore();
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
    hooks.waiting = [this](const std::string& text) { return m_report->signInWaiting(text); };
    hooks.notKept = [this](const std::string& text) { return m_report->showWarning(text); };
    m_signIns = std::make_unique<OAuthSession>(std::move(hooks));
    smtpClient.accessTokens = pop3Client.accessTokens = imapClient.accessTokens =
        [this](const std::string& host, const std::string& user, bool renew) {
            return m_signIns->accessToken(host, user, m_mailStop, renew);
        };
}

// The report shows in this window's panels and log; in the background (a command running
// while the window is in the tray or minimised) it holds errors back and questions wait.
void MainWindow::setUpReport() {
    WindowReport::Window parts;
    parts.activity = activityPanel;
    parts.counts = countPanel;
    parts.connection = connectionPanel;
    parts.log = eventLog;
    parts.passwordDialog = [this] { return m_dialogs.password; };
    parts.inBackground = [this] { return commandRunning() && inBackground(); };
    parts.asksNoMore = [this] { return m_quitAsked || m_ending; };
    parts.entryAdded = [this](int slot) { addRow(slot); };
    parts.entriesChanged = [this] { refreshRows(); };
    parts.keepList = [this] { return saveListNow(); };
    parts.holdsPasswords = [this] { return m_gameList.holdsPasswords(); };
    m_report = new WindowReport(std::move(parts), this);
    connect(m_report, &WindowReport::questionWaiting, this, &MainWindow::questionWaiting);
    connect(this, &MainWindow::leftTray, m_report, &WindowReport::userReturned);
    m_mailReporting = std::make_unique<MailReporting>(*m_report, smtpClient, pop3Client);
    m_mailReporting->wire(imapClient);
}

// The designed place and size, grown to what the desktop's font needs (the whole tool bar
// and the status bar's panels), and kept on the screen it opens on: at a scale of 1.5 or 2 the
// designed place would put the close box off a small screen.
void MainWindow::placeOnScreen() {
    constexpr QRect designed(213, 107, 652, 352);
    // Room for the window manager's frame and title bar, which are not known before it shows.
    constexpr QSize frameAllowance(16, 40);
    const QRect screenArea = screen()->availableGeometry();
    const QSize room = screenArea.size() - frameAllowance;
    // The status bar's panels are scaled to the font and fixed: a window narrower than
    // their sum would lay them over each other (the activity text over the counts), so it
    // never becomes so narrow.
    setMinimumWidth(std::min(statusBar()->minimumSizeHint().width(), room.width()));
    const QSize size =
        designed.size().expandedTo(sizeHint()).expandedTo(minimumSize()).boundedTo(room);
    const QPoint origin = designed.topLeft() + screenArea.topLeft();
    const int x =
        std::clamp(origin.x(), screenArea.left(), screenArea.left() + room.width() - size.width());
    const int y =
        std::clamp(origin.y(), screenArea.top(), screenArea.top() + room.height() - size.height());
    setGeometry(QRect(QPoint(x, y), size));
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
        // The designed width, or the caption's when the desktop's font needs more.
        listHeader->resizeSection(i,
                                  std::max(listSections[i].width, listHeader->sectionSizeHint(i)));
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

    eventLog = new EventLog(centralWidget());
    eventLog->closeButton->setFocusPolicy(Qt::NoFocus);
    // The log can still be clicked into to select and copy, but Tab never leaves the list.
    eventLog->reCheckEvent->setFocusPolicy(Qt::ClickFocus);
}

QCoro::Task<> MainWindow::onCreated() {
    m_gameList.clear();
    m_firstActivation = true;
    std::string failure;
    try {
        co_await loadListFile(listFilePath(), m_gameList, *m_report);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    addRowsForLiveEntries();
    if (!failure.empty())
        co_await m_report->showDefaultError(failure);
}

// Asked of the session bus once, so the first log can name it as its first line.
QCoro::Task<> MainWindow::rememberPasswordStore() {
    m_report->setKeyringAvailable(co_await Keyring::available());
}

void MainWindow::addRowsForLiveEntries() {
    listRows->appendSlots(m_gameList.liveSlots()); // at once: one insertion for the whole list
    // The rows the window shows first get their looks now, the others once it has painted:
    // as many rows as the screen's height holds, more than the window shows even maximised.
    m_rowStates->refreshFirst(size_t(screen()->availableGeometry().height() / leastRowHeight + 1));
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
    if (event->type() == QEvent::WindowStateChange && !inBackground()) {
        Q_EMIT leftTray();
        showErrorsHeldBackSoon();
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_inTray) {
        m_inTray = false;
        Q_EMIT leftTray();
    }
    showErrorsHeldBackSoon();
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

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Escape also ends a wait for the keyring when no send or check asks first.
    if (event->key() == Qt::Key_Escape && m_report->keyringWaiting()) {
        m_mailStop->request();
        return;
    }
    QMainWindow::keyPressEvent(event);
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
    event->ignore();
    if (m_ending)
        return;
    if (m_closeBox == CloseBox::HidesInTray && !m_quitAsked && event->spontaneous()) {
        closeToTray();
        return;
    }
    if (m_closeBox == CloseBox::Minimises && !m_quitAsked && event->spontaneous()) {
        requestCommand(QStringLiteral("minimise"), [this] { return minimiseForTheCheck(); });
        return;
    }
    closeFromButton(event->spontaneous());
}

// The running command still walks the list: the window closes once it has ended. The
// user closing the window during a send or check is asked whether to stop it first.
QCoro::Task<> MainWindow::closeFromButton(bool spontaneous) {
    if (spontaneous && commandRunning() && !m_stopQuestion.empty() && !co_await askToStop())
        co_return;
    requestCommand(QStringLiteral("exit"), [this] { return exitWhenSaved(); });
}

// A failed write keeps the window and its entries; after a good one the program ends,
// and nothing that waited to run (a due check) runs any more.
QCoro::Task<> MainWindow::exitWhenSaved() {
    if (!co_await saveAndReleaseList()) {
        m_quitAsked = false;
        co_return;
    }
    m_runner.end({});
    m_closed = true;
    close();
    Q_EMIT closed();
}

void MainWindow::endSession() {
    if (m_ending || m_closed)
        return;
    m_ending = true;
    m_mailStop->request(); // a mailbox session still ends with QUIT
    fileFinder.stop();
    Q_EMIT leftTray(); // a question waiting for the window is not asked any more
    closeOpenDialogs();
    // A keyring that keeps the last save waiting leaves the passwords to the key file.
    QTimer::singleShot(finalKeyringWaitMs, this, [this] { m_finalSaveStop.request(); });
    connect(&m_runner, &CommandRunner::ended, this, &MainWindow::closed, Qt::UniqueConnection);
    m_runner.end([this] { return saveAndQuit(); });
    // A command that does not come to its end in time is left: the list is written as it
    // stands, which every command keeps whole between two waits.
    QTimer::singleShot(forcedEndMs, this, [this] {
        if (m_closed)
            return;
        m_finalSaveStop.request();
        saveAndQuit();
        Q_EMIT closed();
    });
}

QCoro::Task<> MainWindow::saveAndQuit() {
    m_mailStop->clear();
    try {
        co_await saveListFile(listFilePath(), m_gameList, nullptr,
                              KeyringWait{&m_finalSaveStop, {}, {}});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: %s\n", e.what());
    }
    listRows->clear();
    m_gameList.clear();
    m_closed = true;
    close();
}

void MainWindow::closeOpenDialogs() {
    for (QWidget* shown : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(shown); dialog && dialog->isVisible())
            dialog->reject();
}

// The list file is written now, as a close writes it; during a command, once it has ended
// (the command still changes the entries). A failed write keeps the window.
void MainWindow::closeToTray() {
    if (!commandRunning()) {
        m_runner.startNow([this] { return saveToTray(); });
        return;
    }
    hide();
    m_inTray = true;
    requestCommand(QStringLiteral("save"), [this]() -> QCoro::Task<> { co_await saveList(); });
}

// No tray to come back from: the window is minimised, the list file written as a close
// writes it, and the automatic check goes on.
QCoro::Task<> MainWindow::minimiseForTheCheck() {
    if (!co_await saveList())
        co_return;
    if (!std::exchange(m_toldOfMinimising, true))
        co_await m_report->messageBox(MessageKind::Information, minimisedText, buttonOk);
    showMinimized();
}

void MainWindow::setCheckMenu(QMenu* menu) {
    checkButton->setMenu(menu);
    checkButton->setPopupMode(QToolButton::MenuButtonPopup);
    checkButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(checkButton, &QToolButton::customContextMenuRequested, menu,
            [this, menu](const QPoint& at) { menu->popup(checkButton->mapToGlobal(at)); });
}

QCoro::Task<> MainWindow::saveToTray() {
    if (!co_await saveList())
        co_return;
    hide();
    m_inTray = true;
}

KeyringWait MainWindow::keyringWait(const std::string& forWhom) {
    return m_report->keyringWait(m_mailStop.get(), forWhom);
}

QCoro::Task<bool> MainWindow::saveList() {
    co_await warnOfPasswordsNotStored(m_gameList, *m_report);
    std::string failure;
    try {
        co_await saveListFile(listFilePath(), m_gameList, m_report, keyringWait());
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty())
        co_return true;
    co_await m_report->showDefaultError(failure);
    co_return false;
}

QCoro::Task<> MainWindow::saveListNow() {
    co_await saveListFile(listFilePath(), m_gameList, m_report, keyringWait());
    refreshRows(); // a sent turn's row shows its stamp at once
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
    closeFromButton(false);
}

bool MainWindow::inBackground() const {
    return m_inTray || isMinimized() || (!isVisible() && m_programRunning);
}

// The rows stay while the save waits (for the keyring, say); they go with the list.
QCoro::Task<bool> MainWindow::saveAndReleaseList() {
    co_await warnOfPasswordsNotStored(m_gameList, *m_report);
    std::string failure;
    try {
        co_await saveListFile(listFilePath(), m_gameList, m_report, keyringWait());
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        co_await m_report->showDefaultError(failure);
        co_return false;
    }
    listRows->clear();
    m_gameList.clear();
    co_return true;
}

bool MainWindow::runCommand(Command command, CommandInfo info) {
    return m_runner.startNow([this, command = std::move(command), info = std::move(info)] {
        return commandTask(command, info);
    });
}

void MainWindow::requestCommand(const QString& kind, Command command, CommandInfo info) {
    m_runner.request(kind, [this, command = std::move(command), info = std::move(info)] {
        return commandTask(command, info);
    });
}

void MainWindow::requestCheck() {
    requestCommand(
        QStringLiteral("check"), [this] { return checkMailboxes(); }, checkInfo());
}

void MainWindow::requestMailboxCheck(const MailboxKey& mailbox, const QString& name) {
    requestCommand(
        QStringLiteral("check ") + name, [this, mailbox] { return checkMailboxes(mailbox); },
        checkInfo());
}

void MainWindow::logOutsideCommand(const std::string& text) {
    m_report->logLine(text, fontBold, colorRed);
    if (!commandRunning())
        m_report->logCompleted();
}

void MainWindow::requestSend() {
    requestCommand(
        QStringLiteral("send"), [this] { return sendTurns(); }, sendInfo());
}

QCoro::Task<> MainWindow::commandTask(Command command, CommandInfo info) {
    m_failedGame.clear();
    const size_t heldBefore = m_report->errorsHeldBack().size();
    m_stopQuestion = info.stopQuestion;
    m_stopShortcut->setEnabled(!info.stopQuestion.empty());
    std::string failure;
    try {
        co_await command();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    const bool stopped = m_mailStop->requested();
    m_stopQuestion.clear();
    m_stopShortcut->setEnabled(false);
    if (!m_ending)
        m_mailStop->clear();
    if (stopped) {
        m_report->activity(MailStopped().what()); // what the user asked for: no error box
    } else if (!failure.empty() || !m_failedGame.empty()) {
        // The panels no longer tell of a step the command left ("Checking ..."), nor that
        // it completed when a game's part failed (told at its turn).
        if (!info.name.empty())
            m_report->activity(info.name + " failed");
        m_report->connection("");
        if (!failure.empty())
            co_await reportFailure(info, failure, heldBefore);
    }
    refreshRows(); // the command may have changed entries or their files
    if (info.changesList && !m_ending)
        co_await saveList();
}

// In the background nothing waits for the user: the failure goes to the log and a
// notification, and its box comes when the window is opened.
QCoro::Task<> MainWindow::reportFailure(const CommandInfo& info, const std::string& failure,
                                        size_t heldBefore) {
    if (!inBackground()) {
        co_await m_report->showDefaultError(failure);
        co_return;
    }
    m_report->holdBack(defaultErrorText(failure));
    // The command's first error names the failure best ("Failed to connect to server ...").
    const std::string why = m_report->errorsHeldBack()[heldBefore];
    const std::string text = info.name + " failed" +
                             (m_failedGame.empty() ? "" : " for " + m_failedGame) + ": " +
                             (why.ends_with('.') ? why.substr(0, why.size() - 1) : why);
    Q_EMIT commandFailed(QString::fromStdString(text));
}

void MainWindow::showErrorsHeldBackSoon() {
    if (!m_report->errorsHeldBack().empty())
        requestCommand(QStringLiteral("errors"), [this] { return m_report->showErrorsHeldBack(); });
}

void MainWindow::updateCommandsEnabled() {
    toolBar->setEnabled(!commandRunning() && !m_programRunning);
}

QCoro::Task<bool> MainWindow::askToStop() {
    if (m_stopQuestion.empty())
        co_return false;
    if (!m_mailStop->requested() &&
        co_await m_report->boxes().messageBox(MessageKind::Confirmation, m_stopQuestion,
                                              buttonYes | buttonNo) == MessageAnswer::Yes &&
        commandRunning()) {
        m_report->activity("Stopping…"); // a mailbox session still ends with QUIT
        m_mailStop->request();
    }
    co_return m_mailStop->requested();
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
    openHelpTopic("", *m_report);
}

void MainWindow::onAboutClicked() {
    runCommand([this] { return showAbout(); });
}

QCoro::Task<> MainWindow::showAbout() {
    co_await showModal(*m_dialogs.about);
}

void MainWindow::onHeaderSectionResized() {
    listView->viewport()->update();
}

// --- Rows ---
void MainWindow::addRow(int slot) {
    m_rowStates->refreshSlot(slot);
    listRows->appendSlots({slot});
}

void MainWindow::refreshRows() {
    m_rowStates->refresh();
    listView->viewport()->update();
}

// --- Scan ---
void MainWindow::onScanClicked() {
    runCommand([this] { return scanDrives(); }, {.changesList = true});
}

QCoro::Task<> MainWindow::scanDrives() {
    // The panel is on the screen before the walk's first turn gives the loop a moment.
    ScanCommand scan(fileFinder, m_gameList, *m_report, [this](bool visible) {
        waitPanel->setVisible(visible);
        if (visible)
            waitPanel->repaint();
    });
    DriveSelectionDialog* drives = m_dialogs.driveSelection;
    const bool chosen = drives && co_await showModal(*drives) == QDialog::Accepted;
    co_await scan.walk(chosen ? drives->tickedRoots() : std::vector<std::string>{});
}

// --- Add, Edit, Delete ---
void MainWindow::onAddClicked() {
    runCommand([this] { return addEntry(); }, {.changesList = true});
}

QCoro::Task<> MainWindow::addEntry() {
    const std::optional<std::string> path =
        co_await openFile({.filter = "VGA TRN file|*.trn",
                           .initialFolder = QDir::homePath().toStdString(),
                           .defaultSuffix = "trn"});
    if (!path || m_gameList.hasTurnFile(*path))
        co_return;
    // The new entry is in the list before the editor opens, so its allies can be
    // added meanwhile; a cancelled one stays behind as an emptied slot.
    const std::int32_t slot = m_gameList.appendEntry(*path);
    co_await m_dialogs.gameEntry->loadEntry(slot);
    if (co_await showModal(*m_dialogs.gameEntry) == QDialog::Accepted && !m_ending) {
        addRow(slot);
        m_gameList.keepNewEntry();
    } else {
        m_gameList.dropNewEntry();
    }
}

void MainWindow::onEditClicked() {
    runCommand([this] { return editEntry(); }, {.changesList = true});
}

// A password emptied in the editor leaves the keyring once the list file no longer refers
// to it (after this command's save).
QCoro::Task<> MainWindow::editEntry() {
    const int slot = selectedSlot();
    if (!m_gameList.slot(slot))
        co_return;
    co_await m_dialogs.gameEntry->loadEntry(slot);
    const GameEntry* shown = m_gameList.slot(slot);
    if (!shown)
        co_return;
    const GameEntry before = *shown;
    if (co_await showModal(*m_dialogs.gameEntry) != QDialog::Accepted)
        co_return;
    refreshRows();
    const GameEntry* edited = m_gameList.slot(slot);
    const bool passwordDropped = Keyring::isReference(before.sealedPassword) && edited &&
                                 edited->password.empty() && edited->sealedPassword.empty();
    if (passwordDropped)
        requestCommand(QStringLiteral("keyring"), [this, before] {
            return forgetKeyringEntry(m_gameList, before, keyringWait(before.game));
        });
}

void MainWindow::onDeleteClicked() {
    runCommand([this] { return deleteEntry(); });
}

// The keyring entry goes only after the list file no longer refers to it.
QCoro::Task<> MainWindow::deleteEntry() {
    // Kept across the question: the row is removed wherever it is by then.
    const QPersistentModelIndex row = selectedRow();
    const int slot = slotOfRow(row);
    const GameEntry* entry = m_gameList.slot(slot);
    if (!entry)
        co_return;
    if (co_await m_report->messageBox(MessageKind::Confirmation,
                                      "Delete " + entry->turnFile + " from TRN list?",
                                      buttonYes | buttonNo) != MessageAnswer::Yes)
        co_return;
    const GameEntry removed = *entry;
    if (row.isValid())
        listRows->removeRow(row.row());
    m_gameList.removeEntry(slot);
    if (co_await saveList())
        co_await forgetKeyringEntry(m_gameList, removed, keyringWait(removed.game));
}

// --- Launching programs ---

void MainWindow::onVgaClicked() {
    runProgram([this] { return launchClient(); });
}
void MainWindow::onListDoubleClicked() {
    if (commandRunning())
        return; // the list stays usable during a send or a check; the tool bar does not
    runProgram([this] { return launchClient(); });
}

// A game program runs beside the runner's commands: the window's own commands stay off
// until it has ended, while the tray, the automatic check and notifications go on.
QCoro::Task<> MainWindow::runProgram(std::function<QCoro::Task<>()> program) {
    if (commandRunning() || m_programRunning || m_ending)
        co_return;
    m_programRunning = true;
    updateCommandsEnabled();
    try {
        co_await program();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: %s\n", e.what());
    }
    m_programRunning = false;
    updateCommandsEnabled();
}

QCoro::Task<> MainWindow::launchClient() {
    if (const GameEntry* entry = m_gameList.slot(selectedSlot())) {
        const GameEntry launched = *entry;
        LaunchedProgramWindow window(*this);
        co_await ::launchClient(launched, *m_report, window);
    }
}
void MainWindow::onShipsClicked() {
    runProgram([this] { return launchShipTool(); });
}
QCoro::Task<> MainWindow::launchShipTool() {
    if (const GameEntry* entry = m_gameList.slot(selectedSlot())) {
        const GameEntry launched = *entry;
        LaunchedProgramWindow window(*this);
        co_await ::launchShipTool(launched, *m_report, window);
    }
}
// Run once, at the first activation: it waits for the list file's load.
void MainWindow::runWrapperMode() {
    runProgramWhenIdle([this] { return runWrapperMode(m_startArguments); });
}

QCoro::Task<> MainWindow::runProgramWhenIdle(std::function<QCoro::Task<>()> program) {
    while (commandRunning() && !m_ending)
        co_await qCoro(&m_runner, &CommandRunner::busyChanged);
    co_await runProgram(std::move(program));
}
QCoro::Task<> MainWindow::runWrapperMode(const std::vector<std::string>& arguments) {
    LaunchedProgramWindow window(*this);
    co_await ::runWrapperMode(arguments, m_gameList, window);
}
void MainWindow::endWithoutSaving() {
    m_closed = true; // a close from now on is accepted without writing the list file
    m_runner.end({});
    // Queued, so it also ends the program when the first activation came before the loop ran.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

// --- Send ---
CommandInfo MainWindow::sendInfo() {
    return {.stopQuestion = "Stop sending turns?\nTurns not yet sent stay pending.",
            .changesList = true,
            .name = "Send"};
}

void MainWindow::onSendClicked() {
    runCommand([this] { return sendTurns(); }, sendInfo());
}

QCoro::Task<> MainWindow::sendTurns() {
    // Turns to different servers go at once, each with clients of its own.
    const ConcurrentClients clients(pop3Client, smtpClient, imapClient);
    SendCommand send(m_gameList, *m_report, clients.sendTools());
    send.failed = [this](std::string game, std::string failure) {
        return reportGameFailure(sendInfo(), std::move(game), std::move(failure));
    };
    m_heldBeforeGame = m_report->errorsHeldBack().size();
    co_await send.run();
}

// --- Check ---
CommandInfo MainWindow::checkInfo() {
    return {.stopQuestion = "Stop the check?\nMails not yet handled stay on the server.",
            .changesList = true,
            .name = "Check"};
}

void MainWindow::onCheckClicked() {
    runCommand([this] { return checkMailboxes(); }, checkInfo());
}

QCoro::Task<> MainWindow::checkMailboxes(std::optional<MailboxKey> only) {
    // Result mails and the allies' mails, with the zip component of this run; the mails
    // filed before are remembered in the data folder.
    // Mailboxes of different servers are read at once, each with clients of its own.
    const ConcurrentClients clients(pop3Client, smtpClient, imapClient);
    FiledMessages filed = co_await FiledMessages::read(dataFolder());
    CheckCommand check(*m_report, m_gameList, clients.checkTools(m_gameList), &filed);
    check.onlyMailbox = std::move(only);
    check.failed = [this](std::string game, std::string failure) {
        return reportGameFailure(checkInfo(), std::move(game), std::move(failure));
    };
    m_heldBeforeGame = m_report->errorsHeldBack().size();
    m_failedGame.clear();
    std::exception_ptr failure;
    try {
        co_await check.run();
    } catch (...) {
        failure = std::current_exception();
    }
    // What was filed is told also when the check failed part way.
    const CheckOutcome& outcome = check.outcome();
    m_failedGame = outcome.failedGame;
    if (!outcome.filedGames.empty()) {
        QStringList games;
        for (const std::string& game : outcome.filedGames)
            if (!games.contains(QString::fromStdString(game)))
                games << QString::fromStdString(game);
        Q_EMIT resultsFiled(games, int(outcome.filedGames.size()));
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The failure of one game's part of a send or check, told at the game's turn as a failed
// command is; the command goes on. The boxes held back since the last failure told are
// this game's.
QCoro::Task<> MainWindow::reportGameFailure(CommandInfo info, std::string game,
                                            std::string failure) {
    m_failedGame = std::move(game);
    co_await reportFailure(info, failure, m_heldBeforeGame);
    m_heldBeforeGame = m_report->errorsHeldBack().size();
}
