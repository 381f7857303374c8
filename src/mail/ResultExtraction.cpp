/*
 * Turns the attachments of a downloaded message into files in a game's RST folder. Each name is
 * tested against the game's attachment filter and then sorted by extension; a matching ZIP or RST
 * file is mailed to the allies first and stored second, and its outcome feeds the run's counter
 * and the decision to delete the mail. Messages for the ally path are handed to AllyResults, which
 * works with the same zip component.
 */
#include "ResultExtraction.h"

#include "AllyResults.h"
#include "FilterMatch.h"
#include "SendCommand.h"
#include "gamelist/GameList.h"
#include "platform/Ascii.h"
#include "platform/CommandReport.h"
#include "platform/Version.h"

#include <algorithm>

// m_zip is declared before m_allies, so it is built before AllyResults receives it and destroyed
// after it. Keep that order in the class.
ResultExtraction::ResultExtraction(CommandReport& report, GameList& list, SmtpClient& smtp)
    : m_report(report), m_list(list), m_smtp(smtp), m_zip(report),
      m_allies(std::make_unique<AllyResults>(report, m_zip)) {}

// Defined here because the unique_ptr needs the complete AllyResults type to delete it, and the
// header only declares that class.
ResultExtraction::~ResultExtraction() = default;

FiledResults ResultExtraction::extractResults(CheckRun& run, const MailMessage& message,
                                              const std::function<void()>& deleteMessage) {
    const GameEntry& entry = m_list.entries[size_t(run.slot)];
    FiledResults filed;
    bool anyFailed = false;
    for (const std::string& name : message.attachments) {
        m_report.logLine("     Checking " + name + " for RST/ZIP match", fontRegular, colorGray);
        const std::string path = run.mailFolder + name;
        Outcome outcome = Outcome::NoResult;
        if (filterMatch(m_report, name, entry.attachmentFilter, "ATTACHMENT") &&
            hasExtension(path, ".zip")) {
            outcome = acceptArchive(entry, name, path);
        } else if (filterMatch(m_report, name, entry.attachmentFilter, "ATTACHMENT") &&
                   hasExtension(path, ".rst")) {
            outcome = acceptRstFile(entry, name, path);
        } else {
            m_report.logLine("     Nothing found", fontRegular, colorGray);
        }
        if (outcome == Outcome::Stored) {
            countResult(run);
            ++filed.count;
        }
        // An attachment without a result leaves this flag alone, so a text file beside a stored
        // result does not keep the mail. With two results of which one fails, count is 1 and all
        // stays false, and the mail is kept.
        anyFailed = anyFailed || outcome == Outcome::Failed;
    }
    // The mail goes only once every result it carries is in the RST folder.
    filed.all = filed.count > 0 && !anyFailed;
    if (entry.deleteOnSuccess && filed.all)
        deleteMessage();
    return filed;
}

FiledResults ResultExtraction::checkAllyMail(CheckRun& run, const MessageSummary& summary,
                                             const std::function<MailMessage()>& download) {
    return m_allies->checkAllyMail(m_list.entries[size_t(run.slot)], run, summary, download);
}

ResultExtraction::Outcome ResultExtraction::acceptArchive(const GameEntry& entry,
                                                          const std::string& name,
                                                          const std::string& path) {
    m_report.logLine("     Found" + name + " as ZIP match", fontBold, colorGray);
    m_zip.setArchivePath(path);
    // The contents list is enough for this test, so an archive without an RST entry is neither
    // forwarded nor extracted.
    if (!archiveHoldsRst(m_zip)) {
        m_report.logLine("     Nothing found", fontRegular, colorGray);
        return Outcome::NoResult;
    }
    // The archive itself is forwarded, before anything is extracted.
    forwardToAllies(entry, path);
    m_zip.extract();
    const ArchiveCopy copy = storeExtractedFiles(m_report, m_zip, entry.resultFolder,
                                                 "     ZIP has relevant RST file. Extracting to " +
                                                     entry.resultFolder + " directory",
                                                 colorRed);
    // One failed copy spoils the whole archive, even when the file was not an RST file. An archive
    // that succeeds counts as a single result, however many RST files it held.
    if (copy.rstFilesStored > 0 && !copy.copyFailed)
        return Outcome::Stored;
    // A failed copy has already written its own log line, so this one covers the remaining case:
    // the list named an RST file but none was stored, for example because its entry has a folder
    // part. That is still Failed, which keeps the mail.
    if (!copy.copyFailed)
        m_report.logLine("     No RST file could be extracted from " + name, fontBold, colorRed);
    return Outcome::Failed;
}

ResultExtraction::Outcome ResultExtraction::acceptRstFile(const GameEntry& entry,
                                                          const std::string& name,
                                                          const std::string& path) {
    // Forwarding comes before the copy, so a send failure, which is thrown on, ends the check with
    // this file neither stored nor counted, and the mail not deleted.
    forwardToAllies(entry, path);
    m_report.logLine("     RST Attachment found. Extracting to " + entry.resultFolder +
                         " directory",
                     fontBold, colorRed);
    return storeInRstFolder(m_report, path, entry.resultFolder, name) ? Outcome::Stored
                                                                      : Outcome::Failed;
}

void ResultExtraction::countResult(CheckRun& run) {
    ++run.resultCount;
    m_report.counts("Found " + std::to_string(run.messageCount) + " messages, " +
                    std::to_string(run.resultCount) + " RST files");
}

void ResultExtraction::forwardToAllies(const GameEntry& entry, const std::string& file) {
    // Bounded by both the slot count and the list's real length: 4 slots with 2 allies visits
    // entries 0 and 1, and an empty list visits none.
    const int slots = std::min<int>(entry.allySlots, int(entry.allies.size()));
    for (int a = 0; a < slots; ++a) {
        const Ally& ally = entry.allies[size_t(a)];
        if (ally.deleted)
            continue;
        // The question is put only for allies in the ask mode, once per ally and file; a mode
        // other than these two sends nothing.
        if (ally.forward == forwardAlways) {
            forwardToAlly(entry, ally.address, file);
        } else if (ally.forward == forwardAsk &&
                   m_report.messageBox(MessageKind::Confirmation,
                                       "Forward RST file in game " + entry.game + " to " +
                                           ally.address + "?",
                                       buttonYes | buttonNo) == MessageAnswer::Yes) {
            forwardToAlly(entry, ally.address, file);
        }
    }
}

void ResultExtraction::forwardToAlly(const GameEntry& entry, const std::string& ally,
                                     const std::string& file) {
    m_report.logLine("  Forwarding " + namePart(file) + " to ALLY " + ally, fontBold, colorRed);
    OutgoingMail mail;
    mail.recipient = ally;
    mail.recipientField = "Ally";
    mail.sender = entry.replyTo;
    mail.subject = "Forward RST from Ally in " + entry.game;
    mail.body = {"RST file from ally in " + entry.game,
                 "Delivered automatically via the " + std::string(programCaption)};
    // The full path goes here, while the log line above shows only the name part.
    mail.attachment = file;
    sendOneMail(m_smtp, entry.smtpServer, entry.smtpUser, mail, smtpPassword(m_report, entry));
}
