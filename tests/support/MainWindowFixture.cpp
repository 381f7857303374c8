/*
 * Builds the program's windows for a test and looks up their controls by object name. The lookups
 * end in missingChild when nothing fits, so callers get references and need no null check.
 * Commands run from the event loop, so construction and closing both go through finishCommands
 * before the test looks at results.
 */
#include "MainWindowFixture.h"

#include "app/Startup.h"
#include "views/GameListModel.h"

#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

void missingChild(const QWidget& window, const char* type, const char* objectName) {
    // For a missing tool bar button "x" the text is: no QToolButton "x" in tbTRN.
    const std::string what = std::string("no ") + type +
                             (objectName ? std::string(" \"") + objectName + "\"" : "") + " in " +
                             window.objectName().toStdString();
    ADD_FAILURE() << what;
    throw std::runtime_error(what);
}

QToolBar& toolBarOf(MainWindow& window) {
    return windowChild<QToolBar>(window, "tbTRN");
}

QToolButton& buttonOf(MainWindow& window, const char* objectName) {
    return windowChild<QToolButton>(toolBarOf(window), objectName);
}

QListView& listViewOf(MainWindow& window) {
    return windowChild<QListView>(window, "ListBox1");
}

GameListModel& rowsOf(MainWindow& window) {
    QListView& view = listViewOf(window);
    // A view without a model and one with another kind of model both give null here.
    auto* rows = dynamic_cast<GameListModel*>(view.model());
    if (!rows)
        missingChild(view, "GameListModel", nullptr);
    return *rows;
}

StatusPanel& statusPanelOf(MainWindow& window, const char* objectName) {
    return windowChild<StatusPanel>(window, objectName);
}

MainWindowFixture::MainWindowFixture() {
    // Set before createWindows, so that start-up already finds the private folder.
    qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
    form = createWindows();
    form->setMessageBoxes(&boxes);
    finishCommands(); // the list file's load
}

void finishCommands(MainWindow& window) {
    const CommandRunner& runner = window.runner();
    QTRY_VERIFY_WITH_TIMEOUT(!runner.busy() && !window.programRunning(), 60000);
    QCoreApplication::processEvents(); // a request waiting starts from the event loop
    // A waiting request may have begun just now; it gets a wait of its own, with a fresh 60 s
    // limit.
    if (runner.busy())
        finishCommands(window);
}

bool MainWindowFixture::closeWindow() {
    // The spy is in place before close(), as the signal may come during that very call.
    QSignalSpy closed(form.get(), &MainWindow::closed);
    form->close();
    finishCommands();
    return !closed.isEmpty();
}

int MainWindowFixture::addEntry(const std::string& trn, const std::string& game) {
    const int s = list().appendEntry(trn);
    // The game is filled in before entryAdded is reported, so whoever reads the entry then finds
    // it complete.
    list().entries[size_t(s)].game = game;
    list().keepNewEntry();
    form->report().entryAdded(s);
    return s;
}
