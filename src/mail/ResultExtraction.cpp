/*
 * Takes a downloaded message from attachment names to stored, forwarded and possibly deleted mail.
 * extractResults turns each name into an Outcome through acceptArchive or acceptRstFile, which
 * leave the copying to the ResultFiles helpers, and those outcomes alone drive the run's counters,
 * its unstored list, the forwards and the deletion. Forwarding waits until the whole attachment
 * list has been worked through, and deletion comes last. Mail that goes the allies' path is passed
 * straight to AllyResults, which works with the same zip component, so that component's current
 * archive is shared state.
 */
#include "ResultExtraction.h"

#include "AllyResults.h"
#include "FilterMatch.h"
#include "MailError.h"
#include "SendCommand.h"
#include "gamelist/GameList.h"
#include "platform/Ascii.h"
#include "platform/CommandReport.h"
#include "platform/Version.h"

#include <algorithm>

// AllyResults is handed m_zip by reference, so m_zip has to stay declared before m_allies in the
// class: it is then built first and destroyed last.
ResultExtraction::ResultExtraction(CommandReport& report, GameList& list, SmtpClient& smtp)
    : m_report(report), m_list(list), m_smtp(smtp), m_zip(report),
      m_allies(std::make_unique<AllyResults>(report, m_zip)) {}

// Defined here because the header only forward-declares AllyResults, and unique_ptr needs the
// complete type to delete it.
ResultExtraction::~ResultExtraction() = default;

QCoro::Task<FiledResults>
ResultExtraction::extractResults(CheckRun& run, const MailMessage& message,
                                 std::function<QCoro::Task<>()> deleteMessage) {
    const GameEntry& entry = m_list.entries[size_t(run.slot)];
    FiledResults filed;
    bool anyUnstored = false;
    std::vector<std::string> stored; // the attachments to forward
    for (const std::string& name : message.attachments) {
        m_report.logLine("     Checking " + name + " for RST/ZIP match", fontRegular, colorGray);
        // The two are joined without a separator, so mailFolder has to end with one.
        const std::string path = run.mailFolder + name;
        Outcome outcome = Outcome::NoResult;
        // Name filter and extension must both fit. The extension is compared without case, so
        // TURN.ZIP takes the archive path too.
        if (filterMatch(m_report, name, entry.attachmentFilter, "ATTACHMENT") &&
            hasExtension(path, ".zip")) {
            outcome = co_await acceptArchive(entry, name, path);
        } else if (filterMatch(m_report, name, entry.attachmentFilter, "ATTACHMENT") &&
                   hasExtension(path, ".rst")) {
            outcome = co_await acceptRstFile(entry, name, path);
        } else {
            m_report.logLine("     Nothing found", fontRegular, colorGray);
        }
        // Counting goes by attachment, not by file: a ZIP from which three RST files were stored
        // adds one to the counts and one path to forward.
        if (outcome == Outcome::Stored) {
            countResult(run);
            ++filed.count;
            stored.push_back(path);
        }
        if (outcome == Outcome::Unstored) {
            run.unstored.push_back(unstoredText(name, entry.resultFolder));
            anyUnstored = true;
        }
    }
    // Forwarded once every result that can be stored is: a mail kept because one could not
    // be stored forwards them all at the check that stores it.
    if (!anyUnstored)
        for (const std::string& path : stored)
            co_await forwardToAllies(entry, path);
    // The mail is filed (and goes) once every result it carries is in the RST folder; an
    // attachment that holds no result does not keep it.
    filed.all = filed.count > 0 && !anyUnstored;
    // With one attachment stored and one holding no result, count is 1 and all is true, so the
    // mail may go. With one stored and one unstored, count is still 1 but all is false and the
    // mail stays. A stop thrown during the forwards leaves the method before this point, so the
    // mail is not deleted then either.
    if (entry.deleteOnSuccess && filed.all)
        co_await deleteMessage();
    co_return filed;
}

QCoro::Task<FiledResults>
ResultExtraction::checkAllyMail(CheckRun& run, const MessageSummary& summary,
                                std::function<QCoro::Task<MailMessage>()> download) {
    // The download is passed on without being run, which leaves it to AllyResults whether the
    // message is fetched.
    co_return co_await m_allies->checkAllyMail(m_list.entries[size_t(run.slot)], run, summary,
                                               std::move(download));
}

