#pragma once

#include "MailClientEvents.h"
#include "MailConnection.h"
#include "MailMessage.h"
#include "MailNetwork.h"
#include "MailboxSession.h"
#include "Pop3Pipeline.h"
#include "ServerAddress.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Where and as whom the POP3 client logs in: an entry's POP3 fields. A bare host is plain,
// on the client's port; pop3://host[:port] asks for STLS, pop3s://host[:port] for TLS
// from the first byte.
using Pop3Settings = MailboxLogin;

// The POP3 client: operations are tasks that wait on the event loop, each wait bounded by
// timeout, reporting through its events. Every failure is a MailError; one that spoils a
// single message and leaves the connection in step (a line over the limit in its header
// or text) is a MessageFault. After a stop (MailStopped) the session still ends with QUIT,
// so the deletions asked for until then take effect.
//
// When the server announces PIPELINING, a run of summary fetches sends the requests for
// several following messages at once and serves the later fetches from their replies;
// events and results still come per message, in order.
class Pop3Client : public MailClientEvents, public MailboxSession {
public:
    Pop3Client();
    ~Pop3Client();

    // The port of a server named without one.
    int port = 110;
    bool parseUuencoded = false; // also look for uuencoded files in single-part messages

    // A full fetch counts the lines of the parts it extracts, told by onPacketReceived
    // every tenth of a second while it decodes and once at its end; the total stays 0.
    std::int32_t bytesReceived = 0;
    std::int32_t bytesTotal = 0;

    // Greeting, STLS when asked, the login (USER/PASS) and STAT, each command after the
    // reply before it (a server may drop what comes while it hands over the session after
    // PASS); onConnect fires once all were accepted.
    QCoro::Task<> connect(Pop3Settings settings);
    QCoro::Task<> open(MailboxLogin login) override { return connect(std::move(login)); }
    // The mailbox's message count, from STAT at connect.
    std::int32_t messageCount() const override { return m_messageCount; }
    // The server's reply that refused the last login, for onAuthenticationFailed's handler.
    const std::string& loginReply() const { return m_loginReply; }
    // TOP n 0 and LIST n.
    QCoro::Task<MessageSummary> fetchSummary(int n) override;
    // RETR n; the attachments are saved into folder (a "/" is added when missing).
    QCoro::Task<MailMessage> fetchMessage(int n, std::string folder) override;
    // The unique id of every message (UIDL), by message number; none when the server does
    // not announce UIDL or refuses it. With pipelining, the first window of summary
    // requests (but for the messages the plan passes over) goes out in the same write.
    QCoro::Task<std::optional<std::map<int, std::string>>> uniqueIds() override;
    // DELE n.
    QCoro::Task<> deleteMessage(int n) override;
    // With pipelining, every DELE goes out in one write; their replies are read in turn and
    // the first refusal is thrown once all were read, so the session stays in step.
    QCoro::Task<> deleteMessages(std::vector<int> messages) override;
    // QUIT and close; does nothing when not connected.
    QCoro::Task<> disconnect();
    QCoro::Task<> close() override { return disconnect(); }
    bool isConnected() const;
    // True while the connection is secured by TLS.
    bool isSecured() const;

    // Where host names are looked up and sockets come from.
    MailNetwork network;
    // Where the access token of a pop3s://user;auth=...@host field comes from (its user,
    // else the settings' user); it is fetched before the connection opens.
    AccessTokenSource accessTokens;

    // How many messages ahead a pipelined run of summary fetches asks for: enough that
    // replies keep coming while the caller works through them at round trips of tens of
    // milliseconds, few enough that their headers stay within a few megabytes. Lowered
    // only by tests.
    int readAhead = 1024;
    // Full fetches go out ahead of the caller while their sizes (by LIST) add up to at
    // most this; one always may. What their replies really bring is counted as well: a
    // reply read ahead that takes the bytes held past this is dropped (and fetched again
    // when the caller asks), and a server whose sizes lie so gets no further fetches ahead.
    // Lowered only by tests.
    long retrieveAheadBytes = 16L << 20;
    // The largest reply taken (a message, a header): a server that never ends one must
    // not fill the memory or the disk. A message is held in a temporary file while it is
    // decoded, so one fetch holds little more than its text in memory.
    size_t maxReplyBytes = size_t(256) << 20;
    // The largest header taken, counted as the memory it holds (its bytes and what each
    // line costs): a header past it spoils its message (MessageFault). The summaries read
    // ahead hold at most maxHeldHeaderBytes of headers in all; one read past that is
    // dropped and asked for again in its turn. Lowered only by tests.
    size_t maxHeaderBytes = 256 * 1024;
    size_t maxHeldHeaderBytes = size_t(4) << 20;
    // How long a stopped session waits for the server to answer its QUIT.
    static constexpr int quitAfterStopMs = 5000;

