#include "CheckCommand.h"

#include "FilterMatch.h"
#include "MailError.h"
#include "TNMPOP3.h"
#include "gamelist/GameList.h"
#include "platform/CommandUi.h"
#include "platform/DirectoryEntries.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

bool qualifies(const TTRNData& entry) {
    return !entry.RST.empty() && !entry.POP3ID.empty() && !entry.POP3.empty();
}

std::string joinedHeader(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The entry's To, Subject and From filters in the order the check tries them, each on
// the part of the summary it reads; test(text, filter, where) decides each.
template <typename Test>
bool passesFilters(const TSummary& summary, const std::string& to, const std::string& subject,
                   const std::string& from, const Test& test) {
    return test(joinedHeader(summary.Header), to, "TO field") &&
           test(summary.Subject, subject, "SUBJECT") && test(summary.From, from, "FROM");
}

// A private folder (mode 0700) for one mailbox, with its Mail folder inside; removed
// with everything in it when the mailbox is done or the check fails.
class WorkingFolder {
public:
    WorkingFolder() : m_dir(QDir::tempPath() + QStringLiteral("/corvane-check-XXXXXX")) {
        if (!m_dir.isValid())
            throw std::runtime_error("Cannot create a working folder in " +
                                     QDir::tempPath().toStdString());
        QDir().mkdir(QString::fromStdString(mailFolder()));
    }
    std::string mailFolder() const { return m_dir.path().toStdString() + "/Mail/"; }

private:
    QTemporaryDir m_dir;
};

} // namespace

CheckCommand::CheckCommand(CommandUi& ui, TGameList& list, TNMPOP3& pop3,
                           CheckResultHandling& results)
    : m_ui(ui), m_list(list), m_pop3(pop3), m_results(results), m_run(pop3) {}

void CheckCommand::buCheckClick() {
    m_ui.showEmptyLog();
    m_run.resultCount = 0;
    m_pop3.Disconnect();
    for (std::int32_t slot = 0; slot < m_list.TRNSlots; ++slot) {
        const TTRNData* entry = m_list.slot(slot);
        if (entry && entry->live() && qualifies(*entry))
            checkEntry(slot);
    }
    m_ui.setActivityText("Check completed");
    m_ui.setConnectionText("");
    m_ui.repaintList();
    m_ui.saveLog();
}

void CheckCommand::checkEntry(int slot) {
    m_run.slot = slot;
    try {
        OpenMailbox(slot);
        if (m_run.messageCount > 0)
            walkMessages(slot);
    } catch (...) {
        endSessionAfterFailure();
        throw;
    }
    m_pop3.Disconnect();
    m_ui.logEvent("scan completed for " + m_list.TRNData[slot].Game, fsBold, clBlack);
}

void CheckCommand::walkMessages(int slot) {
    const WorkingFolder folder;
    m_run.mailFolder = folder.mailFolder();
    m_pop3.AttachFilePath = m_run.mailFolder;
    // The messages the filters will pick are fetched ahead while the walk lasts.
    const TTRNData& entry = m_list.TRNData[slot];
    m_pop3.WillRetrieve = [to = entry.ToFilter, subject = entry.SubjectFilter,
                           from = entry.FROMFilter](const TSummary& summary) {
        return passesFilters(summary, to, subject, from,
                             [](const std::string& text, const std::string& filter, const char*) {
                                 return FilterHit(text, filter);
                             });
    };
    const auto endOfWalk = qScopeGuard([this] { m_pop3.WillRetrieve = nullptr; });
    for (int n = 1; n <= m_run.messageCount; ++n)
        handleMessage(slot, n);
    ClearMailFolder(m_run.mailFolder);
}

// After a failure with the connection still in step with the server, QUIT ends the
// session so the deletions of the mails fully handled take effect; a connection the
// failure dropped has nothing left to end. The first failure is the one reported.
void CheckCommand::endSessionAfterFailure() {
    try {
        m_pop3.Disconnect();
    } catch (const MailError&) {
    }
}

// A fault that spoils this message only is logged; the message stays on the server (it
// was not deleted) and the walk goes on.
void CheckCommand::handleMessage(int slot, int n) {
    m_run.messageNumber = n;
    try {
        if (CheckSummary(slot, n)) {
            DownloadMessage(n);
            if (!m_pop3.MailMessage.Attachments.empty())
                m_results.ExtractResults(m_run);
            for (const std::string& name : m_pop3.MailMessage.Attachments)
                if (fileExists(m_run.mailFolder + name))
                    deleteFile(m_run.mailFolder + name);
        } else if (m_list.TRNData[slot].AllySlots > 0) {
            m_results.CheckAllyMail(m_run);
        }
    } catch (const MessageFault& fault) {
        m_ui.logEvent("  Message #" + std::to_string(n) +
                          " is unreadable, left on the server: " + fault.what(),
                      fsBold, clRed);
    }
}

void CheckCommand::OpenMailbox(int slot) {
    TTRNData& entry = m_list.TRNData[slot];
    m_ui.logEvent("Scanning for " + entry.Game, fsBold, clBlack);
    m_ui.setActivityText("Checking " + entry.POP3);
    m_pop3.DeleteOnRead = false;
    m_pop3.Host = entry.POP3;
    m_pop3.UserID = entry.POP3ID;
    // A typed password serves this connection only; it is never stored in the entry.
    m_pop3.Password =
        openPassword(entry).empty() ? m_ui.askPassword(entry.POP3, entry.POP3ID) : entry.Psswrd;
    m_pop3.TimeOut = TimeOut;
    m_ui.logEvent(" Checking mail account " + entry.POP3, fsRegular, clGreen);
    m_pop3.Connect();
    m_run.messageCount = m_pop3.MailCount;
    const std::string count = std::to_string(m_run.messageCount);
    m_ui.setCountText("Found " + count + " messages");
    m_ui.logEvent("  Found " + count + " messages", fsRegular, clRed);
}

bool CheckCommand::CheckSummary(int slot, int n) {
    m_ui.setActivityText("Checking mail message #" + std::to_string(n));
    m_ui.repaintStatusBar();
    m_pop3.GetSummary(n);
    const TSummary& summary = m_pop3.Summary;
    m_ui.logEvent("  #" + std::to_string(n) + " From " + summary.From + " subject " +
                      summary.Subject,
                  fsRegular, clRed);
    const TTRNData& entry = m_list.TRNData[slot];
    return passesFilters(
        summary, entry.ToFilter, entry.SubjectFilter, entry.FROMFilter,
        [this](const std::string& text, const std::string& filter, const char* where) {
            return FilterMatch(m_ui, text, filter, where);
        });
}

void CheckCommand::DownloadMessage(int n) {
    m_ui.logEvent("   Passed summary check, full download", fsRegular, clBlue);
    m_ui.setActivityText("Downloading mail message #" + std::to_string(n));
    m_ui.repaintStatusBar();
    m_pop3.GetMailMessage(n);
    m_ui.logEvent("    " + std::to_string(m_pop3.MailMessage.Attachments.size()) +
                      " attachments found",
                  fsBold, clMaroon);
}

void ClearMailFolder(const std::string& path) {
    const std::string folder = path.ends_with('/') ? path : path + "/";
    {
        DirectoryEnumeration entries(folder, faAnyFile);
        TSearchRec entry;
        for (int skipped = 0; skipped < 2 && entries.next(entry); ++skipped) {
        }
        while (entries.next(entry))
            deleteFile(folder + entry.Name);
    }
    QDir().rmdir(QString::fromStdString(folder));
}
