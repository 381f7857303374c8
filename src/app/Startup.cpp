/*
 * Builds the main window first, then the dialogs around it: they take its game list by reference
 * and get the window itself as an argument, so it must exist before any of them.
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
    w.allyDialog = new AllyDialog(w.gameList(), w, &w);
    w.gameEntryDialog = new GameEntryDialog(w.gameList(), w, w, *w.allyDialog, &w);
    w.passwordDialog = new PasswordDialog(&w);
    w.aboutBox = new AboutBox(&w, w);
    w.driveSelectionDialog = new DriveSelectionDialog(&w);
    return window;
}
