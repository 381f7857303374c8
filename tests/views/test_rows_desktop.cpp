// The real program on a real desktop: a turn file written while it runs turns its row red
// by the next activation at the latest, read from the screen's pixels.
#include "gamelist/ListFile.h"
#include "platform/FileSystem.h"
#include "support/DesktopSession.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QDeadlineTimer>
#include <QRect>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

void setModified(const std::string& path, time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Pixels of pure red (an unsent turn's text) in the window's contents that were not red
// before: the tool bar's pictures stay as they were.
int newRedPixels(const QImage& before, const QImage& after, const QRect& window) {
    const QColor red(255, 0, 0);
    const QRect area = window.intersected(after.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += after.pixelColor(x, y) == red && before.pixelColor(x, y) != red;
    return count;
}

TEST(RowsOnTheDesktop, TurnWrittenWhileRunningShowsRedByTheNextActivation) {
    const TempDir data, games;
    const std::string trn = games.write("alpha/player3.trn", "turn");
    const time_t played = time(nullptr) - 3600;
    setModified(trn, played);
    GameList list;
    const std::int32_t s = list.appendEntry(trn);
    list.entries[size_t(s)].game = "Alpha";
    list.entries[size_t(s)].lastSent = *fileAge(trn) + 60.0 / 86400; // sent after playing
    list.keepNewEntry();
    waitForTask(saveListFile(data.file("Corvane.adf"), list));

    CorvaneProcess corvane(QString::fromStdString(data.path()));
    DesktopSession& desktop = DesktopSession::instance();
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << desktop.windowTitles().join(u'|').toStdString();
    const QRect frame = desktop.geometry(window);
    const QImage sent = desktop.screenshot(QStringLiteral("sent"));

    // The game client writes the next turn; the user comes back to the window.
    games.write("alpha/player3.trn", "next turn");
    setModified(trn, played + 7200);
    desktop.xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
    desktop.activate(window);

    // The screen shows it once the window has repainted.
    const QDeadlineTimer deadline(10000);
    int red = 0;
    while ((red = newRedPixels(sent, desktop.screenshot(QStringLiteral("turn-written")), frame)) ==
               0 &&
           !deadline.hasExpired())
        QThread::msleep(100);
    EXPECT_GT(red, 20);
}

} // namespace
