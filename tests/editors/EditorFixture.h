#pragma once

#include "app/MainWindow.h"
#include "editors/AllyDialog.h"
#include "editors/GameEntryDialog.h"
#include "support/MainWindowFixture.h"
#include "support/ScriptedFileDialogs.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;

// The program's windows on a private data folder, with scripted message boxes and file
// dialogs.
struct EditorFixture : MainWindowFixture {
    ScriptedFileDialogs files;

    EditorFixture();

    GameEntryDialog& editor() { return *form->gameEntryDialog; }
    AllyDialog& allyEditor() { return *form->allyDialog; }

    // Adds a live ally to an entry directly.
    void addAlly(int slot, const std::string& address, std::uint8_t forward = forwardNever);
    std::vector<std::string> rowTexts() const;
    void selectRow(int position);
    void selectAllyRow(int position);
};

// Acts on the next modal dialog once it is up (from the dialog's own event loop). A dialog
// the action leaves open is cancelled, so no test ever waits on a person; a dialog that
// never opens leaves nothing behind, as the timer ends with this object.
class OnNextModal {
public:
    explicit OnNextModal(std::function<void(QDialog&)> act);
    bool ran() const { return m_ran; }

private:
    QTimer m_timer;
    bool m_ran = false;
};

// Saves a picture of a widget as screenshots/<name>.png in the build folder.
void saveScreenshot(QWidget& widget, const char* name);
