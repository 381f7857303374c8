#include "AllyResults.h"

#include "CheckCommand.h"
#include "FilterMatch.h"
#include "ResultExtraction.h"
#include "TNMPOP3.h"
#include "TZipMaster.h"
#include "gamelist/TTRNData.h"
#include "platform/CommandUi.h"

#include <algorithm>
#include <vector>

void AllyResults::CheckAllyMail(const TTRNData& entry, CheckRun& run) {
    TNMPOP3& pop3 = run.pop3;
    const int n = run.messageNumber;
    const int slots = std::min<int>(entry.AllySlots, int(entry.Allies.size()));
    for (int a = 0; a < slots; ++a) {
        const TAllies& ally = entry.Allies[size_t(a)];
        if (ally.Deleted)
            continue;
        m_ui.logEvent("   Checking for mail from ally " + ally.Ally, fsBold, clBlue);
        if (!FilterMatch(m_ui, pop3.Summary.From, ally.Ally, "FROM field") ||
            !FilterMatch(m_ui, pop3.Summary.Subject, ally.SubjectFilter, "SUBJECT"))
            continue;
        m_ui.logEvent("   Passed summary check for ally " + ally.Ally + ", full download",
                      fsRegular, clRed);
        m_ui.setActivityText("Downloading mail message #" + std::to_string(n));
        m_ui.repaintStatusBar();
        pop3.GetMailMessage(n);
        m_ui.logEvent("    " + std::to_string(pop3.MailMessage.Attachments.size()) +
                          " attachments found",
                      fsRegular, clBlue);
        if (!pop3.MailMessage.Attachments.empty())
            ExtractAllyResults(entry, ally, run);
    }
}

void AllyResults::ExtractAllyResults(const TTRNData& entry, const TAllies& ally, CheckRun& run) {
    const std::vector<std::string> names = run.pop3.MailMessage.Attachments;
    for (const std::string& name : names) {
        m_ui.logEvent("     Checking " + name + " for RST/ZIP match from ALLY", fsRegular, clBlue);
        const std::string path = run.mailFolder + name;
        if (FilterMatch(m_ui, name, ally.File, "ATTACHMENT") && hasExtension(path, ".zip")) {
            m_ui.logEvent("     Found" + name + " as ZIP match from ALLY", fsBold, clRed);
            m_zip.setZipFilename(path);
            if (!archiveHoldsRst(m_zip)) {
                m_ui.logEvent("     Nothing found from ALLY", fsRegular, clGray);
                continue;
            }
            m_zip.Extract();
            storeExtractedFiles(m_ui, m_zip, entry.RST,
                                "     ZIP has relevant RST file from ALLY. Extracting to " +
                                    entry.RST + " directory",
                                clGreen);
        } else if (FilterMatch(m_ui, name, entry.AttachedFilter, "ATTACHMENT") &&
                   hasExtension(path, ".rst")) {
            m_ui.logEvent("     RST Attachment found from ALLY. Extracting to " + entry.RST +
                              " directory",
                          fsBold, clGreen);
            storeInRstFolder(m_ui, path, entry.RST, name);
        } else {
            m_ui.logEvent("      Nothing found from ALLY", fsRegular, clGray);
        }
    }
}
