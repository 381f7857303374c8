#pragma once

#include "StatusPanel.h"
#include "gamelist/GameList.h"
#include "mail/MailReporting.h"
#include "mail/TNMPOP3.h"
#include "mail/TNMSMTP.h"
#include "platform/CommandUi.h"
#include "platform/FileDialogs.h"
#include "scan/TFileFinder.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QFrame;
class QHeaderView;
class QListWidget;
class QShortcut;
class QToolBar;
class QToolButton;
class RowStates;
class TAboutBox;
class TfrmEditTRN;
class TfrmPassword;
class EventLog;
class CheckResultHandling;
class TfrmSelect;
class TfrmEditAlly;

// The main window: tool bar, column header, game list view, status bar and the two
// hidden panels. It owns the game list, loads it at creation and writes it at close, and
// is the screen side of the commands' CommandUi seam.
class TForm1 : public QMainWindow, public CommandUi {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TGameList& gameList() { return m_gameList; }
    // What the list's rows show of the entries' files, worked out ahead of painting.
    const RowStates& rowStates() const { return *m_rowStates; }

    // Message boxes go through this seam; tests install a scripted one.
    void setMessageBoxes(MessageBoxes* boxes);

    // Dialogs created after the main window, each once for the program's run, in this
    // order (see Startup.cpp); all are children of the main window.
    TfrmEditTRN* frmEditTRN = nullptr;
    TfrmPassword* frmPassword = nullptr;
    TAboutBox* AboutBox = nullptr;
    TfrmSelect* frmSelect = nullptr;
    TfrmEditAlly* frmEditAlly = nullptr;

    // CommandUi
    TModalResult messageBox(TMsgDlgType kind, const std::string& text,
                            TMsgDlgButtons buttons) override;
    void showDefaultError(const std::string& text) override;
    void setActivityText(const std::string& text) override;
    void setCountText(const std::string& text) override;
    void setConnectionText(const std::string& text) override;
    void repaintStatusBar() override;
    void logEvent(const std::string& text, TFontStyles style, TColor color) override;
    void showEmptyLog() override;
    void saveLog() override;
    std::string askPassword(const std::string& host, const std::string& user) override;
    std::string askSmtpPassword(const std::string& host, const std::string& user) override;
    void addListRow(int slot) override;
    void repaintList() override;
    std::string caption() const override;

    // Controls, named as the program's texts name them.
    QToolBar* tbTRN = nullptr;
    QToolButton* buScan = nullptr;
    QToolButton* buAdd = nullptr;
    QToolButton* buEdit = nullptr;
    QToolButton* buDelete = nullptr;
    QToolButton* ToolButton2 = nullptr; // VGA
    QToolButton* ToolButton7 = nullptr; // Ships
    QToolButton* buSend = nullptr;
    QToolButton* buCheck = nullptr;
    QToolButton* buExit = nullptr;
    QToolButton* ToolButton4 = nullptr; // Help
    QToolButton* ToolButton6 = nullptr; // About
    QHeaderView* hcTRN = nullptr;
    QListWidget* ListBox1 = nullptr;
    StatusPanel* ActivityPanel = nullptr;
    StatusPanel* CountPanel = nullptr;
    StatusPanel* ConnectionPanel = nullptr;
    QFrame* paWait = nullptr;
    QWidget* Panel1 = nullptr;

    // The slot the selected row carries, or -1.
    int selectedSlot() const;

    // Runs a tool bar command: the tool bar is disabled meanwhile, an escaping error
    // goes to the default error box, and a close asked for meanwhile happens after it.
    // A send or a check gives the question that Escape or closing the window asks
    // meanwhile; stopping ends the wait of the mail client, and the activity panel says so.
    void runCommand(const std::function<void()>& command, const std::string& stopQuestion = {});
    bool commandRunning() const { return m_commandDepth > 0; }
    // Asks the running send or check whether to stop; true once the user chose to.
    bool askToStop();

    // Handlers of the main window's own commands and events.
    void FormCreate();
    void FormActivate();
    void buExitClick();
    void ToolButton4Click();
    void ToolButton6Click();
    void hcTRNSectionResize();

    // Command handlers of the tool bar.
    void buScanClick();
    void buAddClick();
    void buEditClick();
    void buDeleteClick();
    void ToolButton2Click();
    void ToolButton7Click();
    void buSendClick();
    void buCheckClick();
    void ListBox1DblClick();
    // The command-line wrapper mode, run once by the first activation.
    void runWrapperMode();

    // Scan
    TFileFinder FileFinder1;

    // Add and Edit: file-open dialogs go through this seam; tests install a scripted one.
    void setFileDialogs(FileDialogs* dialogs) { m_fileDialogs = dialogs; }
    FileDialogs& fileDialogs() { return m_fileDialogs ? *m_fileDialogs : desktopFileDialogs(); }

    // Launching programs and the wrapper mode
    // The program's own arguments, as it was started (all belong to the wrapper mode).
    void setStartArguments(std::vector<std::string> arguments) {
        m_startArguments = std::move(arguments);
    }
    void LaunchWinplan();
    // The wrapper mode with the given start arguments (the first names the program).
    void runWrapperMode(const std::vector<std::string>& arguments);
    // Ends the program at once without the closing step: the list file is not written.
    void endWithoutSaving();

    // The mail clients
    TNMSMTP NMSMTP1;
    TNMPOP3 NMPOP31;
    MailReporting mailReporting{*this, NMSMTP1, NMPOP31}; // the clients' event handlers

    // Check
    EventLog* eventLog = nullptr; // Panel1
    // What the check does with the messages it picks: a test may put its own handling
    // here; while unset, each check stores, forwards and deletes through ResultExtraction.
    CheckResultHandling* checkResults = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolBar();
    void buildCentralArea();
    void buildStatusBar();
    void buildHiddenPanels();
    // Removes the rows, writes the list file and releases the list; false when the
    // write failed (the entries stay in memory and the rows come back).
    bool FormClose();
    void addRowsForLiveEntries();

    TGameList m_gameList;
    RowStates* m_rowStates = nullptr; // what the rows show of the entries' files
    std::unique_ptr<MessageBoxes> m_ownBoxes;
    MessageBoxes* m_boxes = nullptr;
    FileDialogs* m_fileDialogs = nullptr;
    bool FirstActivate = true;
    int m_commandDepth = 0;
    std::shared_ptr<MailStop> m_mailStop = std::make_shared<MailStop>(); // both clients'
    std::string m_stopQuestion;          // of the send or check running now; empty otherwise
    QShortcut* m_stopShortcut = nullptr; // Escape, while a send or check runs
    bool m_closePending = false;
    bool m_passwordStoreNamed = false; // the first log with stored passwords names their store
    bool m_closed = false;
    std::vector<std::string> m_startArguments;
};
