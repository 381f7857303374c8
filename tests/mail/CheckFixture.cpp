#include "CheckFixture.h"

#include "mail/Pop3Client.h"
#include "support/TempDir.h"

#include <sys/stat.h>

void PrintTo(const LoggedLine& line, std::ostream* out) {
    *out << '"' << line.text << "\" style " << int(line.style) << " colour " << std::hex
         << unsigned(line.color) << std::dec;
}

MessageAnswer CheckUi::messageBox(MessageKind, const std::string& text, MessageButtons) {
    boxes.push_back(text);
    return MessageAnswer::OK;
}

void CheckUi::showEmptyLog() {
    ++shownEmpty;
    log.clear();
}

void CheckUi::saveLog() {
    ++saved;
    linesAtSave = log.size();
}

std::string CheckUi::askPassword(const std::string& host, const std::string& user) {
    prompts.push_back({host, user});
    std::string answer;
    if (!passwords.empty()) {
        answer = passwords.front();
        passwords.pop_front();
    }
    return answer;
}

std::vector<std::string> CheckUi::texts() const {
    std::vector<std::string> out;
    for (const LoggedLine& line : log)
        out.push_back(line.text);
    return out;
}

void RecordingResults::record(const CheckRun& run, bool extract,
                              const std::vector<std::string>& attachments) {
    struct stat info {};
    const std::string working = run.mailFolder + "..";
    const unsigned mode = ::stat(working.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
    Call call{extract,
              run.slot,
              run.messageNumber,
              run.messageCount,
              run.resultCount,
              run.mailFolder,
              mode,
              {},
              {}};
    if (extract) {
        call.attachments = attachments;
        for (const std::string& name : call.attachments)
            call.files[name] = readFileBytes(run.mailFolder + name);
    }
    calls.push_back(call);
}

void RecordingResults::extractResults(CheckRun& run, const MailMessage& message,
                                      const std::function<void()>& deleteMessage) {
    record(run, true, message.attachments);
    if (onExtract)
        onExtract(run, deleteMessage);
}

void RecordingResults::checkAllyMail(CheckRun& run, const MessageSummary&,
                                     const std::function<MailMessage()>&) {
    record(run, false, {});
}
