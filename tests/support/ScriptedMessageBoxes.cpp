#include "ScriptedMessageBoxes.h"

TModalResult ScriptedMessageBoxes::messageBox(TMsgDlgType kind, const std::string& text,
                                              TMsgDlgButtons buttons) {
    shown.push_back({kind, text, buttons, false});
    if (!m_answers.empty()) {
        const TModalResult r = m_answers.front();
        m_answers.pop_front();
        return r;
    }
    if (buttons & mbOK)
        return TModalResult::OK;
    return (buttons & mbYes) ? TModalResult::Yes : TModalResult::OK;
}

void ScriptedMessageBoxes::showDefaultError(const std::string& text) {
    shown.push_back({TMsgDlgType::Error, defaultErrorText(text), mbOK, true});
}

std::vector<std::string> ScriptedMessageBoxes::texts() const {
    std::vector<std::string> out;
    for (const Shown& s : shown)
        out.push_back(s.text);
    return out;
}
