#include "Pop3Client.h"

#include "MailError.h"
#include "MimeDecoder.h"
#include "ServerAddress.h"
#include "platform/Ascii.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

// A positive reply: its first word holds "+OK".
bool positive(const std::string& line) {
    return line.substr(0, line.find(' ')).find("+OK") != std::string::npos;
}

// The n-th blank-separated word of a reply line (0 is the status), or "".
std::string word(const std::string& line, int n) {
    size_t start = 0;
    for (int i = 0; i < n && start != std::string::npos; ++i) {
        start = line.find(' ', start);
        if (start != std::string::npos)
            start = line.find_first_not_of(' ', start);
    }
    if (start == std::string::npos)
        return {};
    return line.substr(start, line.find(' ', start) - start);
}

long number(const std::string& text) {
    try {
        return std::stol(text);
    } catch (const std::exception&) {
        return 0;
    }
}

// The lines of a header block as they come, up to the blank line that ends it, held
// within maxBytes counted as the memory they take (their bytes and what each line costs),
// so a header of many short lines is bounded as well as one of long lines.
class HeaderBlock {
public:
    explicit HeaderBlock(size_t maxBytes) : m_maxBytes(maxBytes) {}
    void take(const std::string& line) {
        if (m_ended)
            return;
        if (line.empty()) {
            m_ended = true;
            return;
        }
        m_held += line.size() + sizeof(std::string);
        if (m_held > m_maxBytes) {
            m_over = true;
            m_ended = true;
            m_lines = {};
            return;
        }
        m_lines.push_back(line);
    }
    bool ended() const { return m_ended; }
    size_t held() const { return m_held; }
    // The header's lines unfolded; MessageFault when it passed its bound.
    std::vector<std::string> unfolded() const {
        if (m_over)
            throw MessageFault("The server sent a header of more than " +
                               std::to_string(m_maxBytes) + " bytes");
        return unfoldedHeaderLines(m_lines);
    }

private:
    size_t m_maxBytes;
    size_t m_held = 0;
    bool m_ended = false;
    bool m_over = false;
    std::vector<std::string> m_lines;
};

// The header block at the start of a message's text file (CRLF lines), unfolded;
// MessageFault when it passes maxBytes.
std::vector<std::string> headerOfFile(const std::string& path, size_t maxBytes) {
    HeaderBlock head(maxBytes);
    std::ifstream text(path, std::ios::binary);
    std::string line;
    while (!head.ended() && std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        head.take(line);
    }
    return head.unfolded();
}

// A refusal as the user is told it: the command that failed and the server's reply.
std::string refused(const std::string& command, const std::string& reply) {
    return command + " failed: " + reply;
}

} // namespace

std::string pop3ResponseCode(const std::string& reply) {
    const std::string code = word(reply, 1);
    if (code.size() < 3 || code[0] != '[')
        return {};
    const size_t end = code.find_first_of("/]");
    if (end == std::string::npos)
        return {};
    return asciiUpper(code.substr(1, end - 1));
}

Pop3Client::Pop3Client() = default;
Pop3Client::~Pop3Client() = default;

bool Pop3Client::isConnected() const {
    return m_connection && m_connection->isOpen();
}

bool Pop3Client::isSecured() const {
    return m_connection && m_connection->isEncrypted();
}

void Pop3Client::requireConnected() const {
    if (!isConnected())
        throw MailError("Not Connected");
}

void Pop3Client::closeConnection() {
    if (m_connection)
        m_connection->close();
    m_pipeline.clear();
}

// Runs one step of the dialogue on the connection (a task already under way). A failure
// of the transport closes the connection by itself; a stop ends the session with QUIT
// behind what is in flight.
template <typename T> QCoro::Task<T> Pop3Client::onConnection(QCoro::Task<T> step) {
    return runUnlessStopped(std::move(step), [this] { return quitAfterStop(); });
}

// The first line of the next reply: without it nothing tells what follows, so one over
// the limit puts the whole dialogue out of step.
QCoro::Task<std::string> Pop3Client::readReplyLine(qint64 maxBytes) {
    m_connection->startReply(maxBytes);
    co_return co_await onConnection(m_connection->readStatusLine());
}

