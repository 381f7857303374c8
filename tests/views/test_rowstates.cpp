// The rows' looks are worked out ahead of painting: a repaint touches no file, and the
// looks follow the files after a command, an activation or a change in a watched folder.
#include "app/Startup.h"
#include "gamelist/ListFile.h"
#include "platform/FileSystem.h"
#include "support/MainWindowFixture.h"
#include "support/WaitForTask.h"
#include "views/GameListModel.h"
#include "views/RowStates.h"

#include <QDir>
#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Sets a file's modification time, `secondsFromNow` from now.
void touch(const std::string& path, int secondsFromNow) {
    const time_t when = time(nullptr) + secondsFromNow;
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

bool holdsColour(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

// A full list: more entries than rows fit in the window, in every state.
struct FullList : MainWindowFixture {
    TempDir games;
    static constexpr int entries = 100;

    FullList() {
        for (int i = 0; i < entries; ++i) {
            const std::string folder = "game" + std::to_string(i) + "/";
            const std::string trn = games.write(folder + "player3.trn", "turn");
            touch(trn, -3600);
            const int s = addEntry(trn, "Game " + std::to_string(i));
            GameEntry& e = list().entries[size_t(s)];
            e.resultFolder = games.file(folder + "rst/");
            games.mkdir(folder + "rst");
            switch (i % 3) {
            case 0: // never sent: red
                break;
            case 1: // sent after the turn was written: the list's own colours
                e.lastSent = *fileAge(trn) + 60.0 / 86400;
                break;
            case 2: // results waiting: blue
                e.lastSent = *fileAge(trn) + 60.0 / 86400;
                games.write(folder + "rst/player3.rst", "result");
                break;
            }
        }
        form->report().entriesChanged();
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    const GameEntry& entry(int s) { return list().entries[size_t(s)]; }
};

TEST(RowStates, RepaintOfAFullListMakesNoFileSystemCall) {
    FullList f;
    ASSERT_GT(f.rows().rowCount(), 10);
    QWidget* viewport = f.listView().viewport();
    const std::uint64_t before = fileSystemCallCount();
    const QImage painted = viewport->grab().toImage();
    viewport->repaint();
    EXPECT_EQ(fileSystemCallCount(), before);
    // The looks painted are the ones worked out before.
    EXPECT_TRUE(holdsColour(painted, QColor(255, 0, 0)));
    EXPECT_TRUE(holdsColour(painted, QColor(0, 0, 255)));
}

// The first entries' files and folders are watched; later ones, beyond the bound, show
// their change at the next command or activation.
TEST(RowStates, LooksFollowTheFilesAfterCommandsActivationsAndWatchedChanges) {
    FullList f;
    const RowStates& states = f.form->rowStates();
    const int unwatchedA = FullList::entries - 3, unwatchedB = FullList::entries - 6; // both sent
    ASSERT_GT(unwatchedB * 3, RowStates::maxWatchedPaths);
    ASSERT_EQ(states.stateOf(unwatchedA), RowState::Normal);
    ASSERT_EQ(states.stateOf(unwatchedB), RowState::Normal);
    ASSERT_EQ(states.stateOf(0), RowState::TurnNotSent);
    ASSERT_EQ(states.stateOf(2), RowState::ResultsWaiting);

    touch(f.entry(unwatchedB).turnFile, 10);
    f.form->runCommand([]() -> QCoro::Task<> { co_return; });
    f.finishCommands();
    EXPECT_EQ(states.stateOf(unwatchedB), RowState::TurnNotSent);

    touch(f.entry(unwatchedA).turnFile, 10);
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(!f.form->isActiveWindow());
    f.form->activateWindow();
    QTRY_COMPARE(int(states.stateOf(unwatchedA)), int(RowState::TurnNotSent));

    // Results arriving in a watched folder show without any command or activation.
    f.games.write("game4/rst/player3.rst", "result");
    QTRY_COMPARE(int(states.stateOf(4)), int(RowState::ResultsWaiting));
}

// A long list paints at once: the rows the window shows first get their looks at the load,
// the others soon after the first paint.
TEST(RowStates, LongListHasTheFirstLooksAtTheLoadAndTheOthersAfterThePaint) {
    const TempDir home, games;
    const std::string trn = games.write("player3.trn", "turn"); // never sent: red
    GameList stored;
    for (int i = 0; i < 1000; ++i) {
        stored.appendEntry(trn);
        stored.keepNewEntry();
    }
    waitForTask(saveListFile(home.file("Corvane.adf"), stored));
    qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
    const auto form = createWindows();
    const RowStates& states = form->rowStates();
    EXPECT_EQ(states.stateOf(0), RowState::TurnNotSent);
    EXPECT_EQ(states.stateOf(999), RowState::Normal); // not worked out yet

    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTRY_COMPARE(int(states.stateOf(999)), int(RowState::TurnNotSent));
}

} // namespace

namespace {

// A game folder moved or renamed while the program runs, or a folder above it: the row
// turns grey at once, as the folders above the turn file are watched too.
TEST(RowStates, LooksFollowAGameFolderMovedOrAFolderAboveItRenamed) {
    for (const bool aboveIt : {false, true}) {
        SCOPED_TRACE(aboveIt ? "a folder above it renamed" : "the game folder moved");
        TempDir games;
        const std::string trn = games.write("season/alpha/player1.trn", "turn");
        GameList list;
        list.appendEntry(trn);
        list.keepNewEntry();
        RowStates states(list, nullptr);
        states.refresh();
        ASSERT_NE(states.stateOf(0), RowState::TurnFileMissing);

        QSignalSpy refreshed(&states, &RowStates::refreshed);
        const QString from =
            QString::fromStdString(games.file(aboveIt ? "season" : "season/alpha"));
        ASSERT_TRUE(QDir().rename(from, from + QStringLiteral("-old")));
        ASSERT_TRUE(refreshed.wait(5000));
        EXPECT_EQ(states.stateOf(0), RowState::TurnFileMissing);
    }
}

} // namespace

namespace {

// A list whose entries' turns were all sent after they were written.
struct SentGames {
    TempDir games;
    GameList list;

    explicit SentGames(int entries) {
        for (int i = 0; i < entries; ++i) {
            const std::string trn =
                games.write("game" + std::to_string(i) + "/player3.trn", "turn");
            touch(trn, -3600);
            const std::int32_t s = list.appendEntry(trn);
            list.entries[size_t(s)].lastSent = *fileAge(trn) + 60.0 / 86400;
            list.keepNewEntry();
        }
    }
};

// A refresh asked for soon works out a slice of the entries at a time, and a request while
// it runs has a whole refresh after it: the entries already passed are worked out again.
TEST(RowStates, RefreshAskedForSoonGoesASliceAtATimeAndARequestMeanwhileHasAnotherAfterIt) {
    SentGames f(3);
    RowStates states(f.list, nullptr, 0); // one entry a slice
    states.refresh();
    // The turns of the first and the last entry are written anew.
    touch(f.list.entries[0].turnFile, 10);
    touch(f.list.entries[2].turnFile, 10);

    QSignalSpy refreshed(&states, &RowStates::refreshed);
    std::vector<std::int32_t> ready;
    RowState lastWhenFirstWasReady = RowState::TurnFileMissing;
    QObject::connect(&states, &RowStates::turnBecameReady, [&](std::int32_t slot) {
        ready.push_back(slot);
        if (slot != 0 || !refreshed.isEmpty())
            return;
        lastWhenFirstWasReady = states.stateOf(2);
        // The first entry changes again once this refresh has passed it.
        ASSERT_TRUE(QFile::remove(QString::fromStdString(f.list.entries[0].turnFile)));
        states.refreshSoon();
    });
    states.refreshSoon();
    ASSERT_TRUE(refreshed.wait(5000));
    EXPECT_EQ(lastWhenFirstWasReady, RowState::Normal); // its slice had not come yet
    EXPECT_EQ(states.stateOf(0), RowState::TurnNotSent);
    ASSERT_TRUE(refreshed.wait(5000));
    EXPECT_EQ(states.stateOf(0), RowState::TurnFileMissing);
    EXPECT_EQ(states.stateOf(2), RowState::TurnNotSent);
    EXPECT_EQ(ready, (std::vector<std::int32_t>{0, 2}));
}

// Requests that keep coming (a folder written to all the time) do not keep a refresh from
// its end: each one ends and says so.
TEST(RowStates, RequestsThatKeepComingLetEachRefreshEnd) {
    SentGames f(3);
    RowStates states(f.list, nullptr, 0);
    QTimer requests;
    requests.setInterval(0);
    QObject::connect(&requests, &QTimer::timeout, &states, &RowStates::refreshSoon);
    requests.start();
    QSignalSpy refreshed(&states, &RowStates::refreshed);
    touch(f.list.entries[2].turnFile, 10);
    ASSERT_TRUE(refreshed.wait(5000));
    EXPECT_EQ(states.stateOf(2), RowState::TurnNotSent);
}

} // namespace
