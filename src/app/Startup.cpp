#include "Startup.h"

#include "AboutBox.h"
#include "MainWindow.h"
#include "editors/AllyDialog.h"
#include "editors/GameEntryDialog.h"
#include "mail/PasswordDialog.h"
#include "scan/DriveSelectionDialog.h"

std::unique_ptr<MainWindow> createWindows() {
    auto form1 = std::make_unique<MainWindow>();
    form1->gameEntryDialog = new GameEntryDialog(*form1);
    form1->passwordDialog = new PasswordDialog(form1.get());
    form1->aboutBox = new AboutBox(form1.get(), *form1);
    form1->driveSelectionDialog = new DriveSelectionDialog(form1.get());
    form1->allyDialog = new AllyDialog(*form1);
    return form1;
}
