#include "CheckCommand.h"

#include "ConnectionLimits.h"
#include "FiledMessages.h"
#include "FilterMatch.h"
#include "ImapClient.h"
#include "MailError.h"
#include "MimeDecoder.h"
#include "Pop3Client.h"
#include "ServerAddress.h"
#include "gamelist/GameList.h"
#include "platform/Ascii.h"
#include "platform/CommandReport.h"
#include "platform/DirectoryEntries.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

namespace {

// The user the check logs in as: the one a sign-in field names (";auth="), else the User ID
// field. A field that cannot be read names none; the connection reports its fault.
std::string pop3UserOf(const GameEntry& entry) {
    try {
        const std::string named = parseServerAddress(entry.pop3Server, MailService::Pop3, 110).user;
        return named.empty() ? entry.pop3User : named;
    } catch (const MailError&) {
        return entry.pop3User;
    }
}

// The game as a failure names it: its name, else its turn file.
std::string gameName(const GameEntry& entry) {
    return entry.game.empty() ? entry.turnFile : entry.game;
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
    WorkingFolder() : m_dir(QFile::decodeName(temporaryTemplate("check").c_str())) {
        if (!m_dir.isValid())
            throw std::runtime_error("Cannot create a working folder in " +
                                     QDir::tempPath().toStdString());
        QDir().mkdir(QString::fromStdString(mailFolder()));
    }
    std::string mailFolder() const { return m_dir.path().toStdString() + "/Mail/"; }

private:
    QTemporaryDir m_dir;
};

void logStateFailure(CommandReport& report, const std::string& failure) {
    if (!failure.empty())
        report.logLine("  " + failure + "; results may be filed and forwarded again", fontBold,
                       colorRed);
}

} // namespace

// The entries that read one mailbox, in list order.
struct CheckCommand::Mailbox {
    MailboxKey key;
    std::vector<int> slots;
};

// What the walks of one mailbox filed, and the results they could not store, in turn.
struct CheckCommand::Tally {
    std::vector<std::string> filedGames;
    std::vector<std::string> unstored;
};

// One entry's visit of an open mailbox: its log lines, its filters and its hand-offs. The
// first entry of a mailbox opens it; the others read the same session.
class CheckCommand::MailboxWalk {
public:
    MailboxWalk(CommandReport& report, GameList& list, MailboxSession& session,
                CheckResultHandling& results, FiledMessages* filed, int slot, Tally& tally,
                std::int32_t& resultCount, std::vector<int>& waiting)
        : m_report(report), m_list(list), m_session(session), m_results(results), m_filed(filed),
          m_tally(tally), m_resultCount(resultCount), m_waiting(waiting) {
        m_run.slot = slot;
    }

    QCoro::Task<> open(MailStop* stop, int timeout);
    // The mailbox was opened for an entry before this one.
    void join();
    // Every message not deleted yet (by an entry before), through this entry's filters.
    QCoro::Task<> walk(int pop3Port, std::set<int>& deleted);
    // Some result of the walk did not reach the RST folder.
    bool leftUnstored() const { return m_leftUnstored; }

private:
    const GameEntry& entry() const { return m_list.entries[size_t(m_run.slot)]; }
    void logOpening();
    QCoro::Task<MessageSummary> fetchSummary(int n);
    bool passesEntryFilters(const MessageSummary& summary);
    QCoro::Task<MailMessage> downloadMessage(int n);
    QCoro::Task<> handleMessage(int n, std::set<int>& deleted);
    QCoro::Task<> readUniqueIds(int pop3Port);
    const FiledMessages::Mail* filedMail(int n, const std::string& identity) const;
    bool passedOverAsFiled(int n, const std::string& identity, std::set<int>& deleted);
    QCoro::Task<> markForDeletion(int n);
    void noteFiled(int n, const std::string& identity, const FiledResults& filed);

