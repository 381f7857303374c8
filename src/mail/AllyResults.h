#pragma once

#include <QCoro/QCoroTask>

#include "CheckCommand.h"
#include "MailMessage.h"

#include <functional>

class CommandReport;
class ZipArchive;
struct Ally;
struct GameEntry;

// Results that allies mail in: a message that failed the game's own filters is tested
// against each ally's sender and subject filters, downloaded once per ally that passes,
// and its RST files (plain, or out of an archive the ally's File filter picks) go into
// the game's RST folder. Nothing is forwarded, counted or deleted on this path; what it
// filed goes back to the check.
class AllyResults {
public:
    AllyResults(CommandReport& report, ZipArchive& zip) : m_report(report), m_zip(zip) {}

    // Tests the run's message by its summary against every ally of the entry not flagged
    // deleted; download fetches it in full for an ally whose filters pass.
    QCoro::Task<FiledResults> checkAllyMail(const GameEntry& entry, CheckRun& run,
                                            const MessageSummary& summary,
                                            std::function<QCoro::Task<MailMessage>()> download);

    // Works through the attachment list of the download made for this ally; a result that
    // does not reach the RST folder goes into the run's unstored list.
    QCoro::Task<FiledResults> extractAllyResults(const GameEntry& entry, const Ally& ally,
                                                 CheckRun& run, const MailMessage& message);

private:
    CommandReport& m_report;
    ZipArchive& m_zip;
};
