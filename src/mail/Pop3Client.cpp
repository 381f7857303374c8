#include "Pop3Client.h"

#include "MailError.h"
#include "MimeDecoder.h"
#include "ServerAddress.h"
#include "platform/Ascii.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <algorithm>

namespace {

void raise(const std::function<void()>& event) {
    if (event)
        event();
}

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

// The lines of text, each ended by CRLF.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

// The next line of a message's text file without its CRLF; false at the end.
bool nextLine(QTemporaryFile& file, std::string& line) {
    if (file.atEnd())
        return false;
    line = file.readLine().toStdString();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return true;
}

} // namespace

std::string pop3ResponseCode(const std::string& reply) {
    const std::string code = word(reply, 1);
    if (code.size() < 3 || code[0] != '[')
        return {};
    const size_t end = code.find_first_of("/]");
    if (end == std::string::npos)
        return {};
    std::string level = code.substr(1, end - 1);
    for (char& c : level)
        c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    return level;
}

Pop3Client::Retrieval::Retrieval() = default;
Pop3Client::Retrieval::Retrieval(Retrieval&&) noexcept = default;
Pop3Client::Retrieval& Pop3Client::Retrieval::operator=(Retrieval&&) noexcept = default;
Pop3Client::Retrieval::~Retrieval() = default;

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
    m_pending.clear();
    m_gathered.clear();
    m_askedThrough = 0;
    m_retrievals.clear();
    m_bytesAhead = 0;
    m_bytesHeld = 0;
    m_retrieveAheadOff = false;
    m_awaited = 0;
}

// Runs one step of the dialogue on the connection. A failure of the transport (time-out,
// connection lost) leaves the dialogue in an unknown state: the connection is dropped at
// once, and a later close has nothing to do. A fault of one message leaves it in step.
template <typename Step> auto Pop3Client::onConnection(Step step) {
    try {
        return step();
    } catch (const MessageFault&) {
        throw;
    } catch (const MailStopped&) {
        quitAfterStop();
        throw;
    } catch (const MailError&) {
        closeConnection();
        throw;
    }
}

// The first line of the next reply. Without it nothing tells what follows, so one over
// the limit puts the whole dialogue out of step.
std::string Pop3Client::readReplyLine() {
    return onConnection([this] {
        m_connection->startReply(qint64(maxReplyBytes));
        try {
            return m_connection->readLine();
        } catch (const MessageFault& e) {
            throw MailError(e.what());
        }
    });
}

std::string Pop3Client::command(const std::string& line) {
    onConnection([&] { m_connection->writeLine(line); });
    return readReplyLine();
}

