#pragma once

#include "platform/MessageBoxes.h"

// Message boxes for a benchmark: every box is answered OK and no error is shown.
class SilentBoxes : public MessageBoxes {
public:
    QCoro::Task<MessageAnswer> messageBox(MessageKind, const std::string&,
                                          MessageButtons) override {
        co_return MessageAnswer::OK;
    }
    QCoro::Task<> showDefaultError(const std::string&) override { co_return; }
};
