#pragma once

#include "mail/CheckCommand.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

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

    // Filed: the results onExtract counted.
    FiledResults extractResults(CheckRun& run, const MailMessage& message,
                                const std::function<void()>& deleteMessage) override;
    FiledResults checkAllyMail(CheckRun& run, const MessageSummary& summary,
                               const std::function<MailMessage()>& download) override;

private:
    void record(const CheckRun& run, bool extract, const std::vector<std::string>& attachments);
};