QCoro::Task<std::string> Pop3Client::command(std::string line) {
    co_await onConnection(m_connection->writeLine(line));
    co_return co_await readReplyLine(MailConnection::statusReplyBytes);
}

// The whole reply is one step: a stop in the wait for any of its lines ends the session.
QCoro::Task<> Pop3Client::readMultiLine(std::function<void(const std::string& line)> take) {
    co_await onConnection(readReplyLines(take));
}

QCoro::Task<> Pop3Client::readReplyLines(const std::function<void(const std::string& line)>& take) {
    std::string fault;
    while (true) {
        std::string line;
        try {
            line = co_await m_connection->readLine();
        } catch (const MessageFault& e) {
            if (fault.empty())
                fault = e.what();
            continue; // the rest of the reply is read and dropped
        }
        if (line == ".")
            break;
        if (!fault.empty())
            continue;
        if (!line.empty() && line[0] == '.')
            line.erase(0, 1);
        take(line);
    }
    if (!fault.empty())
        throw MessageFault(fault);
}

// USER, then PASS, each after the reply to the one before; false when the server refused
// the login, whose reply loginReply() then gives.
QCoro::Task<bool> Pop3Client::login(const Pop3Settings& settings) {
    const std::string requests[] = {"USER " + oneLine(settings.user),
                                    "PASS " + oneLine(settings.password)};
    for (const std::string& request : requests) {
        const std::string reply = co_await command(request);
        if (!positive(reply)) {
            m_loginReply = reply;
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<> Pop3Client::readMessageCount() {
    const std::string stat = co_await command("STAT");
    if (!positive(stat))
        throw MailError(refused("STAT", stat));
    m_messageCount = std::int32_t(number(word(stat, 1)));
}

QCoro::Task<> Pop3Client::connect(Pop3Settings settings) {
    const ServerAddress server = parseServerAddress(settings.server, MailService::Pop3, port);
    const std::string user = server.user.empty() ? settings.user : server.user;
    if (user.empty() || (!server.tokenMechanism && settings.password.empty()))
        throw MailError("Authentication failed");
    std::string token;
    if (server.tokenMechanism)
        token = co_await accessTokenFrom(accessTokens, server.host, user, false);
    closeConnection();
    m_pipelining = m_offersUniqueIds = m_offersUtf8 = false;
    m_offersTop = true;
    m_topKnown = false;
    m_retrievedForSummaryOf = 0;
    m_messageCount = 0;
    m_loginReply.clear();
    m_timeout = settings.timeout;
    const ConnectEvents events{onHostResolved, onInvalidHost, onConnectionFailed};
    m_connection = co_await openMailConnection(network, server.host, server.port, settings.timeout,
                                               events, server.tls != TlsMode::Plain);
    if (server.tls == TlsMode::Implicit)
        co_await onConnection(m_connection->startTls(server.host));
    const std::string greeting = co_await readReplyLine(MailConnection::statusReplyBytes);
    if (!positive(greeting)) {
        closeConnection();
        throw MailError(greeting);
    }
    std::vector<std::string> caps = co_await readCapabilities();
    if (server.tls == TlsMode::StartTls)
        caps = co_await startTls(server.host, caps);
    // Headers of raw UTF-8 are then given as they are (RFC 6856); a refusal changes nothing.
    if (m_offersUtf8)
        co_await command("UTF8");
    if (server.tokenMechanism) {
        co_await loginWithToken(server, user, token, caps);
    } else {
        while (true) {
            if (co_await login(settings))
                break;
            if (co_await raiseAnswered(onAuthenticationFailed))
                continue;
            co_await quitAndClose();
            // A login refused for now (RFC 2449, 3206) is no wrong password.
            const std::string code = pop3ResponseCode(m_loginReply);
            throw MailError(code == "LOGIN-DELAY" || code == "IN-USE" ? m_loginReply
                                                                      : "Authentication failed");
        }
    }
    co_await readMessageCount();
    raiseEvent(onConnect);
}

// CAPA's list (none when the server does not know CAPA); notes what it offers. A server
// without CAPA may still know UIDL and TOP: they are tried.
QCoro::Task<std::vector<std::string>> Pop3Client::readCapabilities() {
    std::vector<std::string> caps;
    const std::string status = co_await command("CAPA");
    const bool answered = positive(status);
    if (answered)
        co_await readMultiLine([&caps](const std::string& cap) { caps.push_back(cap); });
    const auto offers = [&caps](const char* name) {
        return std::any_of(caps.begin(), caps.end(), [name](const std::string& cap) {
            return asciiEqualNoCase(word(cap, 0), name);
        });
    };
    m_pipelining = offers("PIPELINING");
    m_offersUniqueIds = !answered || offers("UIDL");
    m_topKnown = offers("TOP");
    m_offersUtf8 = offers("UTF8");
    co_return caps;
}

// STLS, required; over the secured connection the capabilities are asked for again, as
// what the server offered before TLS may have been forged.
QCoro::Task<std::vector<std::string>> Pop3Client::startTls(const std::string& host,
                                                           const std::vector<std::string>& caps) {
    if (std::none_of(caps.begin(), caps.end(), [](const std::string& cap) {
            return asciiEqualNoCase(word(cap, 0), "STLS");
        })) {
        co_await quitAndClose();
        throw MailError(host + " does not offer STLS, so nothing was sent");
    }
    const std::string go = co_await command("STLS");
    if (!positive(go)) {
        co_await quitAndClose();
        throw MailError(refused("STLS", go));
    }
    co_await onConnection(m_connection->startTls(host));
    co_return co_await readCapabilities();
}

// AUTH XOAUTH2 or OAUTHBEARER (RFC 5034) with the access token, when CAPA's SASL line
// offers it; TokenSignIn tells the steps.
QCoro::Task<> Pop3Client::loginWithToken(const ServerAddress& server, const std::string& user,
                                         const std::string& token,
                                         const std::vector<std::string>& caps) {
    const TokenMechanism mechanism = *server.tokenMechanism;
    const bool offered = std::any_of(caps.begin(), caps.end(), [&](const std::string& cap) {
        if (!asciiEqualNoCase(word(cap, 0), "SASL"))
            return false;
        for (int i = 1; !word(cap, i).empty(); ++i)
            if (asciiEqualNoCase(word(cap, i), mechanismName(mechanism)))
                return true;
        return false;
    });
    if (!offered) {
        co_await quitAndClose();
        throw MailError(server.host + " does not offer AUTH " + mechanismName(mechanism) +
                        ", so nothing was sent");
    }
    // RFC 5034 keeps an AUTH line with its initial response within 255 octets.
    const TokenSignIn signIn{mechanism, server.host, server.port, user, accessTokens, 255};
    std::exception_ptr failure;
    try {
        co_await signIn.run(token, [this](const std::string& line) { return tokenStep(line); });
    } catch (const MailError&) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await quitAndClose();
        std::rethrow_exception(failure);
    }
}

// One line of a token sign-in and how the server answered it.
QCoro::Task<SaslReply> Pop3Client::tokenStep(std::string line) {
    const std::string reply = co_await command(line);
    if (positive(reply))
        co_return SaslReply{SaslReply::Accepted, reply};
    if (reply.rfind("+", 0) == 0)
        co_return SaslReply{SaslReply::Challenge, reply.size() > 2 ? reply.substr(2) : ""};
    m_loginReply = reply;
    co_return SaslReply{SaslReply::Refused, reply};
}

QCoro::Task<> Pop3Client::quitAndClose() {
    try {
        co_await command("QUIT");
    } catch (const MailError&) {
    }
    closeConnection();
}

// A stopped session ends with QUIT behind whatever is still in flight, so the deletions
// asked for so far take effect; the replies still on their way are dropped.
QCoro::Task<> Pop3Client::quitAfterStop() {
    if (!isConnected())
        co_return;
    try {
        m_connection->queueBytes("QUIT\r\n");
        co_await m_connection->drainUntilClosed(std::min(m_timeout, quitAfterStopMs));
    } catch (const MailError&) {
    }
    closeConnection();
    raiseEvent(onDisconnect);
}

void Pop3Client::queueRequest(int n, Request request) {
    const std::string number = std::to_string(n);
    const std::string line = request == Request::Top    ? "TOP " + number + " 0\r\n"
                             : request == Request::List ? "LIST " + number + "\r\n"
                                                        : "RETR " + number + "\r\n";
    m_connection->queueBytes(QByteArray::fromStdString(line));
    m_pipeline.written(n, request);
}

// Keeps the summary requests of the next count messages from `from` on in flight, but for
// the messages the caller passes over.
void Pop3Client::requestSummaries(int from, int count) {
    for (const int n : m_pipeline.summariesToRequest(from, count, int(m_messageCount))) {
        if (willPassOver && willPassOver(n))
            continue;
        queueRequest(n, Request::Top);
        queueRequest(n, Request::List);
    }
}

// RETR right behind a summary read ahead, when the caller will fetch that message and the
// fetches already ahead leave room. While the unique ids are awaited the caller cannot tell
// a mail it filed before: nothing goes out ahead.
void Pop3Client::retrieveAhead(int n, const Pop3Pipeline::Gathered& gathered) {
    if (!m_pipelining || !willRetrieve || m_awaitingIds || !gathered.error.empty() ||
        !m_pipeline.roomAhead(n, gathered.summary.bytes, retrieveAheadBytes) ||
        !willRetrieve(n, gathered.summary))
        return;
    queueRequest(n, Request::Retr);
    m_pipeline.retrievingAhead(n, gathered.summary.bytes);
}

// The text of RETR n's reply into a temporary file. A reply read ahead of the caller is
// dropped once the bytes held would pass retrieveAheadBytes.
QCoro::Task<> Pop3Client::readRetrieval(int n, Retrieval& fetched) {
    const bool ahead = n != m_pipeline.awaited();
    fetched.text =
        std::make_unique<QTemporaryFile>(QFile::decodeName(temporaryTemplate("message").c_str()));
    bool written = fetched.text->open();
    int writeError = errno;
    try {
        co_await readMultiLine([&](const std::string& line) {
            fetched.received += qint64(line.size()) + 2;
            if (fetched.dropped)
                return;
            if (ahead && !m_pipeline.fitsAhead(fetched.received, retrieveAheadBytes)) {
                fetched.dropped = true;
                fetched.text.reset();
                m_pipeline.stopRetrievingAhead();
                return;
            }
            if (written &&
                (fetched.text->write(line.data(), qint64(line.size())) != qint64(line.size()) ||
                 fetched.text->write("\r\n", 2) != 2)) {
                written = false;
                writeError = errno;
            }
        });
    } catch (const MessageFault& e) {
        fetched.fault = e.what();
    }
    if (ahead && !fetched.dropped)
        m_pipeline.hold(fetched);
    // What the buffer still holds must reach the file: a full disk may show only then.
    if (fetched.text && !fetched.dropped && written && !fetched.text->flush()) {
        written = false;
        writeError = errno;
    }
    if (!written && !fetched.dropped)
        fetched.writeFailure = "Cannot write the temporary file " +
                               QFile::encodeName(fetched.text->fileName()).toStdString() + ": " +
                               std::strerror(writeError);
}

// RETR n's reply: the fetch sent ahead when there is one and it was kept, else asked for
// now. A refusal is a MailError, a message that cannot be read a MessageFault.
QCoro::Task<Pop3Client::Retrieval> Pop3Client::retrieve(int n) {
    m_pipeline.setAwaited(n);
    const auto done = qScopeGuard([this] { m_pipeline.setAwaited(0); });
    Retrieval fetched;
    if (m_pipeline.retrievingAhead(n)) {
        while (!m_pipeline.retrieval(n).arrived)
            co_await readPendingReply();
        fetched = m_pipeline.takeRetrieval(n);
    }
    if (!fetched.arrived || fetched.dropped) {
        fetched = {};
        fetched.status =
            co_await commandAfterPending("RETR " + std::to_string(n), n + 1, qint64(maxReplyBytes));
        if (positive(fetched.status))
            co_await readRetrieval(n, fetched);
    }
    if (!positive(fetched.status))
        throw MailError(refused("RETR " + std::to_string(n), fetched.status));
    if (!fetched.writeFailure.empty()) // the reply was read whole: the session ends in step
        throw MailError(fetched.writeFailure);
    if (!fetched.fault.empty())
        throw MessageFault(fetched.fault);
    fetched.text->seek(0);
    co_return std::move(fetched);
}

// Reads the reply to the oldest request in flight into what is gathered for its message.
QCoro::Task<> Pop3Client::readPendingReply() {
    const int n = m_pipeline.oldest().first;
    const Request request = m_pipeline.oldest().second;
    m_pipeline.dropOldest();
    if (request == Request::Retr) {
        Retrieval& fetched = m_pipeline.retrieval(n);
        fetched.status = co_await readReplyLine(qint64(maxReplyBytes));
        if (positive(fetched.status))
            co_await readRetrieval(n, fetched);
        fetched.arrived = true;
        co_return;
    }
    Pop3Pipeline::Gathered& gathered = m_pipeline.gathered(n);
    --gathered.outstanding;
    const std::string status = co_await readReplyLine(
        request == Request::Top ? qint64(maxReplyBytes) : MailConnection::statusReplyBytes);
    if (!positive(status)) {
        if (gathered.error.empty())
            gathered.error = refused(request == Request::Top ? "TOP " + std::to_string(n) + " 0"
                                                             : "LIST " + std::to_string(n),
                                     status);
        gathered.refused = true;
    } else if (request == Request::List) {
        gathered.summary.bytes = number(word(status, 2));
    } else {
        m_topKnown = true;
        HeaderBlock header(maxHeaderBytes);
        try {
            co_await readMultiLine([&](const std::string& line) { header.take(line); });
            // A summary read ahead of the caller is kept only while the headers held
            // leave room; else it is asked for again in its turn.
            if (n != m_summaryAwaited &&
                !m_pipeline.fitsHeaders(header.held(), maxHeldHeaderBytes)) {
                gathered.dropped = true;
            } else {
                gathered.summary.header = header.unfolded();
                m_pipeline.holdHeader(gathered, header.held());
                gathered.summary.from =
                    decodedHeaderText(headerValue(gathered.summary.header, "From"));
                gathered.summary.subject =
                    decodedHeaderText(headerValue(gathered.summary.header, "Subject"));
            }
        } catch (const MessageFault& e) {
            if (gathered.error.empty()) {
                gathered.error = e.what();
                gathered.fault = true;
            }
        }
    }
    if (gathered.outstanding == 0)
        retrieveAhead(n, gathered);
}

// Every request in flight answered: the next command's reply is the next line.
QCoro::Task<> Pop3Client::readPendingReplies() {
    while (!m_pipeline.idle())
        co_await readPendingReply();
}

// A command sent behind the requests still in flight (only a pipelining server has any);
// their replies come first and are kept.
QCoro::Task<std::string> Pop3Client::commandAfterPending(std::string line, int nextSummary,
                                                         qint64 maxBytes, bool opensRun) {
    queueCommands({line}, nextSummary, opensRun);
    co_return co_await commandReply(maxBytes);
}

// Queues commands behind the requests in flight. During a run of summary fetches, a
// further window of requests goes out behind them, so the run does not stall after them;
// a command that opens the run has its first window go out behind it, in the same write.
void Pop3Client::queueCommands(const std::vector<std::string>& lines, int nextSummary,
                               bool opensRun) {
    const bool summaryRun = m_pipeline.inSummaryRun();
    for (const std::string& line : lines) {
        m_connection->queueBytes(QByteArray::fromStdString(line + "\r\n"));
        m_pipeline.written(0, Request::Command);
    }
    if (pipelinesSummaries() && summaryRun)
        requestSummaries(nextSummary, 2 * readAhead);
    else if (pipelinesSummaries() && opensRun)
        requestSummaries(nextSummary, readAhead);
}

// The status line of the oldest command in flight, once the replies before it were read.
QCoro::Task<std::string> Pop3Client::commandReply(qint64 maxBytes) {
    while (m_pipeline.oldest().second != Request::Command)
        co_await readPendingReply();
    m_pipeline.dropOldest();
    co_return co_await readReplyLine(maxBytes);
}

// Without pipelined summaries each request waits for the reply before it. A server that
// refuses TOP, neither announced nor answered before, has no TOP (it is optional): its
// summaries come from RETR.
QCoro::Task<> Pop3Client::fetchSummaryInTurn(int n) {
    queueRequest(n, Request::Top);
    co_await readPendingReply();
    const Pop3Pipeline::Gathered& gathered = m_pipeline.gathered(n);
    if (gathered.refused && !m_topKnown)
        m_offersTop = false;
    if (gathered.error.empty()) {
        queueRequest(n, Request::List);
        co_await readPendingReply();
    }
}

// The summary of message n from its whole text (RETR), for a server without TOP: the mail
// counts as downloaded, and its text is kept for a full fetch of it that follows.
QCoro::Task<MessageSummary> Pop3Client::summaryFromRetrieval(int n) {
    Retrieval fetched = co_await retrieve(n);
    HeaderBlock head(maxHeaderBytes);
    while (!head.ended() && !fetched.text->atEnd()) {
        std::string line = fetched.text->readLine().toStdString();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        head.take(line);
    }
    fetched.text->seek(0);
    MessageSummary summary;
    summary.header = head.unfolded();
    summary.from = decodedHeaderText(headerValue(summary.header, "From"));
    summary.subject = decodedHeaderText(headerValue(summary.header, "Subject"));
    summary.bytes = long(fetched.received);
    m_retrievedForSummary = std::move(fetched);
    m_retrievedForSummaryOf = n;
    co_return summary;
}

QCoro::Task<MessageSummary> Pop3Client::fetchSummary(int n) {
    requireConnected();
    raiseEvent(onRetrieveStart);
    m_summaryAwaited = n;
    const auto done = qScopeGuard([this] { m_summaryAwaited = 0; });
    m_retrievedForSummaryOf = 0;
    if (!m_offersTop) {
        MessageSummary summary = co_await summaryFromRetrieval(n);
        raiseEvent(onRetrieveEnd);
        co_return summary;
    }
    if (pipelinesSummaries()) {
        requestSummaries(n, readAhead);
        while (!m_pipeline.summaryComplete(n))
            co_await readPendingReply();
        if (m_pipeline.gathered(n).dropped) { // read ahead while the headers held were many
            m_pipeline.forgetSummary(n);
            queueRequest(n, Request::Top);
            queueRequest(n, Request::List);
            while (!m_pipeline.summaryComplete(n))
                co_await readPendingReply();
        }
    } else {
        co_await fetchSummaryInTurn(n);
    }
    const Pop3Pipeline::Gathered gathered = m_pipeline.takeSummary(n);
    if (!m_offersTop) { // TOP was just refused
        MessageSummary summary = co_await summaryFromRetrieval(n);
        raiseEvent(onRetrieveEnd);
        co_return summary;
    }
    if (gathered.fault)
        throw MessageFault(gathered.error);
    if (!gathered.error.empty())
        throw MailError(gathered.error);
    raiseEvent(onRetrieveEnd);
    co_return gathered.summary;
}

QCoro::Task<MailMessage> Pop3Client::fetchMessage(int n, std::string folder) {
    requireConnected();
    raiseEvent(onRetrieveStart);
    const auto end = qScopeGuard([this] { raiseEvent(onRetrieveEnd); });
    bytesReceived = 0;
    Retrieval fetched;
    if (m_retrievedForSummaryOf == n)
        fetched = std::move(m_retrievedForSummary);
    else
        fetched = co_await retrieve(n);
    m_retrievedForSummaryOf = 0;
    fetched.text->close(); // the file stays until the fetch is done
    const std::string textPath = fetched.text->fileName().toStdString();
    MailMessage message;
    message.head = headerOfFile(textPath, maxHeaderBytes);
    message.from = decodedHeaderText(headerValue(message.head, "From"));
    message.subject = decodedHeaderText(headerValue(message.head, "Subject"));
    if (folder.empty())
        folder = "./";
    if (folder.back() != '/')
        folder += '/';
    // The lines extracted so far are told while the decode runs.
    std::atomic<std::int32_t> lines{0};
    const auto tellProgress = [this, &lines] {
        if (lines == bytesReceived)
            return;
        bytesReceived = lines;
        raiseEvent(onPacketReceived);
    };
    try {
        message.attachments =
            co_await saveAttachmentsAside(textPath, folder, parseUuencoded, lines, tellProgress);
    } catch (const std::exception& e) {
        tellProgress(); // the lines extracted before the failure, however quick the decode
        throw MessageFault(e.what()); // the reply was read whole: still in step
    }
    tellProgress();
    co_return message;
}

QCoro::Task<std::optional<std::map<int, std::string>>> Pop3Client::uniqueIds() {
    requireConnected();
    if (!m_offersUniqueIds)
        co_return std::nullopt;
    // The caller reads the summaries next, from the first on: with pipelining their
    // requests go out behind UIDL, and its reply, read first, is all this waits for.
    m_awaitingIds = true;
    const auto known = qScopeGuard([this] { m_awaitingIds = false; });
    // Each line holds a number and an id of at most 70 characters.
    const std::string status = co_await commandAfterPending(
        "UIDL", 1, MailConnection::statusReplyBytes + qint64(m_messageCount) * 84, true);
    if (!positive(status))
        co_return std::nullopt;
    // "n id", the id of 1 to 70 printable characters; a line of another form is passed over.
    std::map<int, std::string> ids;
    co_await readMultiLine([&ids, this](const std::string& line) {
        const long n = number(word(line, 0));
        const std::string id = word(line, 1);
        if (n > 0 && n <= m_messageCount && !id.empty() && id.size() <= 70 &&
            std::all_of(id.begin(), id.end(), [](char c) { return c > ' ' && c < 0x7f; }))
            ids[int(n)] = id;
    });
    co_return ids;
}

QCoro::Task<> Pop3Client::deleteMessage(int n) {
    requireConnected();
    const std::string status = co_await commandAfterPending("DELE " + std::to_string(n), n + 1,
                                                            MailConnection::statusReplyBytes);
    const std::string failure = deletionAnswered(n, status);
    if (!failure.empty())
        throw MailError(failure);
}

QCoro::Task<> Pop3Client::deleteMessages(std::vector<int> messages) {
    if (messages.empty())
        co_return;
    if (!m_pipelining) {
        for (const int n : messages)
            co_await deleteMessage(n);
        co_return;
    }
    requireConnected();
    std::vector<std::string> lines;
    for (const int n : messages)
        lines.push_back("DELE " + std::to_string(n));
    queueCommands(lines, messages.back() + 1, false);
    std::string failure;
    for (const int n : messages) {
        const std::string status = co_await commandReply(MailConnection::statusReplyBytes);
        const std::string refusal = deletionAnswered(n, status);
        if (failure.empty())
            failure = refusal;
    }
    if (!failure.empty())
        throw MailError(failure);
}

// Tells how DELE n was answered; the text of its failure, or "" when it was taken.
std::string Pop3Client::deletionAnswered(int n, const std::string& status) {
    m_pipeline.forgetSummary(n);
    if (word(status, 0) == "-ERR") {
        raiseEvent(onFailure);
        return refused("DELE " + std::to_string(n), status);
    }
    raiseEvent(onSuccess);
    return {};
}

QCoro::Task<> Pop3Client::disconnect() {
    if (!isConnected())
        co_return;
    std::string failure;
    try {
        co_await readPendingReplies();
        const std::string status = co_await command("QUIT");
        if (!positive(status))
            failure = refused("QUIT", status);
    } catch (const MailStopped&) {
        throw; // the session was ended after the stop
    } catch (const MailError& e) {
        failure = e.what();
    }
    closeConnection();
    raiseEvent(onDisconnect);
    if (!failure.empty())
        throw MailError(failure);
}
