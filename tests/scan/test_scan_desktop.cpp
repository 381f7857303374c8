// The drive selection of the real program on a real desktop.
#include "support/DesktopSession.h"
#include "support/ScreenSearch.h"
#include "support/TempDir.h"

#include <QRegularExpression>
#include <QStorageInfo>

#include <gtest/gtest.h>

namespace {

// The Scan button opens the drive selection; the row of the home folder names its
// volume by label or, without one, by device, never by empty brackets.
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

    const QStorageInfo home(desktop.environment().value(QStringLiteral("HOME")));
    const QString device = home.device().isEmpty() ? home.fileSystemType() : home.device();
    const QString name = home.name().isEmpty() ? device : home.name().toLower();
    if (name.isEmpty())
        GTEST_SKIP() << "the home folder's volume has no label, device or type here";
    const QString shown =
        textOnScreen(desktop.screenshot(QStringLiteral("drives")), desktop.geometry(dialog));
    // The name's first glyph may be read as a look-alike ("/dev/vda" as "idev/vda"), and so
    // may the closing bracket ("vda]" as "vdal"): which one is, changes with the rest of the
    // row (the home folder's name is new each run).
    const QRegularExpression closed(QRegularExpression::escape(name.mid(1)) +
                                    QStringLiteral("[]l1|]"));
    EXPECT_TRUE(shown.contains(closed)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("[]"))) << shown.toStdString();
    desktop.key(QStringLiteral("Escape"));
    EXPECT_TRUE(desktop.waitForNoWindow(QStringLiteral("^Drive selection$"))) << titles();
}

} // namespace
