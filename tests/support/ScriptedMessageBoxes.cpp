/*
 * Turns message boxes into records and immediate scripted answers. The coroutine overrides just
 * wrap plain functions, which code that cannot await may call directly with the same effect.
 */
#include "ScriptedMessageBoxes.h"

QCoro::Task<MessageAnswer> ScriptedMessageBoxes::messageBox(MessageKind kind,
                                                            const std::string& text,
                                                            MessageButtons buttons) {
    co_return answerFor(kind, text, buttons);
}

MessageAnswer ScriptedMessageBoxes::answerFor(MessageKind kind, const std::string& text,
                                              MessageButtons buttons) {
    shown.push_back({kind, text, buttons, false});
    if (!m_answers.empty()) {
        const MessageAnswer r = m_answers.front();
        m_answers.pop_front();
        return r;
    }
    // OK is tested before Yes: OK with Cancel gives OK, Yes with No gives Yes, and buttons with
    // neither give OK.
    if (buttons & buttonOk)
        return MessageAnswer::OK;
    return (buttons & buttonYes) ? MessageAnswer::Yes : MessageAnswer::OK;
}

QCoro::Task<> ScriptedMessageBoxes::showDefaultError(const std::string& text) {
    recordDefaultError(text);
    co_return;
}

void ScriptedMessageBoxes::recordDefaultError(const std::string& text) {
    // Uses up no queued answer, since a default error box returns none.
    shown.push_back({MessageKind::Error, defaultErrorText(text), buttonOk, true});
}

std::vector<std::string> ScriptedMessageBoxes::texts() const {
    std::vector<std::string> out;
    for (const Shown& s : shown)
        out.push_back(s.text);
    return out;
}
