#include "Startup.h"

#include "AboutBox.h"
#include "MainWindow.h"
#include "editors/TfrmEditAlly.h"
#include "editors/TfrmEditTRN.h"
#include "mail/TfrmPassword.h"
#include "scan/TfrmSelect.h"

std::unique_ptr<TForm1> createWindows() {
    auto form1 = std::make_unique<TForm1>();
    form1->frmEditTRN = new TfrmEditTRN(*form1);
    form1->frmPassword = new TfrmPassword(form1.get());
    form1->AboutBox = new TAboutBox(form1.get(), *form1);
    form1->frmSelect = new TfrmSelect(form1.get());
    form1->frmEditAlly = new TfrmEditAlly(*form1);
    return form1;
}
