#pragma once

#include "CommandRunner.h"
#include "StatusPanel.h"
#include "WindowReport.h"
#include "gamelist/GameList.h"
#include "mail/ImapClient.h"
#include "mail/MailReporting.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"
#include "platform/FileDialogs.h"
#include "scan/FileFinder.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QHeaderView;
class QListView;
class QMenu;
class GameListModel;
class QShortcut;
class QToolBar;
class QToolButton;
class RowStates;
class AboutBox;
class GameEntryDialog;
class PasswordDialog;
class EventLog;
class DriveSelectionDialog;
class AllyDialog;
class OAuthSession;

// What a command is, for the window around it.
struct CommandInfo {
    // What Escape or the close box asks while it runs (a send or a check); stopping ends
    // its waits, and the activity panel says so. Empty: it cannot be stopped.
    std::string stopQuestion{};
    // The list file is written after it.
    bool changesList = false;
    // Its name in a notification of its failure ("Check", "Send").
    std::string name{};
};

// The dialogs made after the main window, each once for the program's run (see
// Startup.cpp); all are children of the main window.
struct WindowDialogs {
    GameEntryDialog* gameEntry = nullptr;
    PasswordDialog* password = nullptr;
    AboutBox* about = nullptr;
    DriveSelectionDialog* driveSelection = nullptr;
    AllyDialog* ally = nullptr;
};

// The main window: tool bar, column header, game list view, status bar and the two
// hidden panels. It owns the game list, loads it at creation and writes it after every
// command that changed it and at close. Every command runs as a task of its
// CommandRunner and reports through the window's WindowReport. The editors reach the
// message boxes (through the report) and the file dialogs installed here.
class MainWindow : public QMainWindow, public FileDialogs {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    GameList& gameList() { return m_gameList; }
    // What the list's rows show of the entries' files, worked out ahead of painting.
    const RowStates& rowStates() const { return *m_rowStates; }

    // Message boxes go through this seam; tests install a scripted one.
    void setMessageBoxes(MessageBoxes* boxes) { m_report->setMessageBoxes(boxes); }
    // What the commands report to and ask of the window.
    WindowReport& report() { return *m_report; }
    void setDialogs(const WindowDialogs& dialogs) { m_dialogs = dialogs; }

    // The selected row, or an invalid index; the slot it carries, or -1.
    QModelIndex selectedRow() const;
    int selectedSlot() const;

    using Command = CommandRunner::Command;
    // Runs a tool bar command as the runner's task, unless another one runs: the tool bar
    // is disabled meanwhile, an escaping error goes to the default error box (from the
    // tray: to the log and a notification), and a close asked for meanwhile happens after
    // it. False when it could not start.
    bool runCommand(Command command, CommandInfo info = {});
    // The same, run after the command now running when there is one.
    void requestCommand(const QString& kind, Command command, CommandInfo info = {});
    bool commandRunning() const { return m_runner.busy(); }
    // A game program started from the window runs: the commands stay off.
    bool programRunning() const { return m_programRunning; }
    // Asks the running send or check whether to stop; true once the user chose to.
    QCoro::Task<bool> askToStop();
    CommandRunner& runner() { return m_runner; }

    // What the close box does while the automatic check is on: with a tray, it saves the
    // list file and hides the window there; without one, it saves and minimises the window
    // (saying so the first time). The program goes on; the Exit button and Quit end it.
    enum class CloseBox { Ends, HidesInTray, Minimises };
    void setCloseBox(CloseBox closeBox) { m_closeBox = closeBox; }
    // The Check button's menu (by its arrow or a right-click): the automatic check's
    // choices, and the start at login.
    void setCheckMenu(QMenu* menu);
    // Shows the window from the tray, un-minimised and on top, the event log too if asked.
    void showFromTray(bool withLog);
    // Ends the program: a running send or check is stopped, then the window closes as the
    // Exit button closes it.
    void quitFromTray();
    // The session ends (SIGTERM, the desktop's logout, the display gone): whatever runs
    // stops at a safe point, every dialog and question closes unanswered, the list file is
    // written and the program ends, within a few seconds.
    void endSession();
    // The tray's commands: they run after the command now running when there is one.
    void requestCheck();
    void requestSend();
    // A check of one mailbox alone (one that told of new mail), named name; one already
    // waiting is not added again.
    void requestMailboxCheck(const MailboxKey& mailbox, const QString& name);
    // A line in the event log (saved to log.rtf) when no command writes it.
    void logOutsideCommand(const std::string& text);

