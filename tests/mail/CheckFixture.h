#pragma once

#include "mail/CheckCommand.h"
#include "platform/CommandUi.h"

#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// One log line as the check wrote it.
struct LoggedLine {
    std::string text;
    FontStyles style;
    Color color;
    bool operator==(const LoggedLine&) const = default;
};
void PrintTo(const LoggedLine& line, std::ostream* out);

// The check's screen, recorded: log lines, status texts, boxes and prompts (answered
// from a queue), and when the log was shown and saved.
class CheckUi : public CommandUi {
public:
    std::vector<LoggedLine> log;
    std::vector<std::string> activity, count, connection, boxes;
    struct Prompt {
        std::string host, user;
    };
    std::vector<Prompt> prompts;
    std::deque<std::string> passwords; // what the prompts answer
    int shownEmpty = 0;
    int saved = 0;
    size_t linesAtSave = 0;

    MessageAnswer messageBox(MessageKind, const std::string& text, MessageButtons) override;
    void showDefaultError(const std::string& text) override { boxes.push_back(text); }
    void setActivityText(const std::string& text) override { activity.push_back(text); }
    void setCountText(const std::string& text) override { count.push_back(text); }
    void setConnectionText(const std::string& text) override { connection.push_back(text); }
    void repaintStatusBar() override {}
    void logEvent(const std::string& text, FontStyles style, Color color) override {
        log.push_back({text, style, color});
    }
    void showEmptyLog() override;
    void saveLog() override;
    std::string askPassword(const std::string& host, const std::string& user) override;
    void addListRow(int) override {}
    void repaintList() override {}
    std::string caption() const override { return "Corvane v1.31 by ZARNO"; }

    // The log texts only.
    std::vector<std::string> texts() const;
};

// What the hand-offs saw: each call with the run's state and the attachment files as
// they were in the working folder at that moment.
class RecordingResults : public CheckResultHandling {
public:
    struct Call {
        bool extract; // extractResults, else checkAllyMail
        int slot;
        int n;
        std::int32_t messageCount;
        std::int32_t resultCount;
        std::string mailFolder;
        unsigned workingFolderMode; // permissions of the folder that holds Mail
        std::vector<std::string> attachments;
        std::map<std::string, std::string> files; // attachment name -> bytes on disk
    };
    std::vector<Call> calls;
    // Optional extra work in extractResults (count a result, delete the mail).
    std::function<void(CheckRun&, const std::function<void()>& deleteMessage)> onExtract;

    void extractResults(CheckRun& run, const MailMessage& message,
                        const std::function<void()>& deleteMessage) override;
    void checkAllyMail(CheckRun& run, const MessageSummary& summary,
                       const std::function<MailMessage()>& download) override;

private:
    void record(const CheckRun& run, bool extract, const std::vector<std::string>& attachments);
};
