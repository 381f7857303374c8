#include "TNMPOP3.h"

#include "MailError.h"
#include "MimeDecoder.h"
#include "ServerAddress.h"
#include "platform/Ascii.h"

#include <algorithm>
#include <numeric>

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

} // namespace

TNMPOP3::TNMPOP3() = default;
TNMPOP3::~TNMPOP3() = default;

bool TNMPOP3::Connected() const {
    return m_connection && m_connection->isOpen();
}

bool TNMPOP3::Secured() const {
    return m_connection && m_connection->isEncrypted();
}

void TNMPOP3::requireConnected() const {
    if (!Connected())
        throw MailError("Not Connected");
}

void TNMPOP3::closeConnection() {
    if (m_connection)
        m_connection->close();
    m_pending.clear();
    m_gathered.clear();
    m_askedThrough = 0;
    m_retrievals.clear();
    m_bytesAhead = 0;
}

// A failure of the transport (time-out, connection lost) leaves the dialogue in an unknown
// state: the connection is dropped at once, and a later close has nothing to do.
std::string TNMPOP3::readReplyLine() {
    try {
        return m_connection->readLine();
    } catch (const MailError&) {
        closeConnection();
        throw;
    }
}

std::string TNMPOP3::command(const std::string& line) {
    try {
        m_connection->writeLine(line);
    } catch (const MailError&) {
        closeConnection();
        throw;
    }
    return readReplyLine();
}

