#pragma once

#include "app/MainWindow.h"
#include "editors/AllyDialog.h"
#include "editors/GameEntryDialog.h"
#include "support/MainWindowFixture.h"
#include "support/ScriptedFileDialogs.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QDialog;

// The program's windows on a private data folder, with scripted message boxes and file
// dialogs.
struct EditorFixture : MainWindowFixture {
    ScriptedFileDialogs files;

    EditorFixture();

    GameEntryDialog& editor() { return windowChild<GameEntryDialog>(*form); }
    AllyDialog& allyEditor() { return windowChild<AllyDialog>(*form); }

    // Adds a live ally to an entry directly.
    void addAlly(int slot, const std::string& address, std::uint8_t forward = forwardNever);
    std::vector<std::string> rowTexts() const;
    void selectRow(int position);
    void selectAllyRow(int position);
};

// Acts on the next modal dialog shown after this object is made, once it is up (from the
// event loop the test runs while it waits for the dialog's answer). A dialog the action
// leaves open is cancelled, so no test ever waits on a person; a dialog that never opens
// leaves nothing behind, as the watch ends with this object.
class OnNextModal : public QObject {
public:
    explicit OnNextModal(std::function<void(QDialog&)> act);
    ~OnNextModal() override;
    bool ran() const { return m_ran; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void act();

    std::function<void(QDialog&)> m_act;
    QPointer<QDialog> m_dialog;
    QTimer m_timer;
    bool m_ran = false;
};

// Clicks a button whose handler waits for the answer of a modal dialog, and returns once
// the dialog has answered (an OnNextModal made before answers it) and the handler has
// taken the answer.
void clickThroughDialog(QAbstractButton& button, QDialog& dialog);
