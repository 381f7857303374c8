/*
 * Stands in for the user interface of a command: it writes down each report and answers questions
 * from prepared data. Events go into the timeline as prefixed texts, which only() picks out again.
 * The hooks run after their event is recorded, so a test can inspect the record from inside one.
 * The coroutines await nothing themselves, so they finish within the call.
 */
#include "RecordingReport.h"

// GoogleTest finds this by its name and prints lines with it in failure messages. The stream is
// set back to decimal, as std::hex would otherwise stay on for later numbers.
void PrintTo(const LoggedLine& line, std::ostream* out) {
    *out << '"' << line.text << "\" style " << int(line.style) << " colour " << std::hex
         << unsigned(line.color) << std::dec;
}

// The prefix must stand at the very start: "box: " yields error boxes but not those entered as
// "other box: ".
std::vector<std::string> RecordingReport::only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& entry : timeline)
        if (entry.starts_with(prefix))
            out.push_back(entry.substr(prefix.size()));
    return out;
}

std::vector<std::string> RecordingReport::texts() const {
    std::vector<std::string> out;
    for (const LoggedLine& line : log)
        out.push_back(line.text);
    return out;
}

bool RecordingReport::logged(const std::string& text) const {
    for (const LoggedLine& line : log)
        if (line.text == text)
            return true;
    return false;
}

// The closing line itself is left out. Once a line has matched, a later one with the same text is
// simply part of the result.
std::vector<LoggedLine> RecordingReport::linesFrom(const std::string& first) const {
    std::vector<LoggedLine> out;
    bool in = false;
    for (const LoggedLine& line : log) {
        if (line.text.starts_with("scan completed for "))
            break;
        in = in || line.text == first;
        if (in)
            out.push_back(line);
    }
    return out;
}

QCoro::Task<MessageAnswer> RecordingReport::messageBox(MessageKind kind, const std::string& text,
                                                       MessageButtons buttons) {
    timeline.push_back((kind == MessageKind::Error ? "box: " : "other box: ") + text);
    if (onBox)
        onBox();
    // Answered only after onBox has run, so the hook can still change the script for this very
    // box.
    co_return boxes.answerFor(kind, text, buttons);
}

QCoro::Task<> RecordingReport::showDefaultError(const std::string& text) {
    timeline.push_back("default: " + text);
    if (onBox)
        onBox();
    boxes.recordDefaultError(text);
    co_return;
}

QCoro::Task<> RecordingReport::keepList() {
    timeline.push_back("list kept");
    ++listsKept;
    // Called last, so an attempt that throws is still counted and in the timeline.
    if (onKeepList)
        onKeepList();
    co_return;
}

void RecordingReport::activity(const std::string& text) {
    timeline.push_back("activity: " + text);
    activities.push_back(text);
    if (onActivity)
        onActivity(text);
}

void RecordingReport::connection(const std::string& text) {
    timeline.push_back("panel: " + text);
    connectionStates.push_back(text);
}

void RecordingReport::logStarted() {
    ++logsStarted;
    // linesAtCompletion is not reset here; it keeps the previous log's count until the next
    // completion.
    log.clear();
}

void RecordingReport::logCompleted() {
    ++logsCompleted;
    linesAtCompletion = log.size();
}

QCoro::Task<std::string> RecordingReport::askPassword(MailService service, const std::string& host,
                                                      const std::string& user) {
    timeline.push_back("prompt: " + host + " " + user);
    prompts.push_back({service, host, user});
    // With passwords "a" and "b" and typedPassword "c", four prompts get a, b, c, c.
    if (passwords.empty())
        co_return typedPassword;
    // Copied out first, as pop_front destroys the element.
    std::string answer = passwords.front();
    passwords.pop_front();
    co_return answer;
}

void RecordingReport::entryAdded(int slot) {
    timeline.push_back("entry added: " + std::to_string(slot));
    addedEntries.push_back(slot);
    if (onEntryAdded)
        onEntryAdded(slot);
}