void Pop3Client::readMultiLine(const std::function<void(const std::string& line)>& take) {
    std::string fault;
    while (true) {
        std::string line;
        try {
            line = onConnection([this] { return m_connection->readLine(); });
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

// USER, then PASS, then STAT, each after the reply to the one before; false when the
// server refused the login.
bool Pop3Client::login() {
    for (const std::string& request : {"USER " + oneLine(userId), "PASS " + oneLine(password)}) {
        const std::string reply = command(request);
        if (!positive(reply)) {
            loginReply = reply;
            return false;
        }
    }
    const std::string stat = command("STAT");
    if (!positive(stat))
        throw MailError(stat);
    mailCount = std::int32_t(number(word(stat, 1)));
    return true;
}

void Pop3Client::connect() {
    if (userId.empty() || password.empty())
        throw MailError("Authentication failed");
    closeConnection();
    const ServerAddress server = parseServerAddress(host, MailService::Pop3, port);
    m_pipelining = false;
    mailCount = 0;
    loginReply.clear();
    m_connection = openMailConnection(network, server.host, server.port, timeout,
                                      {onHostResolved, onInvalidHost, onConnectionFailed},
                                      server.tls != TlsMode::Plain);
    if (server.tls == TlsMode::Implicit)
        onConnection([&] { m_connection->startTls(server.host); });
    const std::string greeting = readReplyLine();
    if (!positive(greeting)) {
        closeConnection();
        throw MailError(greeting);
    }
    const std::vector<std::string> caps = readCapabilities();
    if (server.tls == TlsMode::StartTls)
        startTls(server.host, caps);
    while (!login()) {
        bool handled = false;
        if (onAuthenticationFailed)
            onAuthenticationFailed(handled);
        if (handled)
            continue;
        quitAndClose();
        // A login refused for now (RFC 2449, 3206) is no wrong password.
        const std::string code = pop3ResponseCode(loginReply);
        throw MailError(code == "LOGIN-DELAY" || code == "IN-USE" ? loginReply
                                                                  : "Authentication failed");
    }
    raise(onConnect);
}

// CAPA's list (none when the server does not know CAPA); notes whether it pipelines.
std::vector<std::string> Pop3Client::readCapabilities() {
    std::vector<std::string> caps;
    if (positive(command("CAPA")))
        readMultiLine([&](const std::string& cap) { caps.push_back(cap); });
    m_pipelining = std::any_of(caps.begin(), caps.end(), [](const std::string& cap) {
        return asciiEqualNoCase(word(cap, 0), "PIPELINING");
    });
    return caps;
}

// STLS, required; over the secured connection the capabilities are asked for again, as
// what the server offered before TLS may have been forged.
void Pop3Client::startTls(const std::string& host, const std::vector<std::string>& caps) {
    if (std::none_of(caps.begin(), caps.end(), [](const std::string& cap) {
            return asciiEqualNoCase(word(cap, 0), "STLS");
        })) {
        quitAndClose();
        throw MailError(host + " does not offer STLS, so nothing was sent");
    }
    const std::string go = command("STLS");
    if (!positive(go)) {
        quitAndClose();
        throw MailError(go);
    }
    onConnection([&] { m_connection->startTls(host); });
    readCapabilities();
}

void Pop3Client::quitAndClose() {
    try {
        command("QUIT");
    } catch (const MailError&) {
    }
    closeConnection();
}

// A stopped session ends with QUIT behind whatever is still in flight, so the deletions
// asked for so far take effect; the replies still on their way are dropped.
void Pop3Client::quitAfterStop() {
    if (!isConnected())
        return;
    try {
        m_connection->queueBytes("QUIT\r\n");
        m_connection->drainUntilClosed(std::min(timeout, quitAfterStopMs));
    } catch (const MailError&) {
    }
    closeConnection();
    raise(onDisconnect);
}

void Pop3Client::queueRequest(int n, Request request) {
    const std::string number = std::to_string(n);
    const std::string line = request == Request::Top    ? "TOP " + number + " 0\r\n"
                             : request == Request::List ? "LIST " + number + "\r\n"
                                                        : "RETR " + number + "\r\n";
    onConnection([&] { m_connection->queueBytes(QByteArray::fromStdString(line)); });
    m_pending.emplace_back(n, request);
    if (request != Request::Retr)
        ++m_gathered[n].outstanding;
}

// Keeps the summary requests of the next count messages from `from` on in flight. A run
// asks in rising order, so only messages past the highest one asked are new, besides
// `from` itself when its summary was asked for and taken before.
void Pop3Client::requestSummaries(int from, int count) {
    const int last = std::max(from, std::min(from + count - 1, int(mailCount)));
    const auto ask = [this](int n) {
        queueRequest(n, Request::Top);
        queueRequest(n, Request::List);
    };
    if (from <= m_askedThrough && !m_gathered.count(from))
        ask(from);
    for (int n = std::max(from, m_askedThrough + 1); n <= last; ++n)
        ask(n);
    m_askedThrough = std::max(m_askedThrough, last);
}

// RETR right behind a summary read ahead, when the caller will fetch that message and the
// fetches already ahead leave room.
void Pop3Client::retrieveAhead(int n, const Gathered& gathered) {
    if (!m_pipelining || m_retrieveAheadOff || !willRetrieve || !gathered.error.empty() ||
        m_retrievals.count(n))
        return;
    const long bytes = gathered.summary.bytes;
    if (m_bytesAhead > 0 && m_bytesAhead + bytes > retrieveAheadBytes)
        return;
    if (!willRetrieve(gathered.summary))
        return;
    queueRequest(n, Request::Retr);
    m_retrievals[n].bytes = bytes;
    m_bytesAhead += bytes;
}

// The text of RETR n's reply into a temporary file. A reply read ahead of the caller is
// dropped once the bytes held would pass retrieveAheadBytes.
void Pop3Client::readRetrieval(int n, Retrieval& fetched) {
    const bool ahead = n != m_awaited;
    fetched.text = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                    QStringLiteral("/corvane-message-XXXXXX"));
    bool written = fetched.text->open();
    try {
        readMultiLine([&](const std::string& line) {
            fetched.received += qint64(line.size()) + 2;
            if (fetched.dropped)
                return;
            if (ahead && m_bytesHeld + fetched.received > retrieveAheadBytes) {
                fetched.dropped = true;
                fetched.text.reset();
                m_retrieveAheadOff = true;
                return;
            }
            written =
                written &&
                fetched.text->write(line.data(), qint64(line.size())) == qint64(line.size()) &&
                fetched.text->write("\r\n", 2) == 2;
        });
    } catch (const MessageFault& e) {
        fetched.fault = e.what();
    }
    if (ahead && !fetched.dropped) {
        fetched.held = fetched.received;
        m_bytesHeld += fetched.held;
    }
    if (!written && !fetched.dropped && fetched.fault.empty())
        fetched.fault = "Cannot write a temporary file in " + QDir::tempPath().toStdString();
}

// RETR n's reply: the fetch sent ahead when there is one and it was kept, else asked for
// now. A refusal is a MailError, a message that cannot be read a MessageFault.
Pop3Client::Retrieval Pop3Client::retrieve(int n) {
    m_awaited = n;
    const auto done = qScopeGuard([this] { m_awaited = 0; });
    Retrieval fetched;
    const auto ahead = m_retrievals.find(n);
    if (ahead != m_retrievals.end()) {
        while (!ahead->second.arrived)
            readPendingReply();
        fetched = std::move(ahead->second);
        m_retrievals.erase(ahead);
        m_bytesAhead -= fetched.bytes;
        m_bytesHeld -= fetched.held;
    }
    if (!fetched.arrived || fetched.dropped) {
        fetched = {};
        fetched.status = commandAfterPending("RETR " + std::to_string(n), n + 1);
        if (positive(fetched.status))
            readRetrieval(n, fetched);
    }
    if (!positive(fetched.status))
        throw MailError(fetched.status);
    if (!fetched.fault.empty())
        throw MessageFault(fetched.fault);
    fetched.text->seek(0);
    return fetched;
}

// Reads the reply to the oldest request in flight into what is gathered for its message.
void Pop3Client::readPendingReply() {
    const auto [n, request] = m_pending.front();
    m_pending.pop_front();
    if (request == Request::Retr) {
        Retrieval& fetched = m_retrievals[n];
        fetched.status = readReplyLine();
        if (positive(fetched.status))
            readRetrieval(n, fetched);
        fetched.arrived = true;
        return;
    }
    Gathered& gathered = m_gathered[n];
    --gathered.outstanding;
    const std::string status = readReplyLine();
    if (!positive(status)) {
        if (gathered.error.empty())
            gathered.error = status;
    } else if (request == Request::List) {
        gathered.summary.bytes = number(word(status, 2));
    } else {
        std::string header; // up to the blank line that ends it
        bool ended = false;
        try {
            readMultiLine([&](const std::string& line) {
                ended = ended || line.empty();
                if (!ended)
                    header.append(line).append("\r\n");
            });
            const std::vector<std::string> lines = splitLines(header);
            gathered.summary.header = unfoldedHeaderLines(lines);
            gathered.summary.from = headerValue(gathered.summary.header, "From");
            gathered.summary.subject = headerValue(gathered.summary.header, "Subject");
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
void Pop3Client::readPendingReplies() {
    while (!m_pending.empty())
        readPendingReply();
}

// A command sent behind the requests still in flight (only a pipelining server has any);
// their replies come first and are kept. During a run of summary fetches, a further
// window of requests goes out behind the command, so the run does not stall after it.
std::string Pop3Client::commandAfterPending(const std::string& line, int nextSummary) {
    const bool summaryRun = !m_pending.empty() || !m_gathered.empty();
    onConnection([&] { m_connection->queueBytes(QByteArray::fromStdString(line + "\r\n")); });
    m_pending.emplace_back(0, Request::Command);
    if (m_pipelining && summaryRun)
        requestSummaries(nextSummary, 2 * readAhead);
    while (m_pending.front().second != Request::Command)
        readPendingReply();
    m_pending.pop_front();
    return readReplyLine();
}

bool Pop3Client::complete(int n) const {
    const auto it = m_gathered.find(n);
    return it != m_gathered.end() && it->second.outstanding == 0;
}

// Without pipelining each request waits for the reply before it.
void Pop3Client::fetchSummaryInTurn(int n) {
    queueRequest(n, Request::Top);
    readPendingReply();
    if (m_gathered[n].error.empty()) {
        queueRequest(n, Request::List);
        readPendingReply();
    }
}

void Pop3Client::fetchSummary(int n) {
    requireConnected();
    raise(onRetrieveStart);
    if (m_pipelining) {
        requestSummaries(n, readAhead);
        while (!complete(n))
            readPendingReply();
    } else {
        fetchSummaryInTurn(n);
    }
    const auto it = m_gathered.find(n);
    const Gathered gathered = std::move(it->second);
    m_gathered.erase(it);
    if (gathered.fault)
        throw MessageFault(gathered.error);
    if (!gathered.error.empty())
        throw MailError(gathered.error);
    summary = gathered.summary;
    raise(onRetrieveEnd);
}

void Pop3Client::fetchMessage(int n) {
    requireConnected();
    raise(onRetrieveStart);
    try {
        bytesReceived = 0;
        Retrieval fetched = retrieve(n);
        QTemporaryFile& text = *fetched.text;
        message = {};
        std::vector<std::string> head;
        std::string line;
        while (nextLine(text, line) && !line.empty())
            head.push_back(line);
        message.head = unfoldedHeaderLines(head);
        message.from = headerValue(message.head, "From");
        message.subject = headerValue(message.head, "Subject");
        while (nextLine(text, line))
            message.body.push_back(line);
        std::string folder = attachmentFolder.empty() ? "./" : attachmentFolder;
        if (folder.back() != '/')
            folder += '/';
        text.close();
        try {
            message.attachments = saveAttachmentsFromFile(text.fileName().toStdString(), folder,
                                                          parseUuencoded, [this] {
                                                              ++bytesReceived;
                                                              raise(onPacketReceived);
                                                          });
        } catch (const std::exception& e) {
            throw MessageFault(e.what()); // the reply was read whole: still in step
        }
        if (deleteOnRead) {
            const std::string deleted = command("DELE " + std::to_string(n));
            if (!positive(deleted))
                throw MailError(deleted);
        }
    } catch (const MailError&) {
        raise(onRetrieveEnd);
        throw;
    }
    raise(onRetrieveEnd);
}

void Pop3Client::deleteMessage(int n) {
    requireConnected();
    const std::string status = commandAfterPending("DELE " + std::to_string(n), n + 1);
    m_gathered.erase(n);
    if (word(status, 0) == "-ERR") {
        raise(onFailure);
        throw MailError(status);
    }
    raise(onSuccess);
}

void Pop3Client::disconnect() {
    if (!isConnected())
        return;
    std::string failure;
    try {
        readPendingReplies();
        const std::string status = command("QUIT");
        if (!positive(status))
            failure = status;
    } catch (const MailStopped&) {
        throw; // the session was ended after the stop
    } catch (const MailError& e) {
        failure = e.what();
    }
    closeConnection();
    raise(onDisconnect);
    if (!failure.empty())
        throw MailError(failure);
}
