/*
 * Drives the main window and its dialogs through a fixture built anew in each test, then checks
 * what a user would see and what ends up in the list file on disk. Message boxes are recorded in
 * the fixture's boxes.shown list, so a test can count and read them. Commands run as coroutines: a
 * test starts one, lets finishCommands or a QTRY macro run the event loop, and looks at the result
 * after that. For modal dialogs the answer is queued on a zero timer before the dialog opens,
 * because the opening call may not return until it has been answered.
 */
#include "app/AboutBox.h"
#include "app/MainWindow.h"
#include "app/SessionEnd.h"
#include "app/Startup.h"
#include "app/StatusPanel.h"
#include "mail/PasswordDialog.h"
#include "support/MainWindowFixture.h"
#include "support/WaitForTask.h"
#include "views/EventLog.h"
#include "views/GameListDelegate.h"
#include "views/GameListModel.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using Fixture = MainWindowFixture;

TEST(MainWindow, ToolBarHoldsTheCommandsInOrder) {
    Fixture f;
    struct Expected {
        const char* name;
        const char* caption;
        const char* hint;
    };
    const Expected expected[] = {
        {"buScan", "&Scan", "Scan through hard disk and list TRN files"},
        {"buAdd", "&Add", "Add a new TRN file"},
        {"buEdit", "&Edit", "Edit selected file"},
        {"buDelete", "&Delete", "Delete from monitor"},
        {"ToolButton2", "VGA", "Launch WINPLAN"},
        {"ToolButton7", "Ships", ""},
        {"buSend", "&Send", "Send TRN files to Host"},
        {"buCheck", "&Check", "Check POP3 mail account for RST files"},
        {"buExit", "E&xit", "Edit application"},
        {"ToolButton4", "&Help", ""},
        {"ToolButton6", "&About", ""},
    };
    // Buttons are gathered in the order of the tool bar's actions, which is the order on screen.
    // Actions whose widget is not a QToolButton, such as separators, fail the cast and are left
    // out.
    QList<QToolButton*> buttons;
    QToolBar& toolBar = f.toolBar();
    for (QAction* action : toolBar.actions())
        if (auto* b = qobject_cast<QToolButton*>(toolBar.widgetForAction(action)))
            buttons << b;
    // Has to be an ASSERT: the loop below uses one index for both lists, and a longer button list
    // would read past the end of the table.
    ASSERT_EQ(buttons.size(), int(std::size(expected)));
    for (int i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->objectName().toStdString(), expected[i].name);
        EXPECT_EQ(buttons[i]->text().toStdString(), expected[i].caption);
        EXPECT_EQ(buttons[i]->toolTip().toStdString(), expected[i].hint);
        EXPECT_FALSE(buttons[i]->icon().isNull()) << expected[i].name;
    }
    const auto& header = windowChild<QHeaderView>(*f.form, "hcTRN");
    EXPECT_EQ(header.count(), 4);
    EXPECT_EQ(header.sectionSize(1), 260);
    EXPECT_TRUE(windowChild<QFrame>(*f.form, "paWait").isHidden());
    EXPECT_TRUE(windowChild<EventLog>(*f.form, "Panel1").isHidden());
}

TEST(MainWindow, FirstActivationSetsTheFinalCaptionOnce) {
    Fixture f;
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Corvane v1.1 by ZARNO"));
    f.form->show();
    f.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.form.get()));
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Corvane v1.31 by ZARNO"));
    // A marker text shows whether a second activation sets the caption again. The handler is
    // called directly, so this step does not depend on the window system.
    f.form->setWindowTitle(QStringLiteral("changed"));
    f.form->onActivated();
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("changed"));
    EXPECT_TRUE(f.boxes.shown.empty());
}

TEST(MainWindow, CloseWritesTheListFileEvenWhenNothingChanged) {
    Fixture f;
    f.form->show();
    ASSERT_TRUE(f.closeWindow());
    // With no entries added the file is still written, and is 19 bytes long.
    EXPECT_EQ(readFileBytes(f.home.file("Corvane.adf")).size(), 19u);
    EXPECT_EQ(f.rows().rowCount(), 0);
}

TEST(MainWindow, CloseThatCannotWriteKeepsTheWindowAndTheEntries) {
    Fixture f;
    f.addEntry("/g/player1.trn", "Alpha");
    f.form->show();
    // A folder where the list file should be: the write must fail.
    f.home.mkdir("Corvane.adf");
    // The close is refused and a single error box is raised. The entry must survive in both places
    // that hold it, the game list and the row model, or the second close below would have nothing
    // to write.
    EXPECT_FALSE(f.closeWindow());
    EXPECT_TRUE(f.form->isVisible());
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_TRUE(f.boxes.shown[0].defaultError);
    EXPECT_NE(f.boxes.shown[0].text.find("Cannot create file "), std::string::npos);
    EXPECT_EQ(f.form->gameList().liveCount, 1);
    EXPECT_EQ(f.rows().rowCount(), 1);

    // Once the way is clear, a later close writes the same entries.
    QDir(QString::fromStdString(f.home.file("Corvane.adf"))).removeRecursively();
    EXPECT_TRUE(f.closeWindow());
    EXPECT_NE(readFileBytes(f.home.file("Corvane.adf")).find("player1.trn"), std::string::npos);
}

