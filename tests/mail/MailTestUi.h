#pragma once

#include "platform/CommandUi.h"

#include <string>
#include <vector>

// A CommandUi for mail tests: records every panel text, message box and repaint in one
// timeline ("panel: Connected", "box: ...", "activity: ...", "repaint list"), answering
// every box with OK.
class MailTestUi : public CommandUi {
public:
    std::vector<std::string> timeline;
    std::string connectionPanel;

    // The timeline entries that begin with prefix, prefix removed.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& e : timeline)
            if (e.compare(0, prefix.size(), prefix) == 0)
                out.push_back(e.substr(prefix.size()));
        return out;
    }

    MessageAnswer messageBox(MessageKind kind, const std::string& text, MessageButtons) override {
        timeline.push_back(std::string(kind == MessageKind::Error ? "box: " : "other box: ") +
                           text);
        return MessageAnswer::OK;
    }
    void showDefaultError(const std::string& text) override {
        timeline.push_back("default: " + text);
    }
    void setActivityText(const std::string& text) override {
        timeline.push_back("activity: " + text);
    }
    void setCountText(const std::string&) override {}
    void setConnectionText(const std::string& text) override {
        connectionPanel = text;
        timeline.push_back("panel: " + text);
    }
    void repaintStatusBar() override {}
    void logEvent(const std::string&, FontStyles, Color) override {}
    void showEmptyLog() override {}
    void saveLog() override {}
    // A prompt is recorded as "prompt: host user" and answers typedPassword.
    std::string typedPassword;
    std::string askPassword(const std::string& host, const std::string& user) override {
        timeline.push_back("prompt: " + host + " " + user);
        return typedPassword;
    }
    void addListRow(int) override {}
    void repaintList() override { timeline.push_back("repaint list"); }
    std::string caption() const override { return "Corvane v1.31 by ZARNO"; }
};
