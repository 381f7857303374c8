/*
 * Stands in for result handling during a check and keeps a snapshot of what it was handed. Both
 * overrides go through record, which copies the run's counters and reads the attachment files at
 * once, because the check removes its working folder later. Only extractResults then runs
 * onExtract, so a snapshot shows the state before that hook changed it.
 */
#include "CheckFixture.h"

#include "mail/Pop3Client.h"
#include "support/TempDir.h"

#include <sys/stat.h>

void RecordingResults::record(const CheckRun& run, bool extract,
                              const std::vector<std::string>& attachments) {
    struct stat info {};
    // The folder ends in a slash, so "/t/Mail/" becomes "/t/Mail/..", its parent; a failed stat
    // records mode 0.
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

FiledResults RecordingResults::extractResults(CheckRun& run, const MailMessage& message,
                                              const std::function<void()>& deleteMessage) {
    record(run, true, message.attachments);
    const std::int32_t before = run.resultCount;
    if (onExtract)
        onExtract(run, deleteMessage);
    const int counted = int(run.resultCount - before);
    return {counted, counted > 0};
}

FiledResults RecordingResults::checkAllyMail(CheckRun& run, const MessageSummary&,
                                             const std::function<MailMessage()>&) {
    record(run, false, {});
    return {};
}