TEST(MainWindow, CloseDuringACommandWaitsForItsEnd) {
    Fixture f;
    f.form->show();
    // Both flags start at the opposite of the expected value, so the test also fails if the
    // command never gets past its wait.
    bool wasVisibleAfterClose = false;
    bool toolBarEnabledMeanwhile = true;
    const QToolBar& toolBar = f.toolBar();
    // The close comes from inside the running command. The 50 ms wait then gives the event loop
    // time to act on it, and the flags record that the window is still open and the tool bar
    // disabled.
    f.form->runCommand([&]() -> QCoro::Task<> {
        f.form->close();
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        wasVisibleAfterClose = f.form->isVisible();
        toolBarEnabledMeanwhile = toolBar.isEnabled();
    });
    f.finishCommands();
    EXPECT_TRUE(wasVisibleAfterClose);
    EXPECT_FALSE(toolBarEnabledMeanwhile);
    EXPECT_TRUE(toolBar.isEnabled());
    // The postponed close may come after the command has finished, so the window's state is polled
    // rather than read once.
    QTRY_VERIFY(!f.form->isVisible());
    EXPECT_EQ(readFileBytes(f.home.file("Corvane.adf")).size(), 19u);
}

TEST(MainWindow, ACommandsErrorReachesTheDefaultErrorBox) {
    Fixture f;
    // The throw comes after a suspension, so the exception travels through the coroutine's task
    // and not straight out of the runCommand call. The box shows the message with a full stop
    // added.
    f.form->runCommand([]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("Connection Failed");
    });
    f.finishCommands();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].text, "Connection Failed.");
    EXPECT_TRUE(f.toolBar().isEnabled());
}

TEST(MainWindow, SigtermClosesTheWindowTheNormalWay) {
    Fixture f;
    f.addEntry("/g/player2.trn", "Beta");
    // Must exist before the signal is raised: the default action of SIGTERM would end the whole
    // test process.
    new SessionEnd(f.form.get());
    f.form->show();
    ::raise(SIGTERM);
    QTRY_VERIFY(!f.form->isVisible());
    EXPECT_NE(readFileBytes(f.home.file("Corvane.adf")).find("player2.trn"), std::string::npos);
}

TEST(MainWindow, RowsCarrySlotsAndPaintTheirLook) {
    Fixture f;
    TempDir games;
    const std::string trn = games.write("player3.trn", "turn");
    f.addEntry("/nowhere/player1.trn", "Gone");
    f.addEntry(trn, "Fresh");
    // Entry and row are removed separately. Afterwards the remaining game sits in row 0 but still
    // has slot 1, so a row number can't be used as a slot number.
    f.form->gameList().removeEntry(0);
    GameListModel& rows = f.rows();
    QListView& view = f.listView();
    rows.removeRow(0);
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(slotOfRow(rows.index(0)), 1);
    view.setCurrentIndex(rows.index(0));
    EXPECT_EQ(f.form->selectedSlot(), 1);

    // The never-sent row is drawn in yellow on the selection colour.
    view.clearSelection();
    f.form->show();
    const QImage unselected = view.viewport()->grab().toImage();
    bool red = false;
    // Looks for one pure red pixel in the top 16 lines of the view, where the single row is drawn,
    // and stops at the first hit.
    for (int x = 0; x < unselected.width() && !red; ++x)
        for (int y = 0; y < 16 && !red; ++y)
            red = unselected.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_TRUE(red);
}

// The header above the rows does not scroll, so the rows must not either: a list longer
// than the window scrolls up and down only, each row as wide as the view.
TEST(MainWindow, ALongListScrollsUpAndDownOnly) {
    Fixture f;
    for (int n = 0; n < 60; ++n)
        f.addEntry("/g/game" + std::to_string(n) + "/player3.trn", "Game " + std::to_string(n));
    f.form->show();
    QListView& view = f.listView();
    // Lets the layout that follows show() take place, since scroll bars and row widths are settled
    // there.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.verticalScrollBar()->isVisible());
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    EXPECT_EQ(view.visualRect(f.rows().index(0)).width(), view.viewport()->width());
}

