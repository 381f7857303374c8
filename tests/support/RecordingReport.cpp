/*
 * Records what a command reports and answers its questions from scripted values. Most reports go
 * into the shared timeline under a prefix, some also into a list of their own, while log lines go
 * only into the log. Recording comes before a test's callback, so the callback already finds the
 * report it reacts to.
 */
#include "RecordingReport.h"

// GoogleTest finds this function by its name and prints failed comparisons with it. The stream is
// set back to decimal because its base would otherwise stay hexadecimal for later output.
void PrintTo(const LoggedLine& line, std::ostream* out) {
    *out << '"' << line.text << "\" style " << int(line.style) << " colour " << std::hex
         << unsigned(line.color) << std::dec;
}

// Matches at the start of an entry only, so "box: " turns "box: Full" into "Full" and skips "other
// box: Full".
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

MessageAnswer RecordingReport::messageBox(MessageKind kind, const std::string& text,
                                          MessageButtons buttons) {
    timeline.push_back((kind == MessageKind::Error ? "box: " : "other box: ") + text);
    if (onBox)
        onBox();
    return boxes.messageBox(kind, text, buttons);
}

void RecordingReport::showDefaultError(const std::string& text) {
    timeline.push_back("default: " + text);
    if (onBox)
        onBox();
    boxes.showDefaultError(text);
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
    log.clear();
}

// Storing the count lets a test notice lines written after completion, as log.size() is then
// larger.
void RecordingReport::logCompleted() {
    ++logsCompleted;
    linesAtCompletion = log.size();
}

std::string RecordingReport::askPassword(MailService service, const std::string& host,
                                         const std::string& user) {
    timeline.push_back("prompt: " + host + " " + user);
    prompts.push_back({service, host, user});
    // With passwords "a" and "b" and typedPassword "c", four prompts get a, b, c and c.
    if (passwords.empty())
        return typedPassword;
    std::string answer = passwords.front();
    passwords.pop_front();
    return answer;
}

void RecordingReport::entryAdded(int slot) {
    timeline.push_back("entry added: " + std::to_string(slot));
    addedEntries.push_back(slot);
    if (onEntryAdded)
        onEntryAdded(slot);
}
