/*
 * Test double for the hand-offs of a mail check: both append a snapshot of the run to one shared
 * list before doing anything else, so later changes to the run or its files don't alter what was
 * recorded.
 */
#include "CheckFixture.h"

#include "mail/Pop3Client.h"
#include "support/TempDir.h"

#include <sys/stat.h>

void RecordingResults::record(const CheckRun& run, bool extract,
                              const std::vector<std::string>& attachments) {
    struct stat info {};
    const std::string working = run.mailFolder + "..";
    // Keeps only the permission bits, so 040700 is stored as 0700; a failed stat gives 0.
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

QCoro::Task<FiledResults>
RecordingResults::extractResults(CheckRun& run, const MailMessage& message,
                                 std::function<QCoro::Task<>()> deleteMessage) {
    record(run, true, message.attachments);
    // Taken before the hook runs: a count going from 3 to 5 reports 2 and true, and no hook
    // reports 0 and false.
    const std::int32_t before = run.resultCount;
    if (onExtract && onExtract(run))
        co_await deleteMessage();
    const int counted = int(run.resultCount - before);
    co_return FiledResults{counted, counted > 0};
}

QCoro::Task<FiledResults>
RecordingResults::checkAllyMail(CheckRun& run, const MessageSummary&,
                                std::function<QCoro::Task<MailMessage>()>) {
    // The download is never started, so the snapshot has no attachments.
    record(run, false, {});
    co_return FiledResults{};
}