    // Set by a caller that fetches in full exactly the messages (by number and summary)
    // this holds for: in a pipelined run, RETR for such a message goes out as soon as its
    // summary was read ahead, so its download need not wait a round trip.
    std::function<bool(int n, const MessageSummary&)> willRetrieve;
    // Set by a caller that passes over some messages without asking for their summary: a
    // pipelined run does not ask for theirs ahead.
    std::function<bool(int n)> willPassOver;
    // A plan starts a reading of the mailbox from its first message: a pipelined run asks
    // again for the summaries an earlier reading took. The empty plan that ends a reading
    // does not, so the commands after it (DELE, QUIT) ask for no summaries again.
    void plan(ReadingPlan plan) override {
        if (plan.willRetrieve || plan.willPassOver)
            m_pipeline.restartSummaries();
        willRetrieve = std::move(plan.willRetrieve);
        willPassOver = std::move(plan.willPassOver);
    }

    // Besides the events of both clients:
    std::function<void()> onRetrieveStart;
    std::function<void()> onRetrieveEnd;
    std::function<void()> onPacketReceived;

private:
    using Request = Pop3Pipeline::Request;
    using Retrieval = Pop3Pipeline::Retrieval;

    template <typename T> QCoro::Task<T> onConnection(QCoro::Task<T> step);
    QCoro::Task<std::string> command(std::string line);
    // The first line of the next reply, which with its other lines may bring maxBytes.
    QCoro::Task<std::string> readReplyLine(qint64 maxBytes);
    QCoro::Task<std::string> commandAfterPending(std::string line, int nextSummary, qint64 maxBytes,
                                                 bool opensRun = false);
    void queueCommands(const std::vector<std::string>& lines, int nextSummary, bool opensRun);
    QCoro::Task<std::string> commandReply(qint64 maxBytes);
    std::string deletionAnswered(int n, const std::string& status);
    // The lines of a multi-line reply, dot-stuffing removed, each handed to take. A line
    // over the limit spoils the reply: the rest of it is read and dropped, then
    // MessageFault; one longer than maxReplyBytes in all closes the connection.
    QCoro::Task<> readMultiLine(std::function<void(const std::string& line)> take);
    QCoro::Task<> readReplyLines(const std::function<void(const std::string& line)>& take);
    QCoro::Task<> readRetrieval(int n, Retrieval& fetched);
    void requireConnected() const;
    QCoro::Task<bool> login(const Pop3Settings& settings);
    QCoro::Task<> loginWithToken(const ServerAddress& server, const std::string& user,
                                 const std::string& token, const std::vector<std::string>& caps);
    QCoro::Task<SaslReply> tokenStep(std::string line);
    QCoro::Task<> readMessageCount();
    QCoro::Task<std::vector<std::string>> readCapabilities();
    QCoro::Task<std::vector<std::string>> startTls(const std::string& host,
                                                   const std::vector<std::string>& caps);
    QCoro::Task<> quitAndClose();
    QCoro::Task<> quitAfterStop();
    void queueRequest(int n, Request request);
    void requestSummaries(int from, int count);
    void retrieveAhead(int n, const Pop3Pipeline::Gathered& gathered);
    QCoro::Task<Retrieval> retrieve(int n);
    QCoro::Task<> readPendingReply();
    QCoro::Task<> readPendingReplies();
    QCoro::Task<> fetchSummaryInTurn(int n);
    QCoro::Task<MessageSummary> summaryFromRetrieval(int n);
    void closeConnection();
    // Summaries are asked for ahead once TOP is known to be there: a refused TOP in a run
    // could be a server without TOP or a mail gone meanwhile, which only the first reply
    // of one asked for alone tells apart.
    bool pipelinesSummaries() const { return m_pipelining && m_topKnown; }

    std::unique_ptr<MailConnection> m_connection;
    bool m_pipelining = false;
    bool m_offersUniqueIds = false; // CAPA announced UIDL, or did not answer
    bool m_topKnown = false;        // CAPA announced TOP, or one was answered
    bool m_offersTop = true;        // no TOP was refused before one was known
    bool m_offersUtf8 = false;
    // A message's text read whole for its summary (no TOP), until its full fetch.
    Retrieval m_retrievedForSummary;
    int m_retrievedForSummaryOf = 0;
    Pop3Pipeline m_pipeline;
    int m_timeout = 60000; // of the connection's settings
    std::int32_t m_messageCount = 0;
    int m_summaryAwaited = 0;   // the message whose summary the caller waits for; 0 while none
    bool m_awaitingIds = false; // UIDL asked, its reply not read yet
    std::string m_loginReply;
};

// The response code of a POP3 reply's first level, upper-cased ("-ERR [IN-USE] busy"
// gives "IN-USE"), or "" when it has none.
std::string pop3ResponseCode(const std::string& reply);
