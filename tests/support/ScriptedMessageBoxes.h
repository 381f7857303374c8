#pragma once

#include "platform/MessageBoxes.h"

#include <deque>
#include <string>
#include <vector>

// Message boxes answered by a script: each box shown is recorded, and answered with the
// next queued answer (or the box's default button when none is queued).
class ScriptedMessageBoxes : public MessageBoxes {
public:
    struct Shown {
        MessageKind kind;
        std::string text;
        MessageButtons buttons;
        bool defaultError = false;
    };

    void answer(MessageAnswer result) { m_answers.push_back(result); }

    QCoro::Task<MessageAnswer> messageBox(MessageKind kind, const std::string& text,
                                          MessageButtons buttons) override;
    QCoro::Task<> showDefaultError(const std::string& text) override;
    // The answer a box gets at once: the next queued one, else its default button.
    MessageAnswer answerFor(MessageKind kind, const std::string& text, MessageButtons buttons);
    void recordDefaultError(const std::string& text);

    std::vector<Shown> shown;
    // The texts of all boxes shown, default error boxes with their added full stop.
    std::vector<std::string> texts() const;

private:
    std::deque<MessageAnswer> m_answers;
};
