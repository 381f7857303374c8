#include "CheckCommand.h"

#include "FiledMessages.h"
#include "FilterMatch.h"
#include "MailError.h"
#include "MimeDecoder.h"
#include "Pop3Client.h"
#include "ServerAddress.h"
#include "gamelist/GameList.h"
#include "platform/CommandReport.h"
#include "platform/DirectoryEntries.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <set>
#include <stdexcept>

namespace {

// The user the check logs in as: the one a sign-in field names (";auth="), else the User ID
// field. A field that cannot be read names none; the connection reports its fault.
std::string pop3UserOf(const GameEntry& entry) {
    try {
        const std::string named = parseServerAddress(entry.pop3Server, MailService::Pop3, 110).user;
        return named.empty() ? entry.pop3User.str() : named;
    } catch (const MailError&) {
        return entry.pop3User;
    }
}

// The game as a failure names it: its name, else its turn file.
std::string gameName(const GameEntry& entry) {
    return entry.game.empty() ? entry.turnFile.str() : entry.game.str();
}

bool qualifies(const GameEntry& entry) {
    return !entry.resultFolder.empty() && !entry.pop3Server.empty() && !pop3UserOf(entry).empty();
}

// The header as the To filter reads it: every line, decoded.
std::string decodedHeader(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += decodedHeaderText(line) + "\r\n";
    return text;
}

// The entry's To, Subject and From filters in the order the check tries them, each on
// the part of the summary it reads; test(text, filter, where) decides each.
template <typename Test>
bool passesFilters(const MessageSummary& summary, const std::string& to, const std::string& subject,
                   const std::string& from, const Test& test) {
    return test(decodedHeader(summary.header), to, "TO field") &&
           test(summary.subject, subject, "SUBJECT") && test(summary.from, from, "FROM");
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

CheckCommand::CheckCommand(CommandReport& report, GameList& list, Pop3Client& pop3,
                           CheckResultHandling& results, FiledMessages* filed)
    : m_report(report), m_list(list), m_pop3(pop3), m_results(results), m_filed(filed) {}

QCoro::Task<CheckOutcome> CheckCommand::run() {
    m_report.logStarted();
    m_run.resultCount = 0;
    m_run.unstored.clear();
    m_outcome = {};
    if (m_filed)
        logStateFailure(m_filed->loadFailure());
    co_await m_pop3.disconnect();
    for (std::int32_t slot = 0; slot < m_list.usedSlots; ++slot) {
        const GameEntry* entry = m_list.slot(slot);
        if (entry && entry->live() && qualifies(*entry))
            co_await checkEntry(slot);
    }
    m_report.activity("Check completed");
    m_report.connection("");
    m_report.entriesChanged();
    m_report.logCompleted();
    requireEveryResultStored();
    // A copy: QCoro moves from an lvalue handed to co_return, and outcome() still tells.
    co_return CheckOutcome(m_outcome);
}

QCoro::Task<> CheckCommand::checkEntry(int slot) {
    m_run.slot = slot;
    std::exception_ptr failure;
    try {
        co_await openMailbox(slot);
        co_await readUniqueIds(m_list.entries[slot]);
        if (m_run.messageCount > 0)
            co_await walkMessages(slot);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const GameEntry& entry = m_list.entries[slot];
        m_outcome.failedGame = gameName(entry);
        co_await endSessionAfterFailure();
        std::rethrow_exception(failure);
    }
    co_await m_pop3.disconnect();
    m_report.logLine("scan completed for " + m_list.entries[slot].game, fontBold, colorBlack);
}

QCoro::Task<> CheckCommand::walkMessages(int slot) {
    const WorkingFolder folder;
    m_run.mailFolder = folder.mailFolder();
    // The messages the filters will pick are fetched ahead while the walk lasts.
    const GameEntry& entry = m_list.entries[slot];
    m_pop3.willRetrieve = [to = entry.toFilter, subject = entry.subjectFilter,
                           from = entry.fromFilter](const MessageSummary& summary) {
        return passesFilters(summary, to, subject, from,
                             [](const std::string& text, const std::string& filter, const char*) {
                                 return filterHit(text, filter);
                             });
    };
    m_pop3.willPassOver = [this](int n) { return filedBefore(n); };
    const auto endOfWalk = qScopeGuard([this] {
        m_pop3.willRetrieve = nullptr;
        m_pop3.willPassOver = nullptr;
    });
    for (int n = 1; n <= m_run.messageCount; ++n)
        co_await handleMessage(slot, n);
    clearMailFolder(m_run.mailFolder);
}

// After a failure with the connection still in step with the server, QUIT ends the
// session so the deletions of the mails fully handled take effect; a connection the
// failure dropped has nothing left to end. The first failure is the one reported.
QCoro::Task<> CheckCommand::endSessionAfterFailure() {
    try {
        co_await m_pop3.disconnect();
    } catch (const MailError&) {
    }
}

// A message filed by an earlier check is passed over with one log line. A fault that
// spoils this message only is logged; the message stays on the server (it was not
// deleted) and the walk goes on.
QCoro::Task<> CheckCommand::handleMessage(int slot, int n) {
    m_run.messageNumber = n;
    if (filedBefore(n)) {
        m_report.logLine("  #" + std::to_string(n) +
                             " was filed by an earlier check, not downloaded again",
                         fontRegular, colorGray);
        co_return;
    }
    const size_t unstoredBefore = m_run.unstored.size();
    const auto nameFailedGame = qScopeGuard([&] {
        if (m_run.unstored.size() > unstoredBefore && m_outcome.failedGame.empty())
            m_outcome.failedGame = gameName(m_list.entries[size_t(slot)]);
    });
    try {
        const MessageSummary summary = co_await fetchSummary(n);
        if (passesEntryFilters(slot, summary)) {
            const MailMessage message = co_await downloadMessage(n);
            if (!message.attachments.empty()) {
                const FiledResults filed = co_await m_results.extractResults(
                    m_run, message, [this, n] { return m_pop3.deleteMessage(n); });
                noteFiled(n, filed);
            }
            for (const std::string& name : message.attachments)
                if (fileExists(m_run.mailFolder + name))
                    deleteFile(m_run.mailFolder + name);
        } else if (m_list.entries[slot].allySlots > 0) {
            const FiledResults filed = co_await m_results.checkAllyMail(
                m_run, summary, [this, n] { return m_pop3.fetchMessage(n, m_run.mailFolder); });
            noteFiled(n, filed);
        }
    } catch (const MessageFault& fault) {
        m_report.logLine("  Message #" + std::to_string(n) +
                             " is unreadable, left on the server: " + fault.what(),
                         fontBold, colorRed);
    }
}

QCoro::Task<> CheckCommand::openMailbox(int slot) {
    GameEntry& entry = m_list.entries[slot];
    m_report.logLine("Scanning for " + entry.game, fontBold, colorBlack);
    m_report.activity("Checking " + entry.pop3Server);
    // A typed password serves this connection only; it is never stored in the entry. A
    // field with a sign-in method needs none.
    const bool tokenSignIn =
        parseServerAddress(entry.pop3Server, MailService::Pop3, 110).tokenMechanism.has_value();
    // (The keyring's wait and the settings are named: GCC 12 destroys a braced temporary
    // in a co_await expression twice.)
    std::string password;
    if (!tokenSignIn) {
        const KeyringWait keyringWait{m_pop3.network.stop.get(), {}, entry.game};
        password = co_await openPassword(entry, keyringWait);
        if (password.empty())
            password =
                co_await m_report.askPassword(MailService::Pop3, entry.pop3Server, entry.pop3User);
    }
    m_report.logLine(" Checking mail account " + entry.pop3Server, fontRegular, colorGreen);
    const Pop3Settings settings{entry.pop3Server, entry.pop3User, password, timeout};
    co_await m_pop3.connect(settings);
    m_run.messageCount = m_pop3.messageCount();
    const std::string count = std::to_string(m_run.messageCount);
    m_report.counts("Found " + count + " messages");
    m_report.logLine("  Found " + count + " messages", fontRegular, colorRed);
}

QCoro::Task<MessageSummary> CheckCommand::fetchSummary(int n) {
    m_report.activityBeforeWait("Checking mail message #" + std::to_string(n));
    MessageSummary summary = co_await m_pop3.fetchSummary(n);
    m_report.logLine("  #" + std::to_string(n) + " From " + summary.from + " subject " +
                         summary.subject,
                     fontRegular, colorRed);
    co_return summary;
}

bool CheckCommand::passesEntryFilters(int slot, const MessageSummary& summary) {
    const GameEntry& entry = m_list.entries[slot];
    return passesFilters(
        summary, entry.toFilter, entry.subjectFilter, entry.fromFilter,
        [this](const std::string& text, const std::string& filter, const char* where) {
            return filterMatch(m_report, text, filter, where);
        });
}

QCoro::Task<MailMessage> CheckCommand::downloadMessage(int n) {
    m_report.logLine("   Passed summary check, full download", fontRegular, colorBlue);
    m_report.activityBeforeWait("Downloading mail message #" + std::to_string(n));
    MailMessage message = co_await m_pop3.fetchMessage(n, m_run.mailFolder);
    m_report.logLine("    " + std::to_string(message.attachments.size()) + " attachments found",
                     fontBold, colorMaroon);
    co_return message;
}

// The UIDLs of the mailbox's messages, when the check remembers what it filed and the
// server gives them; the remembered ids of messages no longer on the server are dropped
// (all of them for an empty mailbox).
QCoro::Task<> CheckCommand::readUniqueIds(const GameEntry& entry) {
    m_uniqueIds.clear();
    if (!m_filed)
        co_return;
    const ServerAddress server =
        parseServerAddress(entry.pop3Server, MailService::Pop3, m_pop3.port);
    m_mailbox = FiledMessages::mailboxName(pop3UserOf(entry), server.host, server.port);
    std::set<std::string> present;
    if (m_run.messageCount > 0) {
        std::optional<std::map<int, std::string>> ids = co_await m_pop3.uniqueIds();
        if (!ids)
            co_return;
        m_uniqueIds = std::move(*ids);
        for (const auto& [n, id] : m_uniqueIds)
            present.insert(id);
    }
    logStateFailure(m_filed->keepOnly(m_mailbox, present));
}

bool CheckCommand::filedBefore(int n) const {
    const auto id = m_uniqueIds.find(n);
    return id != m_uniqueIds.end() &&
           m_filed->contains(m_mailbox, m_list.entries[size_t(m_run.slot)].game, id->second);
}

// Counts the results for the outcome, and remembers a message whose results all arrived at
// once, so a failure later in the check cannot make the next one file them again.
void CheckCommand::noteFiled(int n, const FiledResults& filed) {
    const std::string& game = m_list.entries[size_t(m_run.slot)].game;
    m_outcome.filedGames.insert(m_outcome.filedGames.end(), size_t(filed.count), game);
    const auto id = m_uniqueIds.find(n);
    if (filed.all && id != m_uniqueIds.end())
        logStateFailure(m_filed->remember(m_mailbox, game, id->second));
}

// A result that did not reach its RST folder is the user's to see, as a failure of the
// whole check once every mailbox was visited; its mail stays on the server for the next.
void CheckCommand::requireEveryResultStored() const {
    if (m_run.unstored.empty())
        return;
    std::string text;
    for (const std::string& unstored : m_run.unstored)
        text += unstored + "\n";
    throw MailError(text + "The mail stays on the server; the next check tries again.");
}

std::string unstoredText(const std::string& name, const std::string& resultFolder) {
    return "Cannot store the result " + name + " in " + resultFolder;
}

void CheckCommand::logStateFailure(const std::string& failure) {
    if (!failure.empty())
        m_report.logLine("  " + failure + "; results may be filed and forwarded again", fontBold,
                         colorRed);
}

void clearMailFolder(const std::string& path) {
    const std::string folder = path.ends_with('/') ? path : path + "/";
    {
        DirectoryEnumeration entries(folder, anyAttribute);
        DirectoryEntry entry;
        for (int skipped = 0; skipped < 2 && entries.next(entry); ++skipped) {
        }
        while (entries.next(entry))
            deleteFile(folder + entry.name);
    }
    QDir().rmdir(QString::fromStdString(folder));
}
