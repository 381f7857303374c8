#pragma once

#include "app/MainWindow.h"
#include "app/StatusPanel.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"

#include <memory>
#include <string>

class GameListModel;
class QListView;
class QToolBar;
class QToolButton;

// Fails the running test for a child the window lacks, and ends it (throws).
[[noreturn]] void missingChild(const QWidget& window, const char* type, const char* objectName);

// The window's child of type W with that object name, or the only one of its type when
// the name is null (the dialogs); a missing one fails the test and ends it.
template <typename W> W& windowChild(QWidget& window, const char* objectName = nullptr) {
    W* child = window.findChild<W*>(objectName ? QString::fromLatin1(objectName) : QString());
    if (!child)
        missingChild(window, W::staticMetaObject.className(), objectName);
    return *child;
}

// The main window's controls most tests reach, found by their object names.
QToolBar& toolBarOf(MainWindow& window);
QToolButton& buttonOf(MainWindow& window, const char* objectName); // a tool bar button
QListView& listViewOf(MainWindow& window);
GameListModel& rowsOf(MainWindow& window); // the list view's rows
StatusPanel& statusPanelOf(MainWindow& window, const char* objectName);

// Runs the event loop until the window's commands, and those waiting, have ended.
void finishCommands(MainWindow& window);

// The program's windows, created as at start-up, on a private data folder, with message
// boxes answered by script.
struct MainWindowFixture {
    TempDir home;
    ScriptedMessageBoxes boxes;
    std::unique_ptr<MainWindow> form;

    MainWindowFixture();

    GameList& list() { return form->gameList(); }
    QToolBar& toolBar() const { return toolBarOf(*form); }
    QToolButton& button(const char* objectName) const { return buttonOf(*form, objectName); }
    QListView& listView() const { return listViewOf(*form); }
    GameListModel& rows() const { return rowsOf(*form); }
    StatusPanel& statusPanel(const char* objectName) const {
        return statusPanelOf(*form, objectName);
    }
    void finishCommands() { ::finishCommands(*form); }
    // Closes the window as the Exit button does and waits for the close; true when the
    // window closed for good (its list file written).
    bool closeWindow();
    // A kept entry with a row, as a loaded list file would give; returns its slot.
    int addEntry(const std::string& trn, const std::string& game);
};
