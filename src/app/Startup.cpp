/*
 * Builds the main window first, then the dialogs as its children, so that Qt deletes them with the
 * window the caller owns.
 */
#include "Startup.h"

#include "AboutBox.h"
#include "MainWindow.h"
#include "editors/AllyDialog.h"
#include "editors/GameEntryDialog.h"
#include "mail/PasswordDialog.h"
#include "scan/DriveSelectionDialog.h"

std::unique_ptr<MainWindow> createWindows() {
    auto window = std::make_unique<MainWindow>();
    MainWindow& w = *window;
    // The entry editor opens the ally editor, so that one comes first.
    WindowDialogs dialogs;
    dialogs.ally = new AllyDialog(w.gameList(), w.report(), &w);
    dialogs.gameEntry = new GameEntryDialog(w.gameList(), w, w.report(), *dialogs.ally, &w);
    dialogs.password = new PasswordDialog(&w);
    dialogs.about = new AboutBox(&w, w.report());
    dialogs.driveSelection = new DriveSelectionDialog(&w);
    // Until this call the window's dialog pointers are all null, so no command may need one
    // earlier.
    w.setDialogs(dialogs);
    return window;
}
