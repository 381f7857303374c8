// The real program on a real desktop: started, pressed by keys, ended.
#include "support/DesktopSession.h"
#include "support/TempDir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

// Runs the program on a fresh data folder, presses Alt+X once its main window shows, and expects
// exit code 0 and a list file.
TEST(DesktopSession, ExitByAccessKeyWritesTheListFile) {
    const TempDir data;
    CorvaneProcess corvane(QString::fromStdString(data.path()));
    DesktopSession& desktop = DesktopSession::instance();
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << desktop.windowTitles().join(u'|').toStdString();
    desktop.screenshot(QStringLiteral("started"));

    desktop.key(QStringLiteral("alt+x"));
    ASSERT_TRUE(corvane.waitForExit()) << desktop.windowTitles().join(u'|').toStdString();
    EXPECT_EQ(corvane.exitCode(), 0);
    // The test itself puts no Corvane.adf in the folder, so finding one after the exit means this
    // run wrote it.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(data.file("Corvane.adf"))));
}
