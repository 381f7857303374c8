/*
 * Takes one message through the ally slots of a game entry and stores the RST files it carries in
 * the entry's result folder. checkAllyMail works from the summary and downloads only for an ally
 * whose filters pass; extractAllyResults then goes through the files under run.mailFolder. The
 * counts and the all flag travel back up to the check, which remembers the mail as filed only when
 * all is set.
 */
#include "AllyResults.h"

#include "CheckCommand.h"
#include "FilterMatch.h"
#include "ResultFiles.h"
#include "ZipArchive.h"
#include "gamelist/GameEntry.h"
#include "platform/CommandReport.h"

#include <algorithm>

QCoro::Task<FiledResults>
AllyResults::checkAllyMail(const GameEntry& entry, CheckRun& run, const MessageSummary& summary,
                           std::function<QCoro::Task<MailMessage>()> download) {
    const int n = run.messageNumber;
    int stored = 0;
    bool anyFailed = false;
    // The smaller of the two bounds keeps the index inside the vector: allySlots 4 with 2 allies
    // visits slots 0 and 1. A deleted ally still takes up its slot.
    const int slots = std::min<int>(entry.allySlots, int(entry.allies.size()));
    for (int a = 0; a < slots; ++a) {
        // A reference held across the awaits below, so entry.allies must not be resized while this
        // task is suspended.
        const Ally& ally = entry.allies[size_t(a)];
        if (ally.deleted)
            continue;
        m_report.logLine("   Checking for mail from ally " + ally.address, fontBold, colorBlue);
        if (!filterMatch(m_report, summary.from, ally.address, "FROM field") ||
            !filterMatch(m_report, summary.subject, ally.subjectFilter, "SUBJECT"))
            continue;
        m_report.logLine("   Passed summary check for ally " + ally.address + ", full download",
                         fontRegular, colorRed);
        m_report.activityBeforeWait("Downloading mail message #" + std::to_string(n));
        const MailMessage message = co_await download();
        m_report.logLine("    " + std::to_string(message.attachments.size()) + " attachments found",
                         fontRegular, colorBlue);
        if (!message.attachments.empty()) {
            const FiledResults filed = co_await extractAllyResults(entry, ally, run, message);
            stored += filed.count;
            anyFailed = anyFailed || (filed.count > 0 && !filed.all);
        }
    }
    // A message that passed but stored nothing gives {0, false}, so the check does not remember it
    // and the next one tests it again.
    co_return FiledResults{stored, stored > 0 && !anyFailed};
}

QCoro::Task<FiledResults> AllyResults::extractAllyResults(const GameEntry& entry, const Ally& ally,
                                                          CheckRun& run,
                                                          const MailMessage& message) {
    FiledResults filed;
    bool anyFailed = false;
    for (const std::string& name : message.attachments) {
        m_report.logLine("     Checking " + name + " for RST/ZIP match from ALLY", fontRegular,
                         colorBlue);
        const std::string path = run.mailFolder + name;
        // An archive is picked by the ally's own filter, a plain RST file further down by the
        // game's filter. A name that fails here still gets that second test.
        if (filterMatch(m_report, name, ally.attachmentFilter, "ATTACHMENT") &&
            hasExtension(path, ".zip")) {
            m_report.logLine("     Found" + name + " as ZIP match from ALLY", fontBold, colorRed);
            co_await m_zip.setArchivePath(path);
            // An archive without RST files counts neither as a result nor as a failure: beside a
            // stored player3.rst the message still ends with count 1 and all true.
            if (!archiveHoldsRst(m_zip)) {
                m_report.logLine("     Nothing found from ALLY", fontRegular, colorGray);
                continue;
            }
            // A failed extraction does not stop the copying, so RST files that did come out are
            // still stored and counted, while the archive is marked as unstored.
            const bool extracted = co_await m_zip.extract();
            const ArchiveCopy copy =
                storeExtractedFiles(m_report, m_zip, entry.resultFolder,
                                    "     ZIP has relevant RST file from ALLY. Extracting to " +
                                        entry.resultFolder + " directory",
                                    colorGreen);
            filed.count += copy.rstFilesStored;
            // An archive none of whose RST entries could be taken holds no result and does
            // not keep the mail from being filed; one this machine could not extract does.
            const bool unstored = copy.copyFailed || !extracted;
            if (unstored)
                run.unstored.push_back(unstoredText(name, entry.resultFolder));
            anyFailed = anyFailed || unstored;
        } else if (filterMatch(m_report, name, entry.attachmentFilter, "ATTACHMENT") &&
                   hasExtension(path, ".rst")) {
            m_report.logLine("     RST Attachment found from ALLY. Extracting to " +
                                 entry.resultFolder + " directory",
                             fontBold, colorGreen);
            if (storeInRstFolder(m_report, path, entry.resultFolder, name)) {
                ++filed.count;
            } else {
                anyFailed = true;
                run.unstored.push_back(unstoredText(name, entry.resultFolder));
            }
        } else {
            m_report.logLine("      Nothing found from ALLY", fontRegular, colorGray);
        }
    }
    // One file stored and one failed gives count 1 with all false; the failure sticks whatever the
    // order of the attachments.
    filed.all = filed.count > 0 && !anyFailed;
    co_return filed;
}