    CommandReport& m_report;
    GameList& m_list;
    MailboxSession& m_session;
    CheckResultHandling& m_results;
    FiledMessages* m_filed;
    CheckRun m_run;
    Tally& m_tally;
    std::int32_t& m_resultCount; // of the whole check, all mailboxes
    bool m_leftUnstored = false;
    // The mailbox being walked and the entry's RST folder, as the filed messages name
    // them, and its messages' UIDLs (empty while nothing is remembered).
    std::string m_mailbox;
    std::string m_folder;
    std::map<int, std::string> m_uniqueIds;
    std::vector<int>& m_waiting; // the mailbox's DELEs that wait for the filed list
};

CheckCommand::CheckCommand(CommandReport& report, GameList& list, Pop3Client& pop3,
                           CheckResultHandling& results, FiledMessages* filed, ImapClient* imap)
    : CheckCommand(
          report, list,
          {.session =
               [&pop3](CommandReport&) {
                   return std::shared_ptr<MailboxSession>(std::shared_ptr<void>(), &pop3);
               },
           .imapSession =
               [imap](CommandReport&) {
                   return imap ? std::shared_ptr<MailboxSession>(std::shared_ptr<void>(), imap)
                               : nullptr;
               },
           .results =
               [&results](CommandReport&) {
                   return std::shared_ptr<CheckResultHandling>(std::shared_ptr<void>(), &results);
               },
           .stop = pop3.network.stop,
           .pop3Port = pop3.port,
           .connections = 1,
           .connectionsPerServer = 1},
          filed) {}

CheckCommand::CheckCommand(CommandReport& report, GameList& list, CheckTools tools,
                           FiledMessages* filed)
    : m_report(report), m_list(list), m_tools(std::move(tools)), m_filed(filed) {}

CheckCommand::~CheckCommand() = default;

// The mailboxes in the order of their first entry, each with every entry that reads it.
std::vector<CheckCommand::Mailbox> CheckCommand::mailboxes() {
    std::vector<Mailbox> found;
    for (std::int32_t slot = 0; slot < m_list.usedSlots; ++slot) {
        const GameEntry* entry = m_list.slot(slot);
        if (!entry || !entry->live() || !qualifies(*entry))
            continue;
        MailboxKey key = mailboxKeyOf(*entry, m_tools.pop3Port);
        if (onlyMailbox && key != *onlyMailbox)
            continue;
        if (key.port == 0)
            key.port = -slot - 1; // alone: opening it reports the fault
        const auto same = std::find_if(found.begin(), found.end(),
                                       [&key](const Mailbox& m) { return m.key == key; });
        if (same == found.end())
            found.push_back({key, {slot}});
        else
            same->slots.push_back(slot);
    }
    return found;
}

QCoro::Task<CheckOutcome> CheckCommand::run() {
    m_report.logStarted();
    m_outcome = {};
    m_firstFailure = nullptr;
    if (m_filed)
        logStateFailure(m_report, m_filed->loadFailure());
    const std::vector<Mailbox> boxes = mailboxes();
    OrderedReports blocks(m_report, m_tools.stop.get());
    ConnectionLimits limits(m_tools.connections, m_tools.connectionsPerServer, m_tools.stop.get());
    std::vector<Tally> tallies(boxes.size());
    std::int32_t resultCount = 0;
    std::vector<QCoro::Task<>> visits;
    for (size_t i = 0; i < boxes.size(); ++i) {
        std::vector<OrderedReports::Block*> reports;
        for (size_t k = 0; k < boxes[i].slots.size(); ++k)
            reports.push_back(&blocks.open());
        visits.push_back(
            visitMailbox(boxes[i], std::move(reports), blocks, limits, tallies[i], resultCount));
    }
    // Every visit is awaited, whatever ended one: they use what lives in this frame.
    std::exception_ptr stopped;
    for (QCoro::Task<>& visit : visits) {
        try {
            co_await visit;
        } catch (...) {
            stopped = std::current_exception();
        }
    }
    for (const Tally& tally : tallies)
        m_outcome.filedGames.insert(m_outcome.filedGames.end(), tally.filedGames.begin(),
                                    tally.filedGames.end());
    if (stopped)
        std::rethrow_exception(stopped);
    m_report.activity("Check completed");
    m_report.connection("");
    m_report.entriesChanged();
    m_report.logCompleted();
    if (m_firstFailure)
        std::rethrow_exception(m_firstFailure);
    requireEveryResultStored(tallies);
    // A copy: QCoro moves from an lvalue handed to co_return, and outcome() still tells.
    co_return CheckOutcome(m_outcome);
}