QCoro::Task<ResultExtraction::Outcome> ResultExtraction::acceptArchive(const GameEntry& entry,
                                                                       const std::string& name,
                                                                       const std::string& path) {
    m_report.logLine("     Found" + name + " as ZIP match", fontBold, colorGray);
    co_await m_zip.setArchivePath(path);
    // Decided from the entry names alone, before anything is unpacked.
    if (!archiveHoldsRst(m_zip)) {
        m_report.logLine("     Nothing found", fontRegular, colorGray);
        co_return Outcome::NoResult;
    }
    const bool extracted = co_await m_zip.extract();
    // Runs even when extract() reported a failure, so the files that did come out still reach the
    // folder and the extraction folder is dropped. Other files in the archive are copied along
    // with the RST files, but only the latter are counted.
    const ArchiveCopy copy = storeExtractedFiles(m_report, m_zip, entry.resultFolder,
                                                 "     ZIP has relevant RST file. Extracting to " +
                                                     entry.resultFolder + " directory",
                                                 colorRed);
    // An extraction this machine could not write (a full temporary folder) may hold a result
    // that is not stored yet: the mail stays for the next check.
    if (copy.copyFailed || !extracted)
        co_return Outcome::Unstored;
    // Failed copies were dealt with first: if one of two RST files arrived and the other failed,
    // the count is 1 but the outcome is already Unstored.
    if (copy.rstFilesStored > 0)
        co_return Outcome::Stored; // the archive itself is what is forwarded
    // Its RST entries are stored under folders, hidden, or could not be extracted (the zip
    // component has shown why): the archive holds no result the check can file.
    m_report.logLine("     No RST file could be extracted from " + name, fontBold, colorRed);
    co_return Outcome::NoResult;
}

QCoro::Task<ResultExtraction::Outcome> ResultExtraction::acceptRstFile(const GameEntry& entry,
                                                                       const std::string& name,
                                                                       const std::string& path) {
    m_report.logLine("     RST Attachment found. Extracting to " + entry.resultFolder +
                         " directory",
                     fontBold, colorRed);
    // A failed copy has been logged by storeInRstFolder, so only the outcome is left to report.
    co_return storeInRstFolder(m_report, path, entry.resultFolder, name) ? Outcome::Stored
                                                                         : Outcome::Unstored;
}

// Called once per stored attachment, so the displayed totals move while the message is still being
// worked through.
void ResultExtraction::countResult(CheckRun& run) {
    ++run.resultCount;
    m_report.counts("Found " + std::to_string(run.messageCount) + " messages, " +
                    std::to_string(run.resultCount) + " RST files");
}

// The path is taken by value so that the coroutine holds its own copy while it waits for answers
// and for the server.
QCoro::Task<> ResultExtraction::forwardToAllies(const GameEntry& entry, std::string file) {
    // The smaller number wins: 3 slots with 5 allies visits the first three, 10 slots with 2
    // allies visits both, and 0 slots visits none.
    const int slots = std::min<int>(entry.allySlots, int(entry.allies.size()));
    for (int a = 0; a < slots; ++a) {
        const Ally& ally = entry.allies[size_t(a)];
        if (ally.deleted)
            continue;
        bool forward = ally.forward == forwardAlways;
        if (ally.forward == forwardAsk) {
            // Asked for each file and ally, so two files and two asking allies make four
            // questions. An answer other than Yes means no.
            const MessageAnswer answer = co_await m_report.messageBox(
                MessageKind::Confirmation,
                "Forward RST file in game " + entry.game + " to " + ally.address + "?",
                buttonYes | buttonNo);
            forward = answer == MessageAnswer::Yes;
        }
        if (forward)
            co_await forwardToAlly(entry, ally.address, file);
    }
}

QCoro::Task<> ResultExtraction::forwardToAlly(const GameEntry& entry, std::string ally,
                                              std::string file) {
    m_report.logLine("  Forwarding " + namePart(file) + " to ALLY " + ally, fontBold, colorRed);
    OutgoingMail mail;
    mail.recipient = ally;
    // Names the field in the error text when the address turns out to be unusable.
    mail.recipientField = "Ally";
    mail.sender = entry.replyTo;
    mail.subject = "Forward RST from Ally in " + entry.game;
    mail.body = {"RST file from ally in " + entry.game,
                 "Delivered automatically via the " + std::string(programCaption)};
    mail.attachment = file;
    const std::string password = co_await smtpPassword(m_report, entry);
    std::string refusal;
    try {
        co_await sendOneMail(m_smtp, entry.smtpServer, entry.smtpUser, std::move(mail), password);
    } catch (const MailStopped&) {
        // A stop has to end the work instead of being logged as a refusal, so it is caught ahead
        // of MailError and passed on.
        throw;
    } catch (const MailError& e) {
        refusal = e.what();
    }
    if (!refusal.empty())
        m_report.logLine("  Cannot forward " + namePart(file) + " to ALLY " + ally + ": " + refusal,
                         fontBold, colorRed);
}
