#include "ResultExtraction.h"

#include "AllyResults.h"
#include "FilterMatch.h"
#include "Pop3Client.h"
#include "SendCommand.h"
#include "ZipArchive.h"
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

bool archiveHoldsRst(const ZipArchive& zip) {
    for (const ZipEntry& stored : zip.contents())
        if (hasExtension(stored.fileName, ".rst"))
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
    ui.logEvent("     Cannot copy " + name + " to " + rstFolder + " directory", fontBold, colorRed);
    return false;
}

ArchiveCopy storeExtractedFiles(CommandUi& ui, ZipArchive& zip, const std::string& rstFolder,
                                const std::string& line, Color color) {
    ArchiveCopy result;
    const std::vector<ZipEntry>& contents = zip.contents();
    const size_t handled = std::min(contents.size(), ZipArchive::maxEntries);
    for (size_t i = 0; i < handled; ++i) {
        const std::string& name = contents[i].fileName;
        // Empty for a name with a folder part; gone once a name stored twice was copied.
        const std::string extracted = zip.extractedPath(name);
        if (!fileExists(extracted))
            continue;
        if (const char* reason = reasonToPassOver(rstFolder, name)) {
            ui.logEvent("     Passed over " + name + ": " + reason, fontBold, colorRed);
        } else {
            ui.logEvent(line, fontBold, color);
            if (!storeInRstFolder(ui, extracted, rstFolder, name))
                result.copyFailed = true;
            else if (hasExtension(name, ".rst"))
                ++result.rstFilesStored;
        }
        deleteFile(extracted);
    }
    if (contents.size() > handled)
        ui.logEvent("     Passed over the entries of " + namePart(zip.archivePath()) +
                        " after the first " + std::to_string(handled),
                    fontBold, colorRed);
    zip.dropExtractedFiles();
    return result;
}

ResultExtraction::ResultExtraction(CommandUi& ui, GameList& list, SmtpClient& smtp)
    : m_ui(ui), m_list(list), m_smtp(smtp), m_zip(ui),
      m_allies(std::make_unique<AllyResults>(ui, m_zip)) {}

ResultExtraction::~ResultExtraction() = default;

void ResultExtraction::extractResults(CheckRun& run) {
    const GameEntry& entry = m_list.entries[size_t(run.slot)];
    const std::vector<std::string> names = run.pop3.message.attachments;
    bool anyStored = false;
    bool anyFailed = false;
    for (const std::string& name : names) {
        m_ui.logEvent("     Checking " + name + " for RST/ZIP match", fontRegular, colorGray);
        const std::string path = run.mailFolder + name;
        Outcome outcome = Outcome::NoResult;
        if (filterMatch(m_ui, name, entry.attachmentFilter, "ATTACHMENT") &&
            hasExtension(path, ".zip")) {
            outcome = acceptArchive(entry, name, path);
        } else if (filterMatch(m_ui, name, entry.attachmentFilter, "ATTACHMENT") &&
                   hasExtension(path, ".rst")) {
            outcome = acceptRstFile(entry, name, path);
        } else {
            m_ui.logEvent("     Nothing found", fontRegular, colorGray);
        }
        if (outcome == Outcome::Stored)
            countResult(run);
        anyStored = anyStored || outcome == Outcome::Stored;
        anyFailed = anyFailed || outcome == Outcome::Failed;
    }
    // The mail goes only once every result it carries is in the RST folder.
    if (entry.deleteOnSuccess && anyStored && !anyFailed)
        run.pop3.deleteMessage(run.messageNumber);
}

void ResultExtraction::checkAllyMail(CheckRun& run) {
    m_allies->checkAllyMail(m_list.entries[size_t(run.slot)], run);
}

ResultExtraction::Outcome ResultExtraction::acceptArchive(const GameEntry& entry,
                                                          const std::string& name,
                                                          const std::string& path) {
    m_ui.logEvent("     Found" + name + " as ZIP match", fontBold, colorGray);
    m_zip.setArchivePath(path);
    if (!archiveHoldsRst(m_zip)) {
        m_ui.logEvent("     Nothing found", fontRegular, colorGray);
        return Outcome::NoResult;
    }
    // The archive itself is forwarded, before anything is extracted.
    forwardToAllies(entry, path);
    m_zip.extract();
    const ArchiveCopy copy = storeExtractedFiles(m_ui, m_zip, entry.resultFolder,
                                                 "     ZIP has relevant RST file. Extracting to " +
                                                     entry.resultFolder + " directory",
                                                 colorRed);
    if (copy.rstFilesStored > 0 && !copy.copyFailed)
        return Outcome::Stored;
    if (!copy.copyFailed)
        m_ui.logEvent("     No RST file could be extracted from " + name, fontBold, colorRed);
    return Outcome::Failed;
}

ResultExtraction::Outcome ResultExtraction::acceptRstFile(const GameEntry& entry,
                                                          const std::string& name,
                                                          const std::string& path) {
    forwardToAllies(entry, path);
    m_ui.logEvent("     RST Attachment found. Extracting to " + entry.resultFolder + " directory",
                  fontBold, colorRed);
    return storeInRstFolder(m_ui, path, entry.resultFolder, name) ? Outcome::Stored
                                                                  : Outcome::Failed;
}

void ResultExtraction::countResult(CheckRun& run) {
    ++run.resultCount;
    m_ui.setCountText("Found " + std::to_string(run.messageCount) + " messages, " +
                      std::to_string(run.resultCount) + " RST files");
}

void ResultExtraction::forwardToAllies(const GameEntry& entry, const std::string& file) {
    const int slots = std::min<int>(entry.allySlots, int(entry.allies.size()));
    for (int a = 0; a < slots; ++a) {
        const Ally& ally = entry.allies[size_t(a)];
        if (ally.deleted)
            continue;
        if (ally.forward == forwardAlways) {
            forwardToAlly(entry, ally.address, file);
        } else if (ally.forward == forwardAsk &&
                   m_ui.messageBox(MessageKind::Confirmation,
                                   "Forward RST file in game " + entry.game + " to " +
                                       ally.address + "?",
                                   buttonYes | buttonNo) == MessageAnswer::Yes) {
            forwardToAlly(entry, ally.address, file);
        }
    }
}

void ResultExtraction::forwardToAlly(const GameEntry& entry, const std::string& ally,
                                     const std::string& file) {
    m_ui.logEvent("  Forwarding " + namePart(file) + " to ALLY " + ally, fontBold, colorRed);
    OutgoingMail mail;
    mail.recipient = ally;
    mail.recipientField = "Ally";
    mail.sender = entry.replyTo;
    mail.subject = "Forward RST from Ally in " + entry.game;
    mail.body = {"RST file from ally in " + entry.game,
                 "Delivered automatically via the " + m_ui.caption()};
    mail.attachment = file;
    sendOneMail(m_smtp, entry.smtpServer, entry.smtpUser, mail, smtpPassword(m_ui, entry));
}
