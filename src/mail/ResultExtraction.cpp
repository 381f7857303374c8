#include "ResultExtraction.h"

#include "AllyResults.h"
#include "FilterMatch.h"
#include "SendCommand.h"
#include "TNMPOP3.h"
#include "TZipMaster.h"
#include "gamelist/GameList.h"
#include "platform/Ascii.h"
#include "platform/CommandUi.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <vector>

bool hasExtension(std::string_view name, std::string_view ext) {
    return asciiEqualNoCase(extensionOf(name), ext);
}

bool archiveHoldsRst(const TZipMaster& zip) {
    for (const ZipDirEntry& stored : zip.ZipContents())
        if (hasExtension(stored.FileName, ".rst"))
            return true;
    return false;
}

bool storeInRstFolder(CommandUi& ui, const std::string& source, const std::string& rstFolder,
                      const std::string& name) {
    if (copyFileReplacing(source, rstFolder + name))
        return true;
    ui.logEvent("     Cannot copy " + name + " to " + rstFolder + " directory", fsBold, clRed);
    return false;
}

ArchiveCopy storeExtractedFiles(CommandUi& ui, TZipMaster& zip, const std::string& rstFolder,
                                const std::string& line, TColor color) {
    ArchiveCopy result;
    for (const ZipDirEntry& stored : zip.ZipContents()) {
        // Empty for a name with a folder part; gone once a name stored twice was copied.
        const std::string extracted = zip.ExtractedPath(stored.FileName);
        if (!fileExists(extracted))
            continue;
        ui.logEvent(line, fsBold, color);
        if (!storeInRstFolder(ui, extracted, rstFolder, stored.FileName))
            result.copyFailed = true;
        else if (hasExtension(stored.FileName, ".rst"))
            ++result.rstFilesStored;
        deleteFile(extracted);
    }
    zip.dropExtractedFiles();
    return result;
}

ResultExtraction::ResultExtraction(CommandUi& ui, TGameList& list, TNMSMTP& smtp)
    : m_ui(ui), m_list(list), m_smtp(smtp), m_zip(ui),
      m_allies(std::make_unique<AllyResults>(ui, m_zip)) {}

ResultExtraction::~ResultExtraction() = default;

void ResultExtraction::ExtractResults(CheckRun& run) {
    const TTRNData& entry = m_list.TRNData[size_t(run.slot)];
    const std::vector<std::string> names = run.pop3.MailMessage.Attachments;
    bool deleted = false;
    for (const std::string& name : names) {
        m_ui.logEvent("     Checking " + name + " for RST/ZIP match", fsRegular, clGray);
        const std::string path = run.mailFolder + name;
        bool stored = false;
        if (FilterMatch(m_ui, name, entry.AttachedFilter, "ATTACHMENT") &&
            hasExtension(path, ".zip")) {
            stored = acceptArchive(entry, name, path);
        } else if (FilterMatch(m_ui, name, entry.AttachedFilter, "ATTACHMENT") &&
                   hasExtension(path, ".rst")) {
            stored = acceptRstFile(entry, name, path);
        } else {
            m_ui.logEvent("     Nothing found", fsRegular, clGray);
        }
        if (!stored)
            continue;
        countResult(run);
        if (entry.DeleteOnSuccess && !deleted) {
            run.pop3.DeleteMailMessage(run.messageNumber);
            deleted = true;
        }
    }
}

void ResultExtraction::CheckAllyMail(CheckRun& run) {
    m_allies->CheckAllyMail(m_list.TRNData[size_t(run.slot)], run);
}

bool ResultExtraction::acceptArchive(const TTRNData& entry, const std::string& name,
                                     const std::string& path) {
    m_ui.logEvent("     Found" + name + " as ZIP match", fsBold, clGray);
    m_zip.setZipFilename(path);
    if (!archiveHoldsRst(m_zip)) {
        m_ui.logEvent("     Nothing found", fsRegular, clGray);
        return false;
    }
    // The archive itself is forwarded, before anything is extracted.
    ForwardToAllies(entry, path);
    m_zip.Extract();
    const ArchiveCopy copy = storeExtractedFiles(
        m_ui, m_zip, entry.RST,
        "     ZIP has relevant RST file. Extracting to " + entry.RST + " directory", clRed);
    if (copy.rstFilesStored > 0 && !copy.copyFailed)
        return true;
    if (!copy.copyFailed)
        m_ui.logEvent("     No RST file could be extracted from " + name, fsBold, clRed);
    return false;
}

bool ResultExtraction::acceptRstFile(const TTRNData& entry, const std::string& name,
                                     const std::string& path) {
    ForwardToAllies(entry, path);
    m_ui.logEvent("     RST Attachment found. Extracting to " + entry.RST + " directory", fsBold,
                  clRed);
    return storeInRstFolder(m_ui, path, entry.RST, name);
}

void ResultExtraction::countResult(CheckRun& run) {
    ++run.resultCount;
    m_ui.setCountText("Found " + std::to_string(run.messageCount) + " messages, " +
                      std::to_string(run.resultCount) + " RST files");
}

void ResultExtraction::ForwardToAllies(const TTRNData& entry, const std::string& file) {
    const int slots = std::min<int>(entry.AllySlots, int(entry.Allies.size()));
    for (int a = 0; a < slots; ++a) {
        const TAllies& ally = entry.Allies[size_t(a)];
        if (ally.Deleted)
            continue;
        if (ally.Forward == fwAlways) {
            ForwardToAlly(entry, ally.Ally, file);
        } else if (ally.Forward == fwAsk &&
                   m_ui.messageBox(TMsgDlgType::Confirmation,
                                   "Forward RST file in game " + entry.Game + " to " + ally.Ally +
                                       "?",
                                   mbYes | mbNo) == TModalResult::Yes) {
            ForwardToAlly(entry, ally.Ally, file);
        }
    }
}

void ResultExtraction::ForwardToAlly(const TTRNData& entry, const std::string& ally,
                                     const std::string& file) {
    m_ui.logEvent("  Forwarding " + namePart(file) + " to ALLY " + ally, fsBold, clRed);
    OutgoingMail mail;
    mail.recipient = ally;
    mail.recipientField = "Ally";
    mail.sender = entry.Replyto;
    mail.subject = "Forward RST from Ally in " + entry.Game;
    mail.body = {"RST file from ally in " + entry.Game,
                 "Delivered automatically via the " + m_ui.caption()};
    mail.attachment = file;
    sendOneMail(m_smtp, entry.SMTP, entry.SMTPID, mail, smtpPassword(m_ui, entry));
}