    // Handlers of the main window's own commands and events.
    QCoro::Task<> onCreated();
    void onActivated();
    void onExitClicked();
    void onHelpClicked();
    void onAboutClicked();
    void onHeaderSectionResized();

    // Command handlers of the tool bar.
    void onScanClicked();
    void onAddClicked();
    void onEditClicked();
    void onDeleteClicked();
    void onVgaClicked();
    void onShipsClicked();
    void onSendClicked();
    void onCheckClicked();
    void onListDoubleClicked();
    // The command-line wrapper mode, run once by the first activation.
    void runWrapperMode();

    // Scan
    FileFinder fileFinder;

    // Add and Edit: file-open dialogs go through this seam; tests install a scripted one.
    void setFileDialogs(FileDialogs* dialogs) { m_fileDialogs = dialogs; }
    QCoro::Task<std::optional<std::string>> openFile(const FileOpenRequest& request) override {
        return (m_fileDialogs ? *m_fileDialogs : desktopFileDialogs()).openFile(request);
    }

    // Launching programs and the wrapper mode
    // The program's own arguments, as it was started (all belong to the wrapper mode).
    void setStartArguments(std::vector<std::string> arguments) {
        m_startArguments = std::move(arguments);
    }
    QCoro::Task<> launchClient();
    // How long the last save waits for the keyring once the session ends.
    static constexpr int finalKeyringWaitMs = 5000;
    // How long the session's end waits for the running command before it writes the list.
    static constexpr int forcedEndMs = 8000;
    // The wrapper mode with the given start arguments (the first names the program).
    QCoro::Task<> runWrapperMode(const std::vector<std::string>& arguments);
    // Ends the program at once without the closing step: the list file is not written.
    void endWithoutSaving();

    // The mail clients
    SmtpClient smtpClient;
    Pop3Client pop3Client;
    ImapClient imapClient;

Q_SIGNALS:
    // A check filed results: their count and the games they belong to, in list order.
    void resultsFiled(const QStringList& games, int count);
    // A command running while the window is in the tray waits for the user's answer.
    void questionWaiting();
    // A command running while the window was in the tray failed (the text names the
    // command, the game and the failure); its error boxes come when the window is opened.
    void commandFailed(const QString& text);
    // The window has left the tray (or come back from being minimised): questions
    // waiting may be asked now.
    void leftTray();
    // The window closed for good, its list file written: the program ends.
    void closed();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The rows after a command added an entry, or changed entries or their files.
    void addRow(int slot);
    void refreshRows();
    QCoro::Task<> commandTask(Command command, CommandInfo info);
    // heldBefore: the errors held back before the command began.
    QCoro::Task<> reportFailure(const CommandInfo& info, const std::string& failure,
                                size_t heldBefore);
    void showErrorsHeldBackSoon();
    void updateCommandsEnabled();
    // While the window is in the tray or minimised, a command shows no box: errors are
    // held back and questions wait for the user.
    bool inBackground() const;
    QCoro::Task<> closeFromButton(bool spontaneous);
    QCoro::Task<> exitWhenSaved();
    QCoro::Task<> saveAndQuit();
    QCoro::Task<> saveToTray();
    QCoro::Task<> runProgram(std::function<QCoro::Task<>()> program);
    QCoro::Task<> runProgramWhenIdle(std::function<QCoro::Task<>()> program);
    QCoro::Task<> rememberPasswordStore();
    KeyringWait keyringWait(const std::string& forWhom = {});
    void closeOpenDialogs();
    QCoro::Task<> scanDrives();
    QCoro::Task<> addEntry();
    QCoro::Task<> editEntry();
    QCoro::Task<> deleteEntry();
    QCoro::Task<> launchShipTool();
    QCoro::Task<> checkMailboxes(std::optional<MailboxKey> only = std::nullopt);
    QCoro::Task<> reportGameFailure(CommandInfo info, std::string game, std::string failure);
    QCoro::Task<> sendTurns();
    QCoro::Task<> showAbout();
    static CommandInfo sendInfo();
    static CommandInfo checkInfo();
    void placeOnScreen();
    void buildToolBar();
    void buildCentralArea();
    void buildStatusBar();
    void buildHiddenPanels();
    // Writes the list file and releases the list; false when the write failed (the error
    // box said why; the entries stay, with their rows).
    QCoro::Task<bool> saveAndReleaseList();
    void addRowsForLiveEntries();
    void setUpReport();
    void setUpSignIns();
    // Writes the list file and keeps the entries; false (after the error box) when it failed.
    QCoro::Task<bool> saveList();
    // The same, a failure thrown on to the command (a sent turn's stamp).
    QCoro::Task<> saveListNow();
    void closeToTray();
    QCoro::Task<> minimiseForTheCheck();

