#pragma once

#include "MessageBoxes.h"

#include <functional>

class QWidget;

// The desktop's message boxes: QMessageBox with the program's kinds, captions and
// default/Esc rules. All texts are shown as plain text.
class QtMessageBoxes : public MessageBoxes {
public:
    MessageAnswer messageBox(MessageKind kind, const std::string& text,
                             MessageButtons buttons) override;
    void showDefaultError(const std::string& text) override;
};
