#pragma once

#include "platform/CommandReport.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class MailStop;

// Work done for several games at once, told as if it had been done one game after
// another: each game's block of log lines comes whole, in the order the blocks were
// opened. The first block not yet finished is the live one: its report goes straight
// through. A later block keeps its log lines and the last text of each panel until its
// turn comes; a box or a prompt it shows waits for its turn. What changes no order (the
// entries changed, a list kept) goes through at once.
class OrderedReports : public QObject {
    Q_OBJECT

public:
    class Block;

    // stop ends the wait of a block for its turn (MailStopped).
    OrderedReports(CommandReport& report, MailStop* stop);
    ~OrderedReports() override;

    // A new block, after every block opened before.
    Block& open();
    // The block is done; the next one becomes live and shows what it kept.
    void finish(Block& block);

Q_SIGNALS:
    void turnPassed();
    void listKept();

private:
    void showKept(Block& block);
    bool isLive(const Block& block) const;

    CommandReport& m_report;
    MailStop* m_stop;
    std::vector<std::unique_ptr<Block>> m_blocks;
    size_t m_live = 0; // the first block not finished
    bool m_keepingList = false;
};

class OrderedReports::Block : public CommandReport {
public:
    Block(OrderedReports& owner, size_t index) : m_owner(owner), m_index(index) {}

    // Waits until this block is live.
    QCoro::Task<> turn();

    QCoro::Task<MessageAnswer> messageBox(MessageKind kind, const std::string& text,
                                          MessageButtons buttons) override;
    QCoro::Task<> showDefaultError(const std::string& text) override;
    void activity(const std::string& text) override;
    void activityBeforeWait(const std::string& text) override;
    void counts(const std::string& text) override;
    void connection(const std::string& text) override;
    void logStarted() override;
    void logLine(const std::string& text, FontStyles style, Color color) override;
    void logCompleted() override;
    QCoro::Task<std::string> askPassword(MailService service, const std::string& host,
                                         const std::string& user) override;
    void entryAdded(int slot) override;
    void entriesChanged() override;
    QCoro::Task<> keepList() override;

private:
    friend class OrderedReports;
    struct Line {
        std::string text;
        FontStyles style;
        Color color;
    };
    bool live() const { return m_owner.isLive(*this); }
    CommandReport& report() { return m_owner.m_report; }

    OrderedReports& m_owner;
    size_t m_index;
    bool m_finished = false;
    std::vector<Line> m_lines;
    std::string m_activity, m_counts, m_connection; // the last of each, while kept
};
