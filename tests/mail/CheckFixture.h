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
    // Optional extra work in extractResults: it may count a result in the run, and answers
    // whether the mail is deleted.
    std::function<bool(CheckRun&)> onExtract;

    // Filed: the results onExtract counted.
    QCoro::Task<FiledResults> extractResults(CheckRun& run, const MailMessage& message,
                                             std::function<QCoro::Task<>()> deleteMessage) override;
    QCoro::Task<FiledResults>
    checkAllyMail(CheckRun& run, const MessageSummary& summary,
                  std::function<QCoro::Task<MailMessage>()> download) override;

private:
    void record(const CheckRun& run, bool extract, const std::vector<std::string>& attachments);
};
