/*
 * Lets several blocks of work report at once while the target report sees the blocks' lines in
 * opening order. m_live is the index of the one block whose calls pass straight through; a later
 * block stores its lines and panel texts, and finish() moves the index on and replays what was
 * stored. Questions to the user first await turn(), which is woken by turnPassed. Saves of the
 * list ignore the turn and are serialized by m_keepingList and listKept instead.
 */
#include "OrderedReports.h"

#include "MailError.h"

#include "platform/MailStop.h"
#include "platform/Wakeup.h"

#include <QCoro/QCoroTask>

#include <utility>

OrderedReports::OrderedReports(CommandReport& report, MailStop* stop)
    : m_report(report), m_stop(stop) {}

OrderedReports::~OrderedReports() = default;

OrderedReports::Block& OrderedReports::open() {
    // The index is the size before the push, so a block opened once all earlier ones are finished
    // equals m_live and is live at once. The unique_ptr keeps returned references valid when the
    // vector grows.
    m_blocks.push_back(std::make_unique<Block>(*this, m_blocks.size()));
    return *m_blocks.back();
}

bool OrderedReports::isLive(const Block& block) const {
    return block.m_index == m_live;
}

void OrderedReports::finish(Block& block) {
    block.m_finished = true;
    // With blocks 0, 1 and 2, finishing 1 first moves nothing; finishing 0 then shows what 1 kept,
    // passes over it as already finished, shows what 2 kept and stops there with m_live at 2.
    while (m_live < m_blocks.size() && m_blocks[m_live]->m_finished)
        if (++m_live < m_blocks.size())
            showKept(*m_blocks[m_live]);
    Q_EMIT turnPassed();
}

// What a block kept while it waited, now that its turn has come (or passed).
void OrderedReports::showKept(Block& block) {
    for (const Block::Line& line : std::exchange(block.m_lines, {}))
        m_report.logLine(line.text, line.style, line.color);
    if (!block.m_activity.empty())
        m_report.activity(std::exchange(block.m_activity, {}));
    if (!block.m_counts.empty())
        m_report.counts(std::exchange(block.m_counts, {}));
    if (!block.m_connection.empty())
        m_report.connection(std::exchange(block.m_connection, {}));
}

QCoro::Task<> OrderedReports::Block::turn() {
    if (live())
        co_return;
    Wakeup wakeup;
    const StopWatch watch(m_owner.m_stop, wakeup);
    wakeup.on(&m_owner, &OrderedReports::turnPassed);
    // turnPassed comes after every finish(), even one that moved nothing, so the turn is checked
    // again after each wake.
    while (!live()) {
        if (watch.stopped())
            throw MailStopped();
        co_await wakeup;
    }
}

// text is a reference read only after the wait, so the caller must keep the string alive until the
// task ends.
QCoro::Task<MessageAnswer> OrderedReports::Block::messageBox(MessageKind kind,
                                                             const std::string& text,
                                                             MessageButtons buttons) {
    co_await turn();
    co_return co_await report().messageBox(kind, text, buttons);
}

QCoro::Task<> OrderedReports::Block::showDefaultError(const std::string& text) {
    co_await turn();
    co_await report().showDefaultError(text);
}

void OrderedReports::Block::activity(const std::string& text) {
    if (live())
        report().activity(text);
    else
        m_activity = text;
}

void OrderedReports::Block::activityBeforeWait(const std::string& text) {
    if (live())
        report().activityBeforeWait(text);
    else
        m_activity = text;
}

void OrderedReports::Block::counts(const std::string& text) {
    if (live())
        report().counts(text);
    else
        m_counts = text;
}

void OrderedReports::Block::connection(const std::string& text) {
    if (live())
        report().connection(text);
    else
        m_connection = text;
}

void OrderedReports::Block::logStarted() {
    report().logStarted();
}

void OrderedReports::Block::logLine(const std::string& text, FontStyles style, Color color) {
    if (live())
        report().logLine(text, style, color);
    else
        m_lines.push_back({text, style, color});
}

void OrderedReports::Block::logCompleted() {
    report().logCompleted();
}

QCoro::Task<std::string> OrderedReports::Block::askPassword(MailService service,
                                                            const std::string& host,
                                                            const std::string& user) {
    co_await turn();
    co_return co_await report().askPassword(service, host, user);
}

void OrderedReports::Block::entryAdded(int slot) {
    report().entryAdded(slot);
}

void OrderedReports::Block::entriesChanged() {
    report().entriesChanged();
}

// One save at a time: the blocks keep the list as soon as each has a stamp to keep.
QCoro::Task<> OrderedReports::Block::keepList() {
    Wakeup wakeup;
    wakeup.on(&m_owner, &OrderedReports::listKept);
    // One listKept can wake several waiters; the first to run sets the flag again and the others
    // go back to waiting.
    while (m_owner.m_keepingList)
        co_await wakeup;
    m_owner.m_keepingList = true;
    std::exception_ptr failure;
    try {
        co_await report().keepList();
    } catch (...) {
        // The failure is held back so that the flag is cleared and the waiters are woken before it
        // reaches the caller; otherwise they would wait forever.
        failure = std::current_exception();
    }
    m_owner.m_keepingList = false;
    Q_EMIT m_owner.listKept();
    if (failure)
        std::rethrow_exception(failure);
}
