/*
 * Drives the main window through its own buttons and reads back what a user would see: the status
 * panels, the event log, the password prompt and the log file. Each test points CORVANE_HOME at a
 * fresh temporary folder before it creates the windows, then fills in one game entry. The two
 * tests that run a check also set the POP3 port and replace the message boxes, click the check
 * button and let finishCommands run before they look at results. The last test runs no check and
 * calls the report directly. The environment variable and the mail servers are shared by the whole
 * process, so each test sets up what it relies on.
 */
#include "../views/UnrtfReader.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "mail/PasswordDialog.h"
#include "platform/FileSystem.h"
#include "support/Fixtures.h"
#include "support/MailServers.h"
#include "support/MainWindowFixture.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "views/EventLog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

std::string fixture(const std::string& name) {
    return readFixture("mail/check/" + name);
}

TEST(CheckOnTheMainWindow, PromptsChecksShowsTheLogAndSavesIt) {
    MailServers& servers = MailServers::instance();
    servers.addUser("window", "secret");
    // The server object outlives this test, so the mailbox is emptied first: a message left in it
    // would break the count of 1 expected in CountPanel.
    servers.clearMailbox("window");
    servers.addMessage("window", fixture("result_base64.eml"));
    TempDir home, rst;
    qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
    std::unique_ptr<MainWindow> form = createWindows();
    ScriptedMessageBoxes boxes;
    form->setMessageBoxes(&boxes);
    form->pop3Client.port = servers.pop3Port();
    GameList& list = form->gameList();
    list.appendEntry("/games/7/player3.trn");
    list.keepNewEntry();
    GameEntry& entry = list.entries[0];
    entry.game = "Game <7>";
    entry.resultFolder = rst.path();
    entry.pop3Server = "127.0.0.1";
    entry.pop3User = "window";
    entry.subjectFilter = "result";
    form->show();
    const QToolBar& toolBar = toolBarOf(*form);
    EventLog& log = windowChild<EventLog>(*form, "Panel1");

    // The prompt: OK waits for the first change; Cancel still hands over what was typed.
    // The check asks once the filed memory was read, on a thread of its own.
    bool prompted = false;
    QTimer untilPrompted;
    QObject::connect(&untilPrompted, &QTimer::timeout, [&] {
        auto* prompt = qobject_cast<PasswordDialog*>(QApplication::activeModalWidget());
        // Until the prompt is open there is no active modal PasswordDialog, so the tick does
        // nothing and the next one, 5 ms later, looks again.
        if (!prompt)
            return;
        // Stopped before the prompt is touched, so that no later tick can type into it a second
        // time.
        untilPrompted.stop();
        prompted = true;
        EXPECT_FALSE(toolBar.isEnabled());
        EXPECT_EQ(prompt->windowTitle(), "Enter POP3 password");
        EXPECT_EQ(prompt->serverLabel->text(), "127.0.0.1");
        EXPECT_EQ(prompt->userLabel->text(), "window");
        EXPECT_EQ(prompt->passwordEdit->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(prompt->okButton->isEnabled());
        QTest::keyClicks(prompt->passwordEdit, QStringLiteral("secret"));
        EXPECT_TRUE(prompt->okButton->isEnabled());
        prompt->cancelButton->click();
    });
    // Started before the click, so that it is already ticking when the prompt opens, even if the
    // click does not return until the prompt is answered.
    untilPrompted.start(5);
    buttonOf(*form, "buCheck").click();
    finishCommands(*form);

    // The expectations inside the timer's handler run only if a prompt appeared; without this one,
    // a check that never asked would skip them unnoticed.
    EXPECT_TRUE(prompted);
    EXPECT_TRUE(boxes.shown.empty()) << ::testing::PrintToString(boxes.texts());
    EXPECT_TRUE(toolBar.isEnabled());
    EXPECT_TRUE(log.isVisible());
    EXPECT_EQ(statusPanelOf(*form, "ActivityPanel").text(), "Check completed");
    EXPECT_EQ(statusPanelOf(*form, "CountPanel").text(), "Found 1 messages, 1 RST files");
    EXPECT_EQ(statusPanelOf(*form, "ConnectionPanel").text(), "");
    // The typed password served this check only and was not stored in the entry.
    EXPECT_EQ(entry.password, "");

    log.flushPending();
    const QStringList shown = log.reCheckEvent->toPlainText().split('\n');
    // Asserted rather than expected, because the lines below index up to shown[9].
    ASSERT_EQ(shown.size(), 10) << shown.join('|').toStdString();
    EXPECT_EQ(shown[0], "Scanning for Game <7>");
    // The compared text is exactly 40 characters, five blanks and 35 more; the rest of the line
    // depends on the temporary folder.
    EXPECT_EQ(shown[8].left(40), "     RST Attachment found. Extracting to");
    EXPECT_EQ(shown[9], "scan completed for Game <7>");
    EXPECT_TRUE(fileExists(rst.file("player3.rst")));

    // The saved file holds the same lines with their looks.
    const auto saved = readRtfWithUnrtf(home.file("log.rtf"));
    ASSERT_EQ(saved.size(), 10u);
    EXPECT_EQ(saved[0][0].text, "Scanning for Game <7>");
    EXPECT_EQ(saved[0][0].style, fontBold);
    EXPECT_EQ(saved[1][0].color, colorGreen);
    EXPECT_EQ(saved[4][0].text, collapseBlanks("    Found result in SUBJECT"));
    EXPECT_EQ(saved[4][0].style, fontBold);
    EXPECT_EQ(saved[4][0].color, colorMaroon);
    EXPECT_EQ(saved[5][0].color, colorBlue);

    // The prompt's OK stays enabled for the rest of the run; Close empties the log.
    EXPECT_TRUE(windowChild<PasswordDialog>(*form).okButton->isEnabled());
    log.closeButton->click();
    EXPECT_FALSE(log.isVisible());
    EXPECT_TRUE(log.reCheckEvent->document()->isEmpty());
}

// A check that fails leaves no step of its own in the status bar ("Checking 127.0.0.1"):
// the activity panel says that it failed, the connection panel is emptied.
TEST(CheckOnTheMainWindow, AFailedCheckLeavesNoStepInTheStatusBar) {
    TempDir home, rst;
    qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
    std::unique_ptr<MainWindow> form = createWindows();
    ScriptedMessageBoxes boxes;
    form->setMessageBoxes(&boxes);
    // With nothing listening on this port, the check fails at the connection.
    form->pop3Client.port = closedPort();
    GameList& list = form->gameList();
    list.appendEntry("/games/8/player4.trn");
    list.keepNewEntry();
    GameEntry& entry = list.entries[0];
    entry.game = "Game 8";
    entry.resultFolder = rst.path();
    entry.pop3Server = "127.0.0.1";
    entry.pop3User = "nobody";
    // A stored password keeps the check from asking; no timer here would answer a prompt.
    entry.password = "pa55";
    form->show();
    buttonOf(*form, "buCheck").click();
    finishCommands(*form);

    EXPECT_FALSE(boxes.shown.empty());
    EXPECT_EQ(statusPanelOf(*form, "ActivityPanel").text(), "Check failed");
    EXPECT_EQ(statusPanelOf(*form, "ConnectionPanel").text(), "");
}

// The first log of a run with stored passwords names their store (no session bus here:
// the key file); later logs do not repeat it.
TEST(CheckOnTheMainWindow, FirstLogNamesThePasswordStoreOnce) {
    TempDir home;
    qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
    std::unique_ptr<MainWindow> form = createWindows();
    GameList& list = form->gameList();
    list.appendEntry("/games/7/player3.trn");
    list.keepNewEntry();
    CommandReport& report = form->report();
    EventLog& log = windowChild<EventLog>(*form, "Panel1");
    const QTextEdit& shown = *log.reCheckEvent;
    report.logStarted();
    log.flushPending();
    EXPECT_TRUE(shown.document()->isEmpty());

    // Set on the same report that has already started a log without a password, which shows that
    // the earlier call did not use up the one notice.
    list.entries[0].password = "pa55";
    report.logStarted();
    log.flushPending();
    EXPECT_TRUE(shown.toPlainText().startsWith(
        QStringLiteral("POP3 passwords are kept in the list file, sealed with the key file ")))
        << shown.toPlainText().toStdString();
    // An empty document now proves two things: the notice is not repeated, and starting a log
    // clears the text of the one before.
    report.logStarted();
    log.flushPending();
    EXPECT_TRUE(shown.document()->isEmpty());
}

} // namespace
