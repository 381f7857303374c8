#pragma once

#include "platform/MessageBoxes.h"

// Message boxes for a benchmark: every box is answered OK and no error is shown.
class SilentBoxes : public MessageBoxes {
public:
    MessageAnswer messageBox(MessageKind, const std::string&, MessageButtons) override {
        return MessageAnswer::OK;
    }
    void showDefaultError(const std::string&) override {}
};