// Opens the mailbox when the limits let it, walks it for each of its entries in turn, each
// in its own block, and closes it. A failure ends the mailbox: the session is ended and
// the failure told at its entry's turn; the entries after it are not checked. The order,
// the limits and filed live in the frame of run(), which awaits every visit.
QCoro::Task<> CheckCommand::visitMailbox(Mailbox mailbox,
                                         std::vector<OrderedReports::Block*> blocks,
                                         OrderedReports& order, ConnectionLimits& limits,
                                         Tally& tally, std::int32_t& resultCount) {
    co_await limits.enter(mailbox.key.host, mailbox.key.user);
    const auto left = qScopeGuard([&] { limits.leave(mailbox.key.host, mailbox.key.user); });
    const bool imap = !mailbox.key.folder.empty();
    const std::shared_ptr<MailboxSession> session =
        imap ? (m_tools.imapSession ? m_tools.imapSession(*blocks.front()) : nullptr)
             : m_tools.session(*blocks.front());
    std::set<int> deleted;    // by the entries served before
    std::vector<int> waiting; // of them, those whose DELE waits for the filed list
    size_t at = 0;
    std::exception_ptr failure;
    try {
        if (!session)
            throw MailError("IMAP mailboxes cannot be checked here");
        for (; at < blocks.size(); ++at) {
            const std::shared_ptr<CheckResultHandling> results = m_tools.results(*blocks[at]);
            MailboxWalk walk(*blocks[at], m_list, *session, *results, m_filed, mailbox.slots[at],
                             tally, resultCount, waiting);
            if (at == 0)
                co_await walk.open(m_tools.stop.get(), timeout);
            else
                walk.join();
            co_await walk.walk(m_tools.pop3Port, deleted);
            if (walk.leftUnstored())
                co_await nameFailedGame(*blocks[at], mailbox.slots[at]);
            if (at + 1 == blocks.size()) {
                co_await finishMailbox(*session, waiting, *blocks[at]);
                co_await session->close();
            }
            blocks[at]->logLine("scan completed for " + m_list.entries[mailbox.slots[at]].game,
                                fontBold, colorBlack);
            order.finish(*blocks[at]);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (session)
        co_await endSessionAfterFailure(*session, waiting, *blocks[at]);
    co_await reportFailure(*blocks[at], mailbox.slots[at], failureText(failure), failure);
    order.finish(*blocks[at]);
    for (size_t later = at + 1; later < blocks.size(); ++later) {
        const GameEntry& entry = m_list.entries[mailbox.slots[later]];
        blocks[later]->logLine("Scanning for " + entry.game, fontBold, colorBlack);
        blocks[later]->logLine("  Not checked: the mail account " + entry.pop3Server +
                                   " failed for " + gameName(m_list.entries[mailbox.slots[at]]),
                               fontBold, colorRed);
        order.finish(*blocks[later]);
    }
}
// Every entry of the mailbox was served: the mails filed are written down once, and only
// then do the mails the list holds go, so a session that ends before its QUIT leaves
// mails that the next check knows as filed (and deletes).
QCoro::Task<> CheckCommand::finishMailbox(MailboxSession& session, std::vector<int>& waiting,
                                          CommandReport& report) {
    if (m_filed)
        logStateFailure(report, m_filed->save());
    co_await session.deleteMessages(std::exchange(waiting, {}));
}

// After a failure the mails filed are still written down. With the connection still in
// step with the server, the mails to go are deleted and QUIT ends the session, so the
// deletions take effect; a connection the failure dropped has nothing left to end. The
// first failure is the one reported.
QCoro::Task<> CheckCommand::endSessionAfterFailure(MailboxSession& session,
                                                   std::vector<int>& waiting,
                                                   CommandReport& report) {
    try {
        co_await finishMailbox(session, waiting, report);
    } catch (const MailError&) {
    }
    try {
        co_await session.close();
    } catch (const MailError&) {
    }
}

// A result the entry could not store fails the check at its end, naming the first such
// game in the order of the log.
QCoro::Task<> CheckCommand::nameFailedGame(OrderedReports::Block& block, int slot) {
    co_await block.turn();
    if (m_outcome.failedGame.empty())
        m_outcome.failedGame = gameName(m_list.entries[size_t(slot)]);
}

// A result that did not reach its RST folder is the user's to see, as a failure of the
// whole check once every mailbox was visited; its mail stays on the server for the next.
void CheckCommand::requireEveryResultStored(const std::vector<Tally>& tallies) {
    std::string text;
    for (const Tally& tally : tallies)
        for (const std::string& unstored : tally.unstored)
            text += unstored + "\n";
    if (!text.empty())
        throw MailError(text + "The mail stays on the server; the next check tries again.");
}

std::string unstoredText(const std::string& name, const std::string& resultFolder) {
    return "Cannot store the result " + name + " in " + resultFolder;
}

// At the entry's turn: the failure is logged and told; the first one names the check's
// failed game, and is kept for the end when nobody is told.
QCoro::Task<> CheckCommand::reportFailure(OrderedReports::Block& block, int slot, std::string text,
                                          std::exception_ptr failure) {
    co_await block.turn();
    const std::string game = gameName(m_list.entries[size_t(slot)]);
    block.logLine("  " + text, fontBold, colorRed);
    if (m_outcome.failedGame.empty()) {
        m_outcome.failedGame = game;
        if (!failed)
            m_firstFailure = failure;
    }
    if (failed)
        co_await failed(game, text);
}

QCoro::Task<> CheckCommand::MailboxWalk::open(MailStop* stop, int timeout) {
    GameEntry& entry = m_list.entries[size_t(m_run.slot)];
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
        const KeyringWait keyringWait{stop, {}, entry.game};
        password = co_await openPassword(entry, keyringWait);
        if (password.empty())
            password = co_await m_report.askPassword(
                MailService::Pop3, std::string(entry.pop3Server), std::string(entry.pop3User));
    }
    m_report.logLine(" Checking mail account " + entry.pop3Server, fontRegular, colorGreen);
    const MailboxLogin login{entry.pop3Server, entry.pop3User, password, timeout};
    co_await m_session.open(login);
    logOpening();
}

void CheckCommand::MailboxWalk::join() {
    m_report.logLine("Scanning for " + entry().game, fontBold, colorBlack);
    m_report.logLine(" Checking mail account " + entry().pop3Server + ", open already", fontRegular,
                     colorGreen);
    logOpening();
}

void CheckCommand::MailboxWalk::logOpening() {
    m_run.messageCount = m_session.messageCount();
    const std::string count = std::to_string(m_run.messageCount);
    m_report.counts("Found " + count + " messages");
    m_report.logLine("  Found " + count + " messages", fontRegular, colorRed);
}

QCoro::Task<> CheckCommand::MailboxWalk::walk(int pop3Port, std::set<int>& deleted) {
    // The messages the filters will pick are fetched ahead while the walk lasts. The plan
    // comes before the ids, so the session may ask for the first summaries with them.
    m_session.plan({[this, to = entry().toFilter, subject = entry().subjectFilter,
                     from = entry().fromFilter](int n, const MessageSummary& summary) {
                        return !filedMail(n, FiledMessages::identityOf(summary.header)) &&
                               passesFilters(summary, to, subject, from,
                                             [](const std::string& text, const std::string& filter,
                                                const char*) { return filterHit(text, filter); });
                    },
                    [&deleted](int n) { return deleted.count(n) > 0; }});
    const auto endOfWalk = qScopeGuard([this] { m_session.plan({}); });
    co_await readUniqueIds(pop3Port);
    if (m_run.messageCount == 0)
        co_return;
    const WorkingFolder folder;
    m_run.mailFolder = folder.mailFolder();
    for (int n = 1; n <= m_run.messageCount; ++n)
        if (!deleted.count(n))
            co_await handleMessage(n, deleted);
    clearMailFolder(m_run.mailFolder);
}

// A fault that spoils this message only is logged; the message stays on the server (it
// was not deleted) and the walk goes on.
QCoro::Task<> CheckCommand::MailboxWalk::handleMessage(int n, std::set<int>& deleted) {
    m_run.messageNumber = n;
    m_run.resultCount = m_resultCount;
    const auto counted = qScopeGuard([this] {
        m_resultCount = m_run.resultCount;
        m_leftUnstored = m_leftUnstored || !m_run.unstored.empty();
        for (std::string& unstored : std::exchange(m_run.unstored, {}))
            m_tally.unstored.push_back(std::move(unstored));
    });
    try {
        const MessageSummary summary = co_await fetchSummary(n);
        const std::string identity = FiledMessages::identityOf(summary.header);
        if (passedOverAsFiled(n, identity, deleted))
            co_return;
        if (passesEntryFilters(summary)) {
            const MailMessage message = co_await downloadMessage(n);
            if (!message.attachments.empty()) {
                const FiledResults filed =
                    co_await m_results.extractResults(m_run, message, [this, n, &deleted] {
                        deleted.insert(n);
                        return markForDeletion(n);
                    });
                noteFiled(n, identity, filed);
                if (filed.all && !deleted.count(n))
                    co_await m_session.keepFiled(n);
            }
            for (const std::string& name : message.attachments)
                if (fileExists(m_run.mailFolder + name))
                    deleteFile(m_run.mailFolder + name);
        } else if (entry().allySlots > 0) {
            const FiledResults filed = co_await m_results.checkAllyMail(
                m_run, summary, [this, n] { return m_session.fetchMessage(n, m_run.mailFolder); });
            noteFiled(n, identity, filed);
            if (filed.all)
                co_await m_session.keepFiled(n);
        }
    } catch (const MessageFault& fault) {
        m_report.logLine("  Message #" + std::to_string(n) +
                             " is unreadable, left on the server: " + fault.what(),
                         fontBold, colorRed);
    }
}

QCoro::Task<MessageSummary> CheckCommand::MailboxWalk::fetchSummary(int n) {
    m_report.activityBeforeWait("Checking mail message #" + std::to_string(n));
    MessageSummary summary = co_await m_session.fetchSummary(n);
    m_report.logLine("  #" + std::to_string(n) + " From " + summary.from + " subject " +
                         summary.subject,
                     fontRegular, colorRed);
    co_return summary;
}

bool CheckCommand::MailboxWalk::passesEntryFilters(const MessageSummary& summary) {
    return passesFilters(
        summary, entry().toFilter, entry().subjectFilter, entry().fromFilter,
        [this](const std::string& text, const std::string& filter, const char* where) {
            return filterMatch(m_report, text, filter, where);
        });
}

QCoro::Task<MailMessage> CheckCommand::MailboxWalk::downloadMessage(int n) {
    m_report.logLine("   Passed summary check, full download", fontRegular, colorBlue);
    m_report.activityBeforeWait("Downloading mail message #" + std::to_string(n));
    MailMessage message = co_await m_session.fetchMessage(n, m_run.mailFolder);
    m_report.logLine("    " + std::to_string(message.attachments.size()) + " attachments found",
                     fontBold, colorMaroon);
    co_return message;
}

// The UIDLs of the mailbox's messages, when the check remembers what it filed and the
// server gives them; the mailbox's part of that memory is read first, and its remembered
// ids of messages no longer on the server are dropped (all of them for an empty mailbox).
// What the earlier form of the list kept under the entry's game moves under its RST folder.
QCoro::Task<> CheckCommand::MailboxWalk::readUniqueIds(int pop3Port) {
    m_uniqueIds.clear();
    if (!m_filed)
        co_return;
    const ServerAddress server =
        parseServerAddress(entry().pop3Server, MailService::Pop3, pop3Port);
    // An IMAP mailbox's folders are mailboxes of their own; their ids hold UIDVALIDITY.
    m_mailbox = FiledMessages::mailboxName(pop3UserOf(entry()), server.host, server.port) +
                (server.imap ? "/" + server.folder : "");
    m_folder = entry().resultFolder;
    if (!m_folder.ends_with('/'))
        m_folder += '/';
    const std::string unread = co_await m_filed->readMailbox(m_mailbox);
    logStateFailure(m_report, unread);
    m_filed->adopt(m_mailbox, entry().game, m_folder);
    std::set<std::string> present;
    if (m_run.messageCount > 0) {
        std::optional<std::map<int, std::string>> ids = co_await m_session.uniqueIds();
        if (!ids)
            co_return;
        m_uniqueIds = std::move(*ids);
        for (const auto& [n, id] : m_uniqueIds)
            present.insert(id);
    }
    m_filed->keepOnly(m_mailbox, present);
}

// What the list of filed mails holds of message n, when it is the same mail.
const FiledMessages::Mail* CheckCommand::MailboxWalk::filedMail(int n,
                                                                const std::string& identity) const {
    const auto id = m_uniqueIds.find(n);
    return id == m_uniqueIds.end() ? nullptr
                                   : m_filed->find(m_mailbox, m_folder, id->second, identity);
}

// A mail filed by an earlier check is passed over with one log line. When the entry
// deletes what it files, the mail is still here because its deletion did not take hold
// (the session ended before QUIT): it is deleted now, without filing it again.
bool CheckCommand::MailboxWalk::passedOverAsFiled(int n, const std::string& identity,
                                                  std::set<int>& deleted) {
    const FiledMessages::Mail* mail = filedMail(n, identity);
    if (!mail)
        return false;
    const bool deleting = entry().deleteOnSuccess && m_session.deletes();
    m_report.logLine("  #" + std::to_string(n) + " was filed by an earlier check, " +
                         (!deleting             ? "not downloaded again"
                          : mail->deletionAsked ? "whose deletion did not take hold; deleted now"
                                                : "deleted now"),
                     fontRegular, colorGray);
    if (deleting) {
        deleted.insert(n);
        m_waiting.push_back(n);
    }
    // A mail the earlier form of the list recorded without its identity gets it now.
    if (deleting || mail->identity.empty())
        m_filed->remember(m_mailbox, m_folder, m_uniqueIds.at(n),
                          {identity, deleting || mail->deletionAsked});
    return true;
}

// A mail the list of filed mails will hold waits for the list to be written; any other
// goes at once.
QCoro::Task<> CheckCommand::MailboxWalk::markForDeletion(int n) {
    if (m_uniqueIds.count(n))
        m_waiting.push_back(n);
    else
        co_await m_session.deleteMessage(n);
}

// Counts the results for the outcome, and remembers a message whose results all arrived,
// with whether it is to go, in the list written when the mailbox is done.
void CheckCommand::MailboxWalk::noteFiled(int n, const std::string& identity,
                                          const FiledResults& filed) {
    m_tally.filedGames.insert(m_tally.filedGames.end(), size_t(filed.count), entry().game);
    const auto id = m_uniqueIds.find(n);
    if (filed.all && id != m_uniqueIds.end()) {
        const bool deleting = std::find(m_waiting.begin(), m_waiting.end(), n) != m_waiting.end();
        m_filed->remember(m_mailbox, m_folder, id->second, {identity, deleting});
    }
}

MailboxKey mailboxKeyOf(const GameEntry& entry, int pop3Port) {
    MailboxKey key{{}, 0, pop3UserOf(entry), {}};
    try {
        const ServerAddress server =
            parseServerAddress(entry.pop3Server, MailService::Pop3, pop3Port);
        key.host = asciiLower(server.host);
        key.port = server.port;
        key.folder = server.folder;
    } catch (const MailError&) {
        key.host = entry.pop3Server;
    }
    return key;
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
