#pragma once

#include "app/MainWindow.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"

#include <memory>
#include <string>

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
    void finishCommands() { ::finishCommands(*form); }
    // Closes the window as the Exit button does and waits for the close; true when the
    // window closed for good (its list file written).
    bool closeWindow();
    // A kept entry with a row, as a loaded list file would give; returns its slot.
    int addEntry(const std::string& trn, const std::string& game);
};
