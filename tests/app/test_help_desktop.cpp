// Help and the About box's mail link of the real program on a real desktop, with and
// without a program the desktop could open them with.
#include "app/AboutBox.h"
#include "support/DesktopSession.h"
#include "support/ScreenSearch.h"
#include "support/StandInOpener.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString errorBox = QStringLiteral("^Error$");
const QString aboutBox = QStringLiteral("^About$");

// The folder is declared before the process, so on destruction the process object goes first and
// its data folder after it. An empty mainWindow means no window came up, and both tests assert on
// it before they send a key.
struct HelpDesktop {
    TempDir data;
    DesktopSession& desktop = DesktopSession::instance();
    std::unique_ptr<CorvaneProcess> corvane;
    QString mainWindow;

    explicit HelpDesktop(const QProcessEnvironment& environment) {
        corvane = std::make_unique<CorvaneProcess>(QString::fromStdString(data.path()),
                                                   QStringList{}, environment);
        mainWindow = corvane->showMainWindow();
    }

    // Opens the About box with its tool button, the last drawn on the tool bar.
    QString openAbout() {
        const QRect window = desktop.geometry(mainWindow);
        const QImage screen = desktop.screenshot(QStringLiteral("before-about"));
        // The strip leaves out the top and right 4 pixels of the window, so nothing drawn there
        // can count as the rightmost point of the tool bar.
        const QRect toolBar(window.left(), window.top() + 4, window.width() - 4, 40);
        const std::optional<int> right = rightmostDrawn(screen, toolBar);
        if (!right)
            return {};
        // The search works in screen coordinates, the click in window ones. With the window's left
        // at 100 and the last drawn point at 500, the click lands at x 388, 12 pixels inside the
        // button.
        desktop.click(mainWindow, *right - window.left() - 12, 22);
        return desktop.waitForFocusedWindow(aboutBox);
    }

    // Clicks the support address, found by its blue.
    void clickMailLink(const QString& about) {
        const QRect area = desktop.geometry(about);
        const QImage screen = desktop.screenshot(QStringLiteral("about"));
        // A failed assertion here leaves only this helper; the calling test goes on to its own
        // wait, which then fails too.
        const std::optional<QPoint> link = centreOfColour(screen, area, qRgb(0, 0, 255));
        ASSERT_TRUE(link.has_value());
        desktop.click(about, link->x() - area.left(), link->y() - area.top());
    }

    std::string titles() const { return desktop.windowTitles().join(u'|').toStdString(); }
};

// No opener at all, or one without a browser that starts, finds nothing and exits with 3:
// help (the Help button and F1 in the main window) and the mail link show their error
// boxes either way.
class WithoutABrowser : public ::testing::TestWithParam<bool> {};

TEST_P(WithoutABrowser, HelpAndTheMailLinkShowErrorBoxes) {
    const bool openerThere = GetParam();
    const TempDir folder;
    const std::string record = folder.file("opened");
    HelpDesktop d(openerThere ? pathWithOpenerThatFindsNothing(folder, record)
                              : pathWithoutOpener(folder));
    ASSERT_FALSE(d.mainWindow.isEmpty()) << d.titles();

    for (const char* key : {"alt+h", "F1"}) {
        d.desktop.activate(d.mainWindow);
        d.desktop.key(QLatin1String(key));
        ASSERT_FALSE(d.desktop.waitForFocusedWindow(errorBox).isEmpty()) << key << d.titles();
        d.desktop.screenshot(QStringLiteral("help-error"));
        d.desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(d.desktop.waitForNoWindow(errorBox)) << d.titles();
    }

    const QString about = d.openAbout();
    ASSERT_FALSE(about.isEmpty()) << d.titles();
    d.clickMailLink(about);
    ASSERT_FALSE(d.desktop.waitForFocusedWindow(errorBox).isEmpty()) << d.titles();
    d.desktop.screenshot(QStringLiteral("mail-link-error"));
    d.desktop.key(QStringLiteral("Return"));
    EXPECT_TRUE(d.desktop.waitForNoWindow(errorBox)) << d.titles();
    // The opener was asked each time.
    if (openerThere)
        EXPECT_EQ(QString::fromStdString(readFileBytes(record)).count(u'\n'), 3);
}

INSTANTIATE_TEST_SUITE_P(HelpDesktop, WithoutABrowser, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "AnOpenerThatFindsNothing" : "NoOpener");
});

TEST(HelpDesktop, HelpAndTheMailLinkReachTheDesktopsOpener) {
    const TempDir folder;
    const std::string record = folder.file("opened");
    HelpDesktop d(pathWithRecordingOpener(folder, record));
    ASSERT_FALSE(d.mainWindow.isEmpty()) << d.titles();

    // The Help button, and F1 in the main window, open the user's guide.
    for (const char* key : {"alt+h", "F1"}) {
        d.desktop.activate(d.mainWindow);
        d.desktop.key(QLatin1String(key));
        ASSERT_TRUE(waitForFile(record)) << key << d.titles();
        EXPECT_TRUE(QString::fromStdString(readFileBytes(record))
                        .trimmed()
                        .endsWith(QStringLiteral("/help/corvane.html")))
            << readFileBytes(record);
        ASSERT_TRUE(QFile::remove(QString::fromStdString(record)));
    }

    const QString about = d.openAbout();
    ASSERT_FALSE(about.isEmpty()) << d.titles();
    d.clickMailLink(about);
    ASSERT_TRUE(waitForFile(record)) << d.titles();
    EXPECT_EQ(readFileBytes(record), "mailto:" + std::string(AboutBox::supportAddress) + "\n");
    EXPECT_FALSE(d.desktop.windowTitles().contains(QStringLiteral("Error"))) << d.titles();
}

} // namespace
