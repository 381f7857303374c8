#pragma once

#include "MailClientEvents.h"
#include "MailConnection.h"
#include "MailNetwork.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTemporaryFile;

// The header of one message as a summary fetch gives it.
struct MessageSummary {
    std::string from;    // the rest of the From line after "From:", leading blank included
    std::string subject; // likewise after "Subject:"
    std::vector<std::string> header; // every header line, unfolded, without line ends
    long bytes = 0;                  // the size LIST reports
};

// The message a full fetch gave.
struct MailMessage {
    // Bare names under which the attachments were saved in attachmentFolder, in order.
    std::vector<std::string> attachments;
    std::string from;
    std::string subject;
    std::vector<std::string> head; // unfolded header lines
    std::vector<std::string> body; // the raw body lines
};

// The POP3 client: synchronous operations that wait in a nested event loop bounded by
// timeout, reporting through its events. Every failure is a MailError; one that spoils a
// single message and leaves the connection in step (a line over the limit in its header
// or text) is a MessageFault. After a stop (MailStopped) the session still ends with QUIT,
// so the deletions asked for until then take effect.
//
// When the server announces PIPELINING, a run of summary fetches sends the requests for
// several following messages at once and serves the later fetches from their replies;
// events and results still come per message, in order.
class Pop3Client : public MailClientEvents {
public:
    Pop3Client();
    ~Pop3Client();

    // A bare host (plain, on Port) or pop3://host[:port] (STLS, required) or
    // pop3s://host[:port] (TLS from the first byte), as ServerAddress reads them.
    std::string host;
    int port = 110;
    std::string userId;
    std::string password;
    int timeout = 60000;          // milliseconds, for every single wait
    bool deleteOnRead = false;    // a full fetch also deletes the message
    bool parseUuencoded = false;  // also look for uuencoded files in single-part messages
    std::string attachmentFolder; // a "/" is added when missing

    std::int32_t mailCount = 0; // from STAT at connect
    // The server's reply that refused the last login, for OnAuthenticationFailed's handler.
    std::string loginReply;
    MessageSummary summary;
    MailMessage message;

    // A full fetch counts the lines of the parts it extracts; the total stays 0.
    std::int32_t bytesReceived = 0;
    std::int32_t bytesTotal = 0;

    // Greeting, STLS when asked, USER/PASS and STAT, each command after the reply before
    // it (a server may drop what comes while it hands over the session after PASS);
    // onConnect fires once all were accepted.
    void connect();
    // TOP n 0 and LIST n: fills Summary.
    void fetchSummary(int n);
    // RETR n: saves the attachments into attachmentFolder and fills MailMessage.
    void fetchMessage(int n);
    // DELE n.
    void deleteMessage(int n);
    // QUIT and close; does nothing when not connected.
    void disconnect();
    bool isConnected() const;
    // True while the connection is secured by TLS.
    bool isSecured() const;

    // Where host names are looked up and sockets come from.
    MailNetwork network;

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
    // How long a stopped session waits for the server to answer its QUIT.
    static constexpr int quitAfterStopMs = 5000;

    // Set by a caller that fetches in full exactly the messages whose summary this holds
    // for: in a pipelined run, RETR for such a message goes out as soon as its summary was
    // read ahead, so its download need not wait a round trip.
    std::function<bool(const MessageSummary&)> willRetrieve;

    // Besides the events of both clients:
    std::function<void()> onRetrieveStart;
    std::function<void()> onRetrieveEnd;
    std::function<void()> onPacketReceived;

private:
    enum class Request { Top, List, Retr, Command };
    // The replies gathered for one message's summary fetch.
    struct Gathered {
        std::string error;  // the first failure line; empty while all replies were positive
        bool fault = false; // error spoils this message only (MessageFault)
        MessageSummary summary;
        int outstanding = 0; // its requests still in flight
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
        qint64 received = 0;  // the bytes the reply really brought
        qint64 held = 0;      // of them, counted against retrieveAheadBytes
        bool dropped = false; // read ahead past the bytes held: fetch it again
        std::string fault;    // a line over the limit: the message cannot be read
    };

    template <typename Step> auto onConnection(Step step);
    std::string command(const std::string& line);
    std::string readReplyLine();
    std::string commandAfterPending(const std::string& line, int nextSummary);
    // The lines of a multi-line reply, dot-stuffing removed, each handed to take. A line
    // over the limit spoils the reply: the rest of it is read and dropped, then
    // MessageFault; one longer than maxReplyBytes in all closes the connection.
    void readMultiLine(const std::function<void(const std::string& line)>& take);
    void readRetrieval(int n, Retrieval& fetched);
    void requireConnected() const;
    bool login();
    std::vector<std::string> readCapabilities();
    void startTls(const std::string& host, const std::vector<std::string>& caps);
    void quitAndClose();
    void quitAfterStop();
    void queueRequest(int n, Request request);
    void requestSummaries(int from, int count);
    void retrieveAhead(int n, const Gathered& gathered);
    Retrieval retrieve(int n);
    void readPendingReply();
    void readPendingReplies();
    bool complete(int n) const;
    void fetchSummaryInTurn(int n);
    void closeConnection();

    std::unique_ptr<MailConnection> m_connection;
    bool m_pipelining = false;
    std::deque<std::pair<int, Request>> m_pending; // written, reply not read yet
    std::map<int, Gathered> m_gathered;            // summaries asked for, by message
    int m_askedThrough = 0;                // the highest message whose summary was asked for
    std::map<int, Retrieval> m_retrievals; // full fetches sent ahead, by message
    long m_bytesAhead = 0;                 // their sizes added up
    qint64 m_bytesHeld = 0;                // what their replies read so far really brought
    bool m_retrieveAheadOff = false;       // the sizes lied: no more fetches ahead
    int m_awaited = 0;                     // the message whose full fetch the caller waits for
};

// The response code of a POP3 reply's first level, upper-cased ("-ERR [IN-USE] busy"
// gives "IN-USE"), or "" when it has none.
std::string pop3ResponseCode(const std::string& reply);
