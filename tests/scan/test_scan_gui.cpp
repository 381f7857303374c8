#include "app/MainWindow.h"
#include "app/Startup.h"
#include "scan/TfrmSelect.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"

#include <QApplication>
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
void whenModal(std::function<void(TfrmSelect&)> answer) {
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<TfrmSelect*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}

int tickedRows(const TfrmSelect& dialog) {
    int ticked = 0;
    for (int i = 0; i < dialog.clbSelect->count(); ++i)
        ticked += dialog.clbSelect->item(i)->checkState() == Qt::Checked;
    return ticked;
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST(DriveSelection, OpensUntickedEveryTimeAndReportsTheTickedRoots) {
    TfrmSelect dialog;
    EXPECT_EQ(dialog.windowTitle(), "Drive selection");
    EXPECT_EQ(dialog.size(), QSize(335, 202));
    EXPECT_EQ(dialog.Label1->text(), "Please select required drives to be checked :");
    EXPECT_TRUE(dialog.BitBtn1->isDefault());
    dialog.setDriveRows({{"/a [one]", "/a/"}, {"/b [two]", "/b/"}, {"/c [three]", "/c/"}});

    whenModal([](TfrmSelect& d) {
        ASSERT_EQ(d.clbSelect->count(), 3);
        EXPECT_EQ(d.clbSelect->item(1)->text(), "/b [two]");
        EXPECT_EQ(tickedRows(d), 0);
        d.clbSelect->item(2)->setCheckState(Qt::Checked);
        d.clbSelect->item(0)->setCheckState(Qt::Checked);
        d.BitBtn1->click();
    });
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.tickedRoots(), (std::vector<std::string>{"/a/", "/c/"}));

    whenModal([](TfrmSelect& d) {
        EXPECT_EQ(d.clbSelect->count(), 3);
        EXPECT_EQ(tickedRows(d), 0) << "the last ticks are cleared";
        d.clbSelect->item(1)->setCheckState(Qt::Checked);
        d.BitBtn2->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

struct MainWindowScan : ::testing::Test {
    TempDir home;
    TempDir drive;
    ScriptedMessageBoxes boxes;
    std::unique_ptr<TForm1> form;

    void SetUp() override {
        qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
        form = createWindows();
        form->setMessageBoxes(&boxes);
        form->frmSelect->setDriveRows(
            {{"/nowhere [none]", "/nowhere-at-all/"}, {drive.path() + " [test]", drive.path()}});
        drive.write("player1.trn", "1");
        drive.write("games/Player2.TRN", "2");
        form->show();
    }
};

TEST_F(MainWindowScan, ScanAddsTheTurnFilesOfTheTickedDrive) {
    PaintCounter waitPaints;
    form->paWait->installEventFilter(&waitPaints);
    bool toolBarDisabled = false;
    whenModal([&](TfrmSelect& d) {
        toolBarDisabled = !form->tbTRN->isEnabled();
        EXPECT_EQ(tickedRows(d), 0);
        d.clbSelect->item(1)->setCheckState(Qt::Checked);
        d.BitBtn1->click();
    });
    form->buScan->click();

    EXPECT_TRUE(toolBarDisabled);
    ASSERT_EQ(form->ListBox1->count(), 2);
    EXPECT_EQ(form->ListBox1->item(0)->text(), "0");
    EXPECT_EQ(form->ListBox1->item(1)->text(), "1");
    EXPECT_EQ(form->gameList().TRNData[0].TRNFile, drive.file("player1.trn"));
    EXPECT_EQ(form->gameList().TRNData[1].TRNFile, drive.file("games/Player2.TRN"));
    EXPECT_GT(waitPaints.paints, 0) << "the window repaints during the walk";
    EXPECT_TRUE(form->paWait->isHidden());
    EXPECT_EQ(form->ActivityPanel->text(), "");
    EXPECT_TRUE(form->tbTRN->isEnabled());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MainWindowScan, CancelScansNothing) {
    whenModal([](TfrmSelect& d) {
        d.clbSelect->item(1)->setCheckState(Qt::Checked);
        d.BitBtn2->click();
    });
    form->ActivityPanel->setText("before");
    form->buScan->click();
    EXPECT_EQ(form->ListBox1->count(), 0);
    EXPECT_EQ(form->gameList().TRNCount, 0);
    EXPECT_EQ(form->ActivityPanel->text(), "");
    EXPECT_TRUE(form->tbTRN->isEnabled());
}

} // namespace