// The lines of a multi-line reply up to its closing ".", with the dot-stuffing removed.
std::vector<std::string> TNMPOP3::readMultiLine() {
    std::vector<std::string> lines;
    size_t bytes = 0;
    for (std::string line = readReplyLine(); line != "."; line = readReplyLine()) {
        if (!line.empty() && line[0] == '.')
            line.erase(0, 1);
        bytes += line.size() + 2;
        if (bytes > MaxReplyBytes) {
            closeConnection(); // the rest of the reply is still on its way
            throw MailError("The server sent a reply of more than " +
                            std::to_string(MaxReplyBytes) + " bytes");
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// USER and PASS (with STAT pipelined behind them when the server allows); false when the
// server refused the login.
bool TNMPOP3::login() {
    const std::vector<std::string> requests = {"USER " + oneLine(UserID),
                                               "PASS " + oneLine(Password), "STAT"};
    if (m_pipelining) {
        std::string batch;
        for (const std::string& r : requests)
            batch += r + "\r\n";
        try {
            m_connection->writeBytes(QByteArray::fromStdString(batch));
        } catch (const MailError&) {
            closeConnection();
            throw;
        }
        const std::string user = readReplyLine();
        const std::string pass = readReplyLine();
        const std::string stat = readReplyLine();
        if (!positive(user) || !positive(pass))
            return false;
        if (!positive(stat))
            throw MailError(stat);
        MailCount = std::int32_t(number(word(stat, 1)));
        return true;
    }
    if (!positive(command(requests[0])) || !positive(command(requests[1])))
        return false;
    const std::string stat = command(requests[2]);
    if (!positive(stat))
        throw MailError(stat);
    MailCount = std::int32_t(number(word(stat, 1)));
    return true;
}

void TNMPOP3::Connect() {
    if (UserID.empty() || Password.empty())
        throw MailError("Authentication failed");
    closeConnection();
    const ServerAddress server = parseServerAddress(Host, MailService::Pop3, Port);
    m_pipelining = false;
    MailCount = 0;
    m_connection = openMailConnection(Network, server.host, server.port, TimeOut,
                                      {OnHostResolved, OnInvalidHost, OnConnectionFailed},
                                      server.tls != TlsMode::Plain);
    if (server.tls == TlsMode::Implicit)
        m_connection->startTls(server.host);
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
        if (OnAuthenticationFailed)
            OnAuthenticationFailed(handled);
        if (handled)
            continue;
        quitAndClose();
        throw MailError("Authentication failed");
    }
    raise(OnConnect);
}

// CAPA's list (none when the server does not know CAPA); notes whether it pipelines.
std::vector<std::string> TNMPOP3::readCapabilities() {
    std::vector<std::string> caps;
    if (positive(command("CAPA")))
        caps = readMultiLine();
    m_pipelining = std::any_of(caps.begin(), caps.end(), [](const std::string& cap) {
        return asciiEqualNoCase(word(cap, 0), "PIPELINING");
    });
    return caps;
}

// STLS, required; over the secured connection the capabilities are asked for again, as
// what the server offered before TLS may have been forged.
void TNMPOP3::startTls(const std::string& host, const std::vector<std::string>& caps) {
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
    m_connection->startTls(host);
    readCapabilities();
}

void TNMPOP3::quitAndClose() {
    try {
        command("QUIT");
    } catch (const MailError&) {
    }
    closeConnection();
}

void TNMPOP3::queueRequest(int n, Request request) {
    const std::string number = std::to_string(n);
    const std::string line = request == Request::Top    ? "TOP " + number + " 0\r\n"
                             : request == Request::List ? "LIST " + number + "\r\n"
                                                        : "RETR " + number + "\r\n";
    try {
        m_connection->queueBytes(QByteArray::fromStdString(line));
    } catch (const MailError&) {
        closeConnection();
        throw;
    }
    m_pending.emplace_back(n, request);
    if (request != Request::Retr)
        ++m_gathered[n].outstanding;
}

// Keeps the summary requests of the next count messages from `from` on in flight. A run
// asks in rising order, so only messages past the highest one asked are new, besides
// `from` itself when its summary was asked for and taken before.
void TNMPOP3::requestSummaries(int from, int count) {
    const int last = std::max(from, std::min(from + count - 1, int(MailCount)));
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
void TNMPOP3::retrieveAhead(int n, const Gathered& gathered) {
    if (!m_pipelining || !WillRetrieve || !gathered.error.empty() || m_retrievals.count(n))
        return;
    const long bytes = gathered.summary.Bytes;
    if (m_bytesAhead > 0 && m_bytesAhead + bytes > RetrieveAheadBytes)
        return;
    if (!WillRetrieve(gathered.summary))
        return;
    queueRequest(n, Request::Retr);
    m_retrievals[n].bytes = bytes;
    m_bytesAhead += bytes;
}

// The lines of RETR n's reply: the fetch sent ahead when there is one, else asked for now.
std::vector<std::string> TNMPOP3::retrieve(int n) {
    const auto ahead = m_retrievals.find(n);
    if (ahead == m_retrievals.end()) {
        const std::string status = commandAfterPending("RETR " + std::to_string(n), n + 1);
        if (!positive(status))
            throw MailError(status);
        return readMultiLine();
    }
    while (!ahead->second.arrived)
        readPendingReply();
    Retrieval fetched = std::move(ahead->second);
    m_retrievals.erase(ahead);
    m_bytesAhead -= fetched.bytes;
    if (!positive(fetched.status))
        throw MailError(fetched.status);
    return std::move(fetched.lines);
}

// Reads the reply to the oldest request in flight into what is gathered for its message.
void TNMPOP3::readPendingReply() {
    const auto [n, request] = m_pending.front();
    m_pending.pop_front();
    if (request == Request::Retr) {
        Retrieval& fetched = m_retrievals[n];
        fetched.status = readReplyLine();
        if (positive(fetched.status))
            fetched.lines = readMultiLine();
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
        gathered.summary.Bytes = number(word(status, 2));
    } else {
        std::vector<std::string> lines = readMultiLine();
        lines.erase(std::find(lines.begin(), lines.end(), std::string()), lines.end());
        gathered.summary.Header = unfoldedHeaderLines(lines);
        gathered.summary.From = headerValue(gathered.summary.Header, "From");
        gathered.summary.Subject = headerValue(gathered.summary.Header, "Subject");
    }
    if (gathered.outstanding == 0)
        retrieveAhead(n, gathered);
}

// Every request in flight answered: the next command's reply is the next line.
void TNMPOP3::readPendingReplies() {
    while (!m_pending.empty())
        readPendingReply();
}

// A command sent behind the requests still in flight (only a pipelining server has any);
// their replies come first and are kept. During a run of summary fetches, a further
// window of requests goes out behind the command, so the run does not stall after it.
std::string TNMPOP3::commandAfterPending(const std::string& line, int nextSummary) {
    const bool summaryRun = !m_pending.empty() || !m_gathered.empty();
    try {
        m_connection->queueBytes(QByteArray::fromStdString(line + "\r\n"));
    } catch (const MailError&) {
        closeConnection();
        throw;
    }
    m_pending.emplace_back(0, Request::Command);
    if (m_pipelining && summaryRun)
        requestSummaries(nextSummary, 2 * ReadAhead);
    while (m_pending.front().second != Request::Command)
        readPendingReply();
    m_pending.pop_front();
    return readReplyLine();
}

bool TNMPOP3::complete(int n) const {
    const auto it = m_gathered.find(n);
    return it != m_gathered.end() && it->second.outstanding == 0;
}

// Without pipelining each request waits for the reply before it.
void TNMPOP3::fetchSummaryInTurn(int n) {
    queueRequest(n, Request::Top);
    readPendingReply();
    if (m_gathered[n].error.empty()) {
        queueRequest(n, Request::List);
        readPendingReply();
    }
}

void TNMPOP3::GetSummary(int n) {
    requireConnected();
    raise(OnRetrieveStart);
    if (m_pipelining) {
        requestSummaries(n, ReadAhead);
        while (!complete(n))
            readPendingReply();
    } else {
        fetchSummaryInTurn(n);
    }
    const auto it = m_gathered.find(n);
    const Gathered gathered = std::move(it->second);
    m_gathered.erase(it);
    if (!gathered.error.empty())
        throw MailError(gathered.error);
    Summary = gathered.summary;
    raise(OnRetrieveEnd);
}

void TNMPOP3::GetMailMessage(int n) {
    requireConnected();
    raise(OnRetrieveStart);
    try {
        BytesRecvd = 0;
        const std::vector<std::string> lines = retrieve(n);
        std::string raw;
        raw.reserve(std::accumulate(
            lines.begin(), lines.end(), size_t(0),
            [](size_t sum, const std::string& line) { return sum + line.size() + 2; }));
        for (const std::string& line : lines)
            raw.append(line).append("\r\n");
        const auto headEnd = std::find(lines.begin(), lines.end(), std::string());
        MailMessage = {};
        MailMessage.Head = unfoldedHeaderLines({lines.begin(), headEnd});
        MailMessage.From = headerValue(MailMessage.Head, "From");
        MailMessage.Subject = headerValue(MailMessage.Head, "Subject");
        MailMessage.Body.assign(headEnd == lines.end() ? headEnd : headEnd + 1, lines.end());
        std::string folder = AttachFilePath.empty() ? "./" : AttachFilePath;
        if (folder.back() != '/')
            folder += '/';
        try {
            MailMessage.Attachments = saveAttachments(raw, folder, Parse, [this] {
                ++BytesRecvd;
                raise(OnPacketRecvd);
            });
        } catch (const MailError&) {
            throw;
        } catch (const std::exception& e) {
            throw MailError(e.what());
        }
        if (DeleteOnRead) {
            const std::string deleted = command("DELE " + std::to_string(n));
            if (!positive(deleted))
                throw MailError(deleted);
        }
    } catch (const MailError&) {
        raise(OnRetrieveEnd);
        throw;
    }
    raise(OnRetrieveEnd);
}

void TNMPOP3::DeleteMailMessage(int n) {
    requireConnected();
    const std::string status = commandAfterPending("DELE " + std::to_string(n), n + 1);
    m_gathered.erase(n);
    if (word(status, 0) == "-ERR") {
        raise(OnFailure);
        throw MailError(status);
    }
    raise(OnSuccess);
}

void TNMPOP3::Disconnect() {
    if (!Connected())
        return;
    std::string failure;
    try {
        readPendingReplies();
        const std::string status = command("QUIT");
        if (!positive(status))
            failure = status;
    } catch (const MailError& e) {
        failure = e.what();
    }
    closeConnection();
    raise(OnDisconnect);
    if (!failure.empty())
        throw MailError(failure);
}
