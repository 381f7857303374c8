#pragma once

#include "MailMessage.h"

#include <QtGlobal>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QTemporaryFile;

// The bookkeeping of a pipelined POP3 dialogue: the requests written whose replies are
// still to come, in the order they went out; the summaries their replies gather, per
// message; and the full fetches sent ahead of the caller with the bytes their replies
// hold. It does no input or output itself: the client writes the requests and reads the
// replies, and tells this window what it did.
class Pop3Pipeline {
public:
    enum class Request { Top, List, Retr, Command };

    // The replies gathered for one message's summary fetch.
    struct Gathered {
        std::string error;  // the first failure line; empty while all replies were positive
        bool fault = false; // error spoils this message only (MessageFault)
        bool refused = false; // a request was answered -ERR
        MessageSummary summary;
        int outstanding = 0;    // its requests still in flight
        size_t headerBytes = 0; // what its header holds in memory
        bool dropped = false;   // read ahead past the headers held: ask for it again
    };

    // A full fetch: its reply's text, dot-stuffing removed, in a temporary file.
    struct Retrieval {
        Retrieval();
        Retrieval(Retrieval&&) noexcept;
        Retrieval& operator=(Retrieval&&) noexcept;
        ~Retrieval();
        long bytes = 0; // as LIST gave it
        bool arrived = false;
        std::string status;
        std::unique_ptr<QTemporaryFile> text;
        qint64 received = 0;      // the bytes the reply really brought
        qint64 held = 0;          // of them, counted against the bytes a read-ahead may hold
        bool dropped = false;     // read ahead past the bytes held: fetch it again
        std::string fault;        // a line over the limit: the message cannot be read
        std::string writeFailure; // its file could not be written (a full disk)
    };

    // Forgets everything: the connection it described is gone.
    void clear();

    // --- Requests in flight ---
    // A request for message n (0 for a command) was written.
    void written(int n, Request request);
    bool idle() const { return m_pending.empty(); }
    // The oldest request in flight, whose reply comes next.
    std::pair<int, Request> oldest() const { return m_pending.front(); }
    void dropOldest() { m_pending.pop_front(); }
    // True while a run of summary fetches has requests out or replies kept.
    bool inSummaryRun() const { return !m_pending.empty() || !m_gathered.empty(); }

    // --- Summaries ---
    Gathered& gathered(int n) { return m_gathered[n]; }
    // Every request of message n's summary answered.
    bool summaryComplete(int n) const;
    // Hands message n's gathered replies over and forgets them.
    Gathered takeSummary(int n);
    void forgetSummary(int n);
    // True when a header that holds bytes in memory fits beside those of the summaries
    // kept, within limit.
    bool fitsHeaders(size_t bytes, size_t limit) const { return m_headerBytes + bytes <= limit; }
    // The header gathered holds bytes until its summary is taken or forgotten.
    void holdHeader(Gathered& gathered, size_t bytes);
    // The messages whose summary requests go out so that those of the next count messages
    // from `from` on (up to last, at least `from`) are in flight. A run asks in rising
    // order, so only messages past the highest one asked are new, besides `from` itself
    // when its summary was asked for and taken before.
    std::vector<int> summariesToRequest(int from, int count, int last);
    // A new run reads the mailbox again from its start: the summaries taken before are
    // asked for anew, those still in flight or kept are not.
    void restartSummaries() { m_askedThrough = 0; }

    // --- Full fetches sent ahead ---
    // True when RETR n may go out ahead: none is out for it yet, and the fetches already
    // ahead leave room for its size within limit (one always may).
    bool roomAhead(int n, long bytes, long limit) const;
    void retrievingAhead(int n, long bytes);
    bool retrievingAhead(int n) const { return m_retrievals.count(n) > 0; }
    Retrieval& retrieval(int n) { return m_retrievals[n]; }
    // Hands a fetch sent ahead over and forgets it; its bytes no longer count.
    Retrieval takeRetrieval(int n);

    // The message whose full fetch the caller waits for; 0 while none.
    int awaited() const { return m_awaited; }
    void setAwaited(int n) { m_awaited = n; }
    // True when a reply read ahead that brought received bytes so far still fits beside
    // what the other replies ahead hold.
    bool fitsAhead(qint64 received, long limit) const { return m_bytesHeld + received <= limit; }
    // A reply read ahead is kept: its bytes count against the limit until it is taken.
    void hold(Retrieval& fetched);
    // The sizes LIST gave lied: no more fetches go out ahead on this connection.
    void stopRetrievingAhead() { m_retrieveAheadOff = true; }

private:
    std::deque<std::pair<int, Request>> m_pending; // written, reply not read yet
    std::map<int, Gathered> m_gathered;            // summaries asked for, by message
    size_t m_headerBytes = 0;                      // what their headers hold in memory
    int m_askedThrough = 0;                // the highest message whose summary was asked for
    std::map<int, Retrieval> m_retrievals; // full fetches sent ahead, by message
    long m_bytesAhead = 0;                 // their sizes added up
    qint64 m_bytesHeld = 0;                // what their replies read so far really brought
    bool m_retrieveAheadOff = false;       // the sizes lied: no more fetches ahead
    int m_awaited = 0;                     // the message whose full fetch the caller waits for
};
