#pragma once

#include "platform/CommandReport.h"
#include "support/ScriptedMessageBoxes.h"

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// One log line as a command wrote it.
struct LoggedLine {
    std::string text;
    FontStyles style;
    Color color;
    bool operator==(const LoggedLine&) const = default;
};
void PrintTo(const LoggedLine& line, std::ostream* out);

// What a command reported, recorded, and its questions answered from a script. The
// activity, connection and count texts are kept each in their own list; the timeline
// holds activities, connection states, boxes, prompts and entry changes in the order they
// came: "activity: Sending x", "panel: Connected", "box: " + text of an error box,
// "other box: " + text of any other box, "default: " + text of the default error box,
// "prompt: host user", "entry added: 3", "entries changed".
class RecordingReport : public CommandReport {
public:
    std::vector<std::string> timeline;
    std::vector<std::string> activities, countTexts, connectionStates;

    // The lines of the log begun last; logStarted empties it.
    std::vector<LoggedLine> log;
    int logsStarted = 0;
    int logsCompleted = 0;
    size_t linesAtCompletion = 0; // of the log completed last

    // The boxes shown, answered as scripted (else by their default button).
    ScriptedMessageBoxes boxes;
    struct Prompt {
        MailService service;
        std::string host, user;
    };
    std::vector<Prompt> prompts;
    // What the prompts answer, in turn; once none is left, typedPassword.
    std::deque<std::string> passwords;
    std::string typedPassword;

    std::vector<int> addedEntries;

    // Run as a box shows (before it is answered), as an activity is reported, and as an
    // entry is added.
    std::function<void()> onBox;
    std::function<void(const std::string&)> onActivity;
    std::function<void(int slot)> onEntryAdded;

    // The timeline entries that begin with prefix, prefix removed.
    std::vector<std::string> only(const std::string& prefix) const;
    // The texts of the log's lines.
    std::vector<std::string> texts() const;
    bool logged(const std::string& text) const;
    // The log's lines from the first one with this text up to the line that closes its
    // mailbox ("scan completed for ...").
    std::vector<LoggedLine> linesFrom(const std::string& first) const;
    // The last text of each panel, empty before the first.
    std::string lastActivity() const { return last(activities); }
    std::string lastCounts() const { return last(countTexts); }
    std::string lastConnection() const { return last(connectionStates); }

    QCoro::Task<MessageAnswer> messageBox(MessageKind kind, const std::string& text,
                                          MessageButtons buttons) override;
    QCoro::Task<> showDefaultError(const std::string& text) override;
    void activity(const std::string& text) override;
    void activityBeforeWait(const std::string& text) override { activity(text); }
    void counts(const std::string& text) override { countTexts.push_back(text); }
    void connection(const std::string& text) override;
    void logStarted() override;
    void logLine(const std::string& text, FontStyles style, Color color) override {
        log.push_back({text, style, color});
    }
    void logCompleted() override;
    QCoro::Task<std::string> askPassword(MailService service, const std::string& host,
                                         const std::string& user) override;
    void entryAdded(int slot) override;
    void entriesChanged() override { timeline.push_back("entries changed"); }
    // Records "list kept"; what keepList throws, when set (a failing save).
    QCoro::Task<> keepList() override;
    int listsKept = 0;
    std::function<void()> onKeepList;

private:
    static std::string last(const std::vector<std::string>& texts) {
        return texts.empty() ? std::string() : texts.back();
    }
};
