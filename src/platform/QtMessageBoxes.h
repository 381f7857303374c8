#pragma once

#include "MessageBoxes.h"

#include <functional>

class QWidget;

// The desktop's message boxes: QMessageBox with the program's kinds, captions and
// default/Esc rules, each modal for the whole program while its task waits for the answer.
// All texts are shown as plain text.
class QtMessageBoxes : public MessageBoxes {
public:
    QCoro::Task<MessageAnswer> messageBox(MessageKind kind, const std::string& text,
                                          MessageButtons buttons) override;
    QCoro::Task<> showDefaultError(const std::string& text) override;
};
