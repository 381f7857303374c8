#include "AllyResults.h"

#include "CheckCommand.h"
#include "FilterMatch.h"
#include "ResultFiles.h"
#include "ZipArchive.h"
#include "gamelist/GameEntry.h"
#include "platform/CommandUi.h"

#include <algorithm>

void AllyResults::checkAllyMail(const GameEntry& entry, const CheckRun& run,
                                const MessageSummary& summary,
                                const std::function<MailMessage()>& download) {
    const int n = run.messageNumber;
    const int slots = std::min<int>(entry.allySlots, int(entry.allies.size()));
    for (int a = 0; a < slots; ++a) {
        const Ally& ally = entry.allies[size_t(a)];
        if (ally.deleted)
            continue;
        m_ui.logEvent("   Checking for mail from ally " + ally.address, fontBold, colorBlue);
        if (!filterMatch(m_ui, summary.from, ally.address, "FROM field") ||
            !filterMatch(m_ui, summary.subject, ally.subjectFilter, "SUBJECT"))
            continue;
        m_ui.logEvent("   Passed summary check for ally " + ally.address + ", full download",
                      fontRegular, colorRed);
        m_ui.setActivityText("Downloading mail message #" + std::to_string(n));
        m_ui.repaintStatusBar();
        const MailMessage message = download();
        m_ui.logEvent("    " + std::to_string(message.attachments.size()) + " attachments found",
                      fontRegular, colorBlue);
        if (!message.attachments.empty())
            extractAllyResults(entry, ally, run, message);
    }
}

void AllyResults::extractAllyResults(const GameEntry& entry, const Ally& ally, const CheckRun& run,
                                     const MailMessage& message) {
    for (const std::string& name : message.attachments) {
        m_ui.logEvent("     Checking " + name + " for RST/ZIP match from ALLY", fontRegular,
                      colorBlue);
        const std::string path = run.mailFolder + name;
        if (filterMatch(m_ui, name, ally.attachmentFilter, "ATTACHMENT") &&
            hasExtension(path, ".zip")) {
            m_ui.logEvent("     Found" + name + " as ZIP match from ALLY", fontBold, colorRed);
            m_zip.setArchivePath(path);
            if (!archiveHoldsRst(m_zip)) {
                m_ui.logEvent("     Nothing found from ALLY", fontRegular, colorGray);
                continue;
            }
            m_zip.extract();
            storeExtractedFiles(m_ui, m_zip, entry.resultFolder,
                                "     ZIP has relevant RST file from ALLY. Extracting to " +
                                    entry.resultFolder + " directory",
                                colorGreen);
        } else if (filterMatch(m_ui, name, entry.attachmentFilter, "ATTACHMENT") &&
                   hasExtension(path, ".rst")) {
            m_ui.logEvent("     RST Attachment found from ALLY. Extracting to " +
                              entry.resultFolder + " directory",
                          fontBold, colorGreen);
            storeInRstFolder(m_ui, path, entry.resultFolder, name);
        } else {
            m_ui.logEvent("      Nothing found from ALLY", fontRegular, colorGray);
        }
    }
}
