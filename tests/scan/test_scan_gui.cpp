/*
 * Tests the drive selection dialog alone and then the Scan command of the main window that opens
 * it. Each test queues its answer with whenModal before the dialog opens; the answer runs inside
 * the event loop that waits on the dialog, ticks rows and clicks a button. The test then goes on
 * and checks the ticked roots, or the game list and the state of the window.
 */
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "platform/ModalWait.h"
#include "scan/DriveSelectionDialog.h"
#include "support/MainWindowFixture.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"
#include "views/GameListModel.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the answer on the modal dialog as soon as it is open.
void whenModal(std::function<void(DriveSelectionDialog&)> answer) {
    // Must be called before the dialog is opened: the timer waits for the next turn of the event
    // loop, when the dialog is expected to be the active modal widget. The answer is captured by
    // value, as this function has returned by then.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<DriveSelectionDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}

int tickedRows(const DriveSelectionDialog& dialog) {
    int ticked = 0;
    for (int i = 0; i < dialog.driveList->count(); ++i)
        ticked += dialog.driveList->item(i)->checkState() == Qt::Checked;
    return ticked;
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false passes the event on, so the watched widget still paints itself.
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST(DriveSelection, OpensUntickedEveryTimeAndReportsTheTickedRoots) {
    DriveSelectionDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Drive selection");
    EXPECT_EQ(dialog.size(), QSize(335, 202));
    EXPECT_EQ(dialog.promptLabel->text(), "Please select required drives to be checked :");
    EXPECT_TRUE(dialog.okButton->isDefault());
    // Each row pairs the text shown with the root that tickedRoots() reports for it.
    dialog.setDriveRows({{"/a [one]", "/a/"}, {"/b [two]", "/b/"}, {"/c [three]", "/c/"}});

    whenModal([](DriveSelectionDialog& d) {
        ASSERT_EQ(d.driveList->count(), 3);
        EXPECT_EQ(d.driveList->item(1)->text(), "/b [two]");
        EXPECT_EQ(tickedRows(d), 0);
        // Ticked in the order third, first; the roots are still expected in list order, "/a/"
        // before "/c/".
        d.driveList->item(2)->setCheckState(Qt::Checked);
        d.driveList->item(0)->setCheckState(Qt::Checked);
        d.okButton->click();
    });
    ASSERT_EQ(waitForTask(showModal(dialog)), QDialog::Accepted);
    EXPECT_EQ(dialog.tickedRoots(), (std::vector<std::string>{"/a/", "/c/"}));

    whenModal([](DriveSelectionDialog& d) {
        EXPECT_EQ(d.driveList->count(), 3);
        EXPECT_EQ(tickedRows(d), 0) << "the last ticks are cleared";
        d.driveList->item(1)->setCheckState(Qt::Checked);
        d.cancelButton->click();
    });
    EXPECT_EQ(waitForTask(showModal(dialog)), QDialog::Rejected);
}

struct MainWindowScan : ::testing::Test {
    TempDir home;
    TempDir drive;
    ScriptedMessageBoxes boxes;
    // Declared last, so the window is destroyed before the message boxes it points to and before
    // the folders.
    std::unique_ptr<MainWindow> form;

    void SetUp() override {
        // Set before the windows are created, since dataFolder() takes its path from this
        // variable.
        qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
        form = createWindows();
        form->setMessageBoxes(&boxes);
        // The first row's root is not meant to exist; the second is the temporary drive, which the
        // tests tick as item 1.
        windowChild<DriveSelectionDialog>(*form).setDriveRows(
            {{"/nowhere [none]", "/nowhere-at-all/"}, {drive.path() + " [test]", drive.path()}});
        drive.write("player1.trn", "1");
        // Lies in a subfolder and has its extension in capitals, so finding it takes a walk into
        // subfolders and a match that ignores case.
        drive.write("games/Player2.TRN", "2");
        form->show();
    }
};

TEST_F(MainWindowScan, ScanAddsTheTurnFilesOfTheTickedDrive) {
    PaintCounter waitPaints;
    QFrame& waitPanel = windowChild<QFrame>(*form, "paWait");
    waitPanel.installEventFilter(&waitPaints);
    const QToolBar& toolBar = toolBarOf(*form);
    bool toolBarDisabled = false;
    whenModal([&](DriveSelectionDialog& d) {
        // Read while the dialog is open, because the tool bar is enabled again once the command
        // has ended.
        toolBarDisabled = !toolBar.isEnabled();
        EXPECT_EQ(tickedRows(d), 0);
        d.driveList->item(1)->setCheckState(Qt::Checked);
        d.okButton->click();
    });
    buttonOf(*form, "buScan").click();
    // The results may be read only after this, when the command begun by the click has run to its
    // end.
    finishCommands(*form);

    EXPECT_TRUE(toolBarDisabled);
    const GameListModel& rows = rowsOf(*form);
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.index(0).data().toString(), "0");
    EXPECT_EQ(rows.index(1).data().toString(), "1");
    EXPECT_EQ(form->gameList().entries[0].turnFile, drive.file("player1.trn"));
    EXPECT_EQ(form->gameList().entries[1].turnFile, drive.file("games/Player2.TRN"));
    EXPECT_GT(waitPaints.paints, 0) << "the window repaints during the walk";
    EXPECT_TRUE(waitPanel.isHidden());
    EXPECT_EQ(statusPanelOf(*form, "ActivityPanel").text(), "");
    EXPECT_TRUE(toolBar.isEnabled());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MainWindowScan, CancelScansNothing) {
    whenModal([](DriveSelectionDialog& d) {
        // The drive is ticked first, so that it is Cancel and not an empty selection that keeps
        // the list empty.
        d.driveList->item(1)->setCheckState(Qt::Checked);
        d.cancelButton->click();
    });
    StatusPanel& activity = statusPanelOf(*form, "ActivityPanel");
    // A text set beforehand shows that the cancelled command itself clears the panel.
    activity.setText("before");
    buttonOf(*form, "buScan").click();
    finishCommands(*form);
    EXPECT_EQ(rowsOf(*form).rowCount(), 0);
    EXPECT_EQ(form->gameList().liveCount, 0);
    EXPECT_EQ(activity.text(), "");
    EXPECT_TRUE(toolBarOf(*form).isEnabled());
}

} // namespace
