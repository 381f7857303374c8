// The drive selection of the real program on a real desktop.
#include "support/DesktopGames.h"
#include "support/DesktopSession.h"
#include "support/TempDir.h"

#include <QRegularExpression>
#include <QStorageInfo>

#include <gtest/gtest.h>

namespace {

// The Scan button opens the drive selection; the row of the home folder names its
// volume by label or, without one, by device, never by empty brackets. The rows' texts are
// read as a screen reader reads them.
TEST(ScanDesktop, DriveRowsNameTheVolumesLabelOrDevice) {
    TempDir data;
    CorvaneProcess corvane(QString::fromStdString(data.path()));
    DesktopSession& desktop = DesktopSession::instance();
    const auto titles = [&] { return desktop.windowTitles().join(u'|').toStdString(); };
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << titles();
    desktop.click(window, 20, 25); // Scan, the first tool button
    const QString dialog = desktop.waitForFocusedWindow(QStringLiteral("^Drive selection$"));
    ASSERT_FALSE(dialog.isEmpty()) << titles();

    const QString homeFolder = desktop.environment().value(QStringLiteral("HOME"));
    const QStorageInfo home(homeFolder);
    const QString device = home.device().isEmpty() ? home.fileSystemType() : home.device();
    const QString name = home.name().isEmpty() ? device : home.name().toLower();
    if (name.isEmpty())
        GTEST_SKIP() << "the home folder's volume has no label, device or type here";
    desktop.screenshot(QStringLiteral("drives"));
    // The rows as the program holds them: "<folder> [<name>]".
    QStringList rows;
    EXPECT_TRUE(eventually(
        [&] {
            rows = corvane.accessibleTexts().filter(QRegularExpression(QStringLiteral("\\]$")));
            return !rows.isEmpty();
        },
        10000))
        << corvane.accessibleTexts().join(u'|').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("%1 [%2]").arg(homeFolder, name)))
        << rows.join(u'|').toStdString();
    EXPECT_TRUE(rows.filter(QStringLiteral("[]")).isEmpty()) << rows.join(u'|').toStdString();
    desktop.key(QStringLiteral("Escape"));
    EXPECT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Drive selection$"))) << titles();
}

} // namespace