    // Controls, named as the program's texts name them.
    QToolBar* toolBar = nullptr;
    QToolButton* scanButton = nullptr;
    QToolButton* addButton = nullptr;
    QToolButton* editButton = nullptr;
    QToolButton* deleteButton = nullptr;
    QToolButton* vgaButton = nullptr;   // VGA
    QToolButton* shipsButton = nullptr; // Ships
    QToolButton* sendButton = nullptr;
    QToolButton* checkButton = nullptr;
    QToolButton* exitButton = nullptr;
    QToolButton* helpButton = nullptr;  // Help
    QToolButton* aboutButton = nullptr; // About
    QHeaderView* listHeader = nullptr;
    QListView* listView = nullptr;
    GameListModel* listRows = nullptr; // listView's rows
    StatusPanel* activityPanel = nullptr;
    StatusPanel* countPanel = nullptr;
    StatusPanel* connectionPanel = nullptr;
    QFrame* waitPanel = nullptr;
    EventLog* eventLog = nullptr; // the log panel
    WindowDialogs m_dialogs;

    GameList m_gameList;
    RowStates* m_rowStates = nullptr; // what the rows show of the entries' files
    WindowReport* m_report = nullptr;
    std::unique_ptr<MailReporting> m_mailReporting; // the clients' event handlers
    FileDialogs* m_fileDialogs = nullptr;
    bool m_firstActivation = true;
    CommandRunner m_runner;
    bool m_programRunning = false;
    bool m_ending = false;       // the session ends: nothing is asked any more
    MailStop m_finalSaveStop;    // ends the keyring's wait of the last save in time
    size_t m_heldBeforeGame = 0; // boxes held back before the game failing next
    std::string m_failedGame;    // of the last check that failed
    std::shared_ptr<MailStop> m_mailStop = std::make_shared<MailStop>(); // both clients'
    // The OAuth2 sign-ins of this run: access tokens, the browser step and its wait.
    std::unique_ptr<OAuthSession> m_signIns;
    std::string m_stopQuestion;          // of the send or check running now; empty otherwise
    QShortcut* m_stopShortcut = nullptr; // Escape, while a send or check runs
    bool m_closed = false;
    std::vector<std::string> m_startArguments;
    CloseBox m_closeBox = CloseBox::Ends;
    bool m_toldOfMinimising = false;
    bool m_inTray = false; // hidden by closing, the program going on
    bool m_quitAsked = false;
};
