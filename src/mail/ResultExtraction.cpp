#include "ResultExtraction.h"

#include "AllyResults.h"
#include "FilterMatch.h"
#include "SendCommand.h"
#include "TNMPOP3.h"
#include "TZipMaster.h"
#include "gamelist/GameList.h"
#include "gamelist/ListFile.h"
#include "gamelist/PasswordProtector.h"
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

namespace {

// True when a file of this name in the folder would be one the program keeps for itself:
// the list file, its backups and damaged copy, the event log or the instance lock in the
// data folder, or the password key. Letter case is ignored, as a file system may ignore it.
bool replacesProgramFile(const std::string& folder, const std::string& name) {
    const std::string listFile = listFilePath();
    if (sameFile(folder, folderPart(listFile))) {
        const std::string lower = asciiLower(name);
        if (asciiEqualNoCase(name, namePart(listFile)) ||
            asciiEqualNoCase(name, namePart(damagedCopyPath(listFile))) ||
            asciiEqualNoCase(name, "log.rtf") || asciiEqualNoCase(name, instanceLockName) ||
            (lower.starts_with("corvane_v") && lower.ends_with(".bak")))
            return true;
    }
    const std::string keyFile = PasswordProtector::defaultKeyFile();
    return !keyFile.empty() && sameFile(folder, folderPart(keyFile)) &&
           asciiEqualNoCase(name, namePart(keyFile));
}

// Why an archive entry is not copied into the folder, or nullptr when it may be.
const char* reasonToPassOver(const std::string& folder, const std::string& name) {
    if (name.starts_with('.'))
        return "names beginning with \".\" are not extracted";
    if (replacesProgramFile(folder, name))
        return "it would replace a file of Corvane's own";
    return nullptr;
}

} // namespace

bool storeInRstFolder(CommandUi& ui, const std::string& source, const std::string& rstFolder,
                      const std::string& name) {
    if (copyFileReplacing(source, pathInFolder(rstFolder, name), CopiedMode::Ordinary))
        return true;
    ui.logEvent("     Cannot copy " + name + " to " + rstFolder + " directory", fsBold, clRed);
    return false;
}

ArchiveCopy storeExtractedFiles(CommandUi& ui, TZipMaster& zip, const std::string& rstFolder,
                                const std::string& line, TColor color) {
    ArchiveCopy result;
    const std::vector<ZipDirEntry>& contents = zip.ZipContents();
    const size_t handled = std::min(contents.size(), TZipMaster::MaxEntries);
    for (size_t i = 0; i < handled; ++i) {
        const std::string& name = contents[i].FileName;
        // Empty for a name with a folder part; gone once a name stored twice was copied.
        const std::string extracted = zip.ExtractedPath(name);
        if (!fileExists(extracted))
            continue;
        if (const char* reason = reasonToPassOver(rstFolder, name)) {
            ui.logEvent("     Passed over " + name + ": " + reason, fsBold, clRed);
        } else {
            ui.logEvent(line, fsBold, color);
            if (!storeInRstFolder(ui, extracted, rstFolder, name))
                result.copyFailed = true;
            else if (hasExtension(name, ".rst"))
                ++result.rstFilesStored;
        }
        deleteFile(extracted);
    }
    if (contents.size() > handled)
        ui.logEvent("     Passed over the entries of " + namePart(zip.ZipFilename()) +
                        " after the first " + std::to_string(handled),
                    fsBold, clRed);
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
    bool anyStored = false;
    bool anyFailed = false;
    for (const std::string& name : names) {
        m_ui.logEvent("     Checking " + name + " for RST/ZIP match", fsRegular, clGray);
        const std::string path = run.mailFolder + name;
        Outcome outcome = Outcome::NoResult;
        if (FilterMatch(m_ui, name, entry.AttachedFilter, "ATTACHMENT") &&
            hasExtension(path, ".zip")) {
            outcome = acceptArchive(entry, name, path);
        } else if (FilterMatch(m_ui, name, entry.AttachedFilter, "ATTACHMENT") &&
                   hasExtension(path, ".rst")) {
            outcome = acceptRstFile(entry, name, path);
        } else {
            m_ui.logEvent("     Nothing found", fsRegular, clGray);
        }
        if (outcome == Outcome::Stored)
            countResult(run);
        anyStored = anyStored || outcome == Outcome::Stored;
        anyFailed = anyFailed || outcome == Outcome::Failed;
    }
    // The mail goes only once every result it carries is in the RST folder.
    if (entry.DeleteOnSuccess && anyStored && !anyFailed)
        run.pop3.DeleteMailMessage(run.messageNumber);
}

void ResultExtraction::CheckAllyMail(CheckRun& run) {
    m_allies->CheckAllyMail(m_list.TRNData[size_t(run.slot)], run);
}

ResultExtraction::Outcome ResultExtraction::acceptArchive(const TTRNData& entry,
                                                          const std::string& name,
                                                          const std::string& path) {
    m_ui.logEvent("     Found" + name + " as ZIP match", fsBold, clGray);
    m_zip.setZipFilename(path);
    if (!archiveHoldsRst(m_zip)) {
        m_ui.logEvent("     Nothing found", fsRegular, clGray);
        return Outcome::NoResult;
    }
    // The archive itself is forwarded, before anything is extracted.
    ForwardToAllies(entry, path);
    m_zip.Extract();
    const ArchiveCopy copy = storeExtractedFiles(
        m_ui, m_zip, entry.RST,
        "     ZIP has relevant RST file. Extracting to " + entry.RST + " directory", clRed);
    if (copy.rstFilesStored > 0 && !copy.copyFailed)
        return Outcome::Stored;
    if (!copy.copyFailed)
        m_ui.logEvent("     No RST file could be extracted from " + name, fsBold, clRed);
    return Outcome::Failed;
}

ResultExtraction::Outcome ResultExtraction::acceptRstFile(const TTRNData& entry,
                                                          const std::string& name,
                                                          const std::string& path) {
    ForwardToAllies(entry, path);
    m_ui.logEvent("     RST Attachment found. Extracting to " + entry.RST + " directory", fsBold,
                  clRed);
    return storeInRstFolder(m_ui, path, entry.RST, name) ? Outcome::Stored : Outcome::Failed;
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