TEST(MainWindow, StatusPanelsHoldTheDesignedTextsAndCutLongerOnes) {
    Fixture f;
    f.form->show();
    CommandReport& report = f.form->report();
    report.activity("Sending /home/p/games/alpha/player3.trn");
    report.counts("Found 1 messages, 2 RST files");
    report.connection("Transfer succeeded");
    for (StatusPanel* panel : {&f.statusPanel("ActivityPanel"), &f.statusPanel("CountPanel"),
                               &f.statusPanel("ConnectionPanel")}) {
        SCOPED_TRACE(panel->objectName().toStdString());
        EXPECT_FALSE(panel->isCut()) << panel->shownText().toStdString();
        // The tool tip event is sent by hand, without a mouse or a delay. A panel whose text fits
        // must leave its tool tip empty.
        QHelpEvent tip(QEvent::ToolTip, panel->rect().center(), panel->mapToGlobal(QPoint()));
        QApplication::sendEvent(panel, &tip);
        EXPECT_TRUE(panel->toolTip().isEmpty());
    }

    // A path that looks like markup shows as it stands, in the panel and its tool tip.
    // The panels, scaled to the font, lie side by side: the window is never narrower than
    // their sum, so no text is drawn over the next panel's.
    f.form->resize(200, f.form->height());
    const auto area = [&](const char* name) { return f.statusPanel(name).geometry(); };
    // The new size may take effect only once events have run, so the first pair of panels is
    // polled for up to two seconds. The second pair is read after that.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return area("ActivityPanel").right() < area("CountPanel").left(); }, 2000));
    EXPECT_LT(area("CountPanel").right(), area("ConnectionPanel").left());
    EXPECT_GE(f.form->width(), area("ConnectionPanel").left() + 1);

    // 151 characters in all, with 120 of them in one run, so the text is wider than the panel.
    const std::string longText = "Sending /home/p/<b>" + std::string(120, 'x') + "/player3.trn";
    report.activity(longText);
    StatusPanel* activity = &f.statusPanel("ActivityPanel");
    // Only the shown text is shortened and ends in an ellipsis; text() keeps the full string,
    // which the tool tip needs.
    EXPECT_TRUE(activity->shownText().endsWith(QChar(0x2026)));
    EXPECT_LE(activity->fontMetrics().horizontalAdvance(activity->shownText()),
              activity->contentsRect().width());
    EXPECT_EQ(activity->text().toStdString(), longText);
    QHelpEvent tip(QEvent::ToolTip, activity->rect().center(), activity->mapToGlobal(QPoint()));
    QApplication::sendEvent(activity, &tip);
    EXPECT_EQ(activity->toolTip(), plainToolTip(QString::fromStdString(longText)));
    QTextDocument shown;
    // Reading the tip back as HTML proves the escaping: an unescaped <b> would be taken as a bold
    // tag and be missing from the plain text.
    shown.setHtml(activity->toolTip());
    EXPECT_EQ(shown.toPlainText().toStdString(), longText);
}

TEST(MainWindow, AboutBoxCaptionsAsDesigned) {
    Fixture f;
    QStringList captions;
    // Labels without text are skipped, and further captions are allowed; the four below must be
    // among them.
    for (const QLabel* label : windowChild<AboutBox>(*f.form).findChildren<QLabel*>())
        if (!label->text().isEmpty())
            captions << label->text();
    for (const char* caption : {"Product Name", "Version", "Support", "Comments"})
        EXPECT_TRUE(captions.contains(QLatin1String(caption))) << caption;
}

TEST(MainWindow, AboutBoxShowsTheVersionEachTime) {
    Fixture f;
    AboutBox& about = windowChild<AboutBox>(*f.form);
    for (int i = 0; i < 2; ++i) {
        // Overwriting the label before each round means the version can only come from opening the
        // box. The second round shows that this is done on later openings too.
        about.versionLabel->setText(QStringLiteral("x"));
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(about.versionLabel->text(), QStringLiteral("v1.31"));
            about.accept();
        });
        f.form->onAboutClicked();
        f.finishCommands();
    }
}

} // namespace

TEST(MainWindow, PasswordPromptNamesTheAccountItAsksFor) {
    Fixture f;
    struct Case {
        bool smtp;
        const char* title;
        const char* account;
    };
    for (const Case& c : {Case{false, "Enter POP3 password", "POP3 Account"},
                          Case{true, "Enter SMTP password", "SMTP Account"}}) {
        // Queued before the prompt exists; it fires once waitForTask runs the event loop, finds
        // the prompt as the active modal widget, fills it in and closes it.
        QTimer::singleShot(0, [&] {
            auto* prompt = qobject_cast<PasswordDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(prompt, nullptr);
            EXPECT_EQ(prompt->windowTitle().toStdString(), c.title);
            EXPECT_EQ(prompt->accountLabel->text().toStdString(), c.account);
            EXPECT_EQ(prompt->serverLabel->text(), QStringLiteral("mail.example.org"));
            QTest::keyClicks(prompt->passwordEdit, QStringLiteral("typed"));
            prompt->reject();
        });
        const std::string typed = waitForTask(
            c.smtp ? f.form->report().askPassword(MailService::Smtp, "mail.example.org", "me")
                   : f.form->report().askPassword(MailService::Pop3, "mail.example.org", "me"));
        // The prompt was closed with reject(), and the typed text is still expected back.
        EXPECT_EQ(typed, "typed");
    }
}
