#include "ImapClient.h"

#include "MailError.h"
#include "MimeDecoder.h"
#include "ServerAddress.h"
#include "platform/Ascii.h"
#include "platform/FileSystem.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// The header lines of a header block, up to the blank line that ends it.
std::vector<std::string> headerLines(const std::string& block) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < block.size();) {
        size_t end = block.find('\n', start);
        if (end == std::string::npos)
            end = block.size();
        std::string line = block.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// A single-part structure is a list whose first value is its type, a string; a multipart
// one starts with the list of its first part.
bool hasPartsAfterTheFirst(const ImapValue* structure) {
    if (!structure || structure->kind != ImapValue::Kind::List)
        return true;
    return structure->items.size() > 2 && structure->items[0].kind == ImapValue::Kind::List &&
           structure->items[1].kind == ImapValue::Kind::List;
}

bool holdsFlag(const ImapValue* flags, const char* flag) {
    return flags && std::any_of(flags->items.begin(), flags->items.end(),
                                [flag](const ImapValue& f) { return f.isAtom(flag); });
}

// Quoted when it can be, else a literal (which takes any byte, UTF-8 too).
void appendArgument(std::vector<std::string>& pieces, const std::string& text) {
    if (const std::optional<std::string> quoted = imapQuoted(text)) {
        pieces.back() += *quoted;
        return;
    }
    pieces.push_back(text);
    pieces.emplace_back(); // the text after the literal
}

} // namespace

ImapClient::ImapClient() = default;
ImapClient::~ImapClient() = default;

bool ImapClient::isConnected() const {
    return m_connection && m_connection->isOpen();
}

bool ImapClient::isSecured() const {
    return m_connection && m_connection->isEncrypted();
}

bool ImapClient::offers(const std::string& capability) const {
    return m_capabilities.count(asciiUpper(capability)) > 0;
}

void ImapClient::closeConnection() {
    if (m_connection)
        m_connection->close();
}

std::string ImapClient::nextTag() {
    std::string number = std::to_string(++m_tagNumber);
    return "A" + std::string(number.size() < 4 ? 4 - number.size() : 0, '0') + number;
}

// A stop during a step ends the session with LOGOUT: nothing else is pending, as every
// deletion took hold when it was asked for.
template <typename T> QCoro::Task<T> ImapClient::onConnection(QCoro::Task<T> step) {
    return runUnlessStopped(std::move(step), [this] { return logoutAfterStop(); });
}

QCoro::Task<ImapResponse> ImapClient::readResponse() {
    co_return co_await onConnection(readResponseSteps(nullptr));
}

// Reads one response whole: its lines, and between them the literals they announce. A mail
// text awaited goes to its file, other literals to memory up to maxFieldBytes;
// what passes its bound is read and dropped, so the dialogue stays in step.
QCoro::Task<ImapResponse> ImapClient::readResponseSteps(TextsAwaited* texts) {
    m_connection->startReply(maxReplyBytes);
    ImapResponseParser parser;
    std::string dropped;
    bool routed = false; // a mail's text is the first literal of its response
    std::string line;
    std::string failure;
    try {
        line = co_await m_connection->readStatusLine();
    } catch (const MailStopped&) {
        throw;
    } catch (const MailError& e) {
        failure = e.what();
    }
    if (!failure.empty()) // a server that said BYE has said why it closed
        throw MailError(m_bye.empty() ? failure : m_bye);
    const std::string first = line;
    while (const std::optional<std::uint64_t> size = parser.takeLine(std::move(line))) {
        const auto bytes = std::int64_t(std::min<std::uint64_t>(*size, INT64_MAX));
        if (bytes > maxReplyBytes) {
            closeConnection();
            throw MailError("The server announced a literal of " + std::to_string(*size) +
                            " bytes, more than " + std::to_string(maxReplyBytes));
        }
        if (Mail* mail = routed ? nullptr : textOf(first, texts)) {
            routed = true;
            co_await readText(*mail, bytes);
            parser.skipLiteral();
        } else if (bytes > maxFieldBytes) {
            dropped = "The server sent a field of " + std::to_string(bytes) + " bytes, more than " +
                      std::to_string(maxFieldBytes);
            co_await m_connection->readBytes(bytes, nullptr);
            parser.skipLiteral();
        } else {
            std::string literal;
            literal.reserve(size_t(bytes));
            co_await m_connection->readBytes(
                bytes, [&](const char* piece, qint64 got) { literal.append(piece, size_t(got)); });
            parser.takeLiteral(std::move(literal));
        }
        line = co_await m_connection->readStatusLine();
    }
    ImapResponse response = parser.response();
    if (response.fault.empty() && !dropped.empty()) {
        response.fault = dropped;
        response.values.clear();
    }
    co_return response;
}

ImapClient::Mail* ImapClient::textOf(const std::string& firstLine, TextsAwaited* texts) {
    if (!texts || firstLine.rfind("* ", 0) != 0)
        return nullptr;
    const size_t at = firstLine.find("UID ");
    if (at == std::string::npos || (firstLine[at - 1] != '(' && firstLine[at - 1] != ' '))
        return nullptr;
    const auto uid = std::uint32_t(std::strtoul(firstLine.c_str() + at + 4, nullptr, 10));
    const auto awaited = texts->find(uid);
    return awaited == texts->end() || awaited->second->textArrived ? nullptr : awaited->second;
}

// The mail's text into its file; one larger than the mail's declared size is read and
// dropped, and spoils that mail only.
QCoro::Task<> ImapClient::readText(Mail& mail, std::int64_t bytes) {
    mail.textArrived = true;
    QIODevice* file = bytes <= mail.summary.bytes ? mail.text.get() : nullptr;
    if (!file)
        mail.textFault = "The server sent a mail of " + std::to_string(bytes) +
                         " bytes, larger than the " + std::to_string(mail.summary.bytes) +
                         " it declared";
    int writeError = 0; // errno of the first write that failed
    co_await m_connection->readBytes(bytes, [&](const char* piece, qint64 got) {
        if (file && !writeError && file->write(piece, got) != got)
            writeError = errno ? errno : EIO;
    });
    // What the buffer still holds must reach the file: a full disk may show only then.
    if (file && !writeError && !mail.text->flush())
        writeError = errno ? errno : EIO;
    if (writeError) { // every later mail would fail the same way: the check fails
        mail.textRefused = true;
        mail.textFault = "Cannot write the temporary file " +
                         QFile::encodeName(mail.text->fileName()).toStdString() + ": " +
                         std::strerror(writeError);
    }
}

QCoro::Task<ImapResponse> ImapClient::command(std::vector<std::string> pieces) {
    co_return co_await onConnection(commandSteps(std::move(pieces)));
}

// Writes the command's text, each literal after its size: at once with LITERAL+, else once
// the server asked for it with a continuation request.
QCoro::Task<ImapResponse> ImapClient::commandSteps(std::vector<std::string> pieces) {
    const std::string tag = nextTag();
    const bool literalPlus = offers("LITERAL+");
    std::string pending = tag + " " + pieces[0];
    for (size_t i = 1; i + 1 < pieces.size(); i += 2) {
        const std::string& literal = pieces[i];
        pending += "{" + std::to_string(literal.size()) + (literalPlus ? "+}\r\n" : "}\r\n");
        if (!literalPlus) {
            co_await m_connection->writeBytes(QByteArray::fromStdString(pending));
            pending.clear();
            while (true) {
                ImapResponse response = co_await readResponseSteps(nullptr);
                if (response.kind == ImapResponse::Kind::Continuation)
                    break;
                if (response.kind == ImapResponse::Kind::Tagged && response.tag == tag)
                    co_return response; // refused before the literal
                takeUntagged(response);
            }
        }
        pending += literal + pieces[i + 1];
    }
    co_await m_connection->writeBytes(QByteArray::fromStdString(pending + "\r\n"));
    co_return co_await awaitTagged(tag, nullptr);
}

QCoro::Task<ImapResponse> ImapClient::awaitTagged(const std::string& tag, TextsAwaited* texts) {
    while (true) {
        ImapResponse response = co_await readResponseSteps(texts);
        if (response.kind == ImapResponse::Kind::Tagged) {
            if (response.tag == tag)
                co_return response;
            if (m_unawaited.erase(response.tag))
                continue;
            closeConnection();
            throw MailError("The server answered a command it was not sent: " + response.line);
        }
        if (response.kind == ImapResponse::Kind::Continuation) {
            closeConnection();
            throw MailError("The server asked for more of a command that was whole: " +
                            response.line);
        }
        takeUntagged(response);
    }
}

QCoro::Task<ImapResponse> ImapClient::commandOk(std::vector<std::string> pieces) {
    ImapResponse response = co_await command(std::move(pieces));
    if (response.status != "OK")
        throw MailError(response.line);
    co_return response;
}

void ImapClient::takeCapabilities(const std::string& list) {
    m_capabilities.clear();
    for (size_t start = 0; start < list.size();) {
        const size_t end = std::min(list.find(' ', start), list.size());
        if (end > start)
            m_capabilities.insert(asciiUpper(list.substr(start, end - start)));
        start = end + 1;
    }
}

void ImapClient::takeUntagged(const ImapResponse& response) {
    if (response.status == "BYE")
        m_bye = response.line;
    if (response.codeName() == "CAPABILITY")
        takeCapabilities(response.codeArgument());
    if (response.codeName() == "UIDVALIDITY")
        m_uidValidity = std::uint32_t(std::strtoul(response.codeArgument().c_str(), nullptr, 10));
    if (response.name == "CAPABILITY") {
        std::string list;
        for (const ImapValue& value : response.values)
            list += value.str() + " ";
        takeCapabilities(list);
    }
    if (response.name == "EXISTS")
        m_exists = response.number;
    if (response.name == "EXPUNGE" && m_exists > 0)
        --m_exists;
    if (response.name == "FETCH")
        takeFetch(response);
}

// A mail's part of the summary fetch; other FETCH responses (flags another client changed)
// are passed over.
void ImapClient::takeFetch(const ImapResponse& response) {
    // Only numbers the folder holds (the server tells of new mails before it sends them);
    // the headers together stay within maxReplyBytes.
    if (!m_readingSummaries || response.number <= 0 || response.number > m_exists)
        return;
    m_summaryBytes += std::int64_t(response.line.size());
    for (const ImapValue& value : response.values)
        if (const ImapValue* header = value.item("BODY[HEADER]"))
            m_summaryBytes += std::int64_t(header->str().size());
    if (m_summaryBytes > maxReplyBytes) {
        closeConnection();
        throw MailError("The server sent more than " + std::to_string(maxReplyBytes) +
                        " bytes of headers");
    }
    Mail& mail = m_summaries[response.number];
    if (!response.fault.empty()) {
        mail.fault = response.fault;
        return;
    }
    static const ImapValue none;
    const ImapValue& items = response.values.empty() ? none : response.values[0];
    const ImapValue* uid = items.item("UID");
    const ImapValue* header = items.item("BODY[HEADER]");
    if (!uid || uid->number() == 0 || uid->number() > UINT32_MAX || !header) {
        mail.fault = "The server's summary of the mail lacks its UID or header: " + response.line;
        return;
    }
    mail.fault.clear();
    mail.uid = std::uint32_t(uid->number());
    const ImapValue* size = items.item("RFC822.SIZE");
    mail.summary.bytes = size ? long(std::min<std::uint64_t>(size->number(), LONG_MAX)) : 0;
    mail.summary.header = unfoldedHeaderLines(headerLines(header->str()));
    mail.summary.from = headerValue(mail.summary.header, "From");
    mail.summary.subject = headerValue(mail.summary.header, "Subject");
    mail.attachments = hasPartsAfterTheFirst(items.item("BODYSTRUCTURE"));
    mail.seen = holdsFlag(items.item("FLAGS"), "\\Seen");
}

QCoro::Task<> ImapClient::readCapabilities() {
    co_await commandOk({"CAPABILITY"});
}

// STARTTLS before anything else; the capabilities read before it may have been forged, so
// they are asked for again.
QCoro::Task<> ImapClient::startTls(const std::string& host) {
    if (!offers("STARTTLS")) {
        co_await logoutAndClose();
        throw MailError(host + " does not offer STARTTLS, so nothing was sent");
    }
    const ImapResponse go = co_await command({"STARTTLS"});
    if (go.status != "OK") {
        co_await logoutAndClose();
        throw MailError(go.line);
    }
    co_await onConnection(m_connection->startTls(host));
    m_capabilities.clear();
    co_await readCapabilities();
}

// LOGIN; false when the server refused it, whose line loginReply() then gives.
QCoro::Task<bool> ImapClient::login(const MailboxLogin& settings, const std::string& user) {
    std::vector<std::string> pieces{"LOGIN "};
    appendArgument(pieces, user);
    pieces.back() += " ";
    appendArgument(pieces, settings.password);
    const ImapResponse reply = co_await command(std::move(pieces));
    if (reply.status == "OK") {
        if (reply.codeName() == "CAPABILITY")
            takeCapabilities(reply.codeArgument());
        else
            co_await readCapabilities();
        co_return true;
    }
    m_loginReply = reply.line;
    co_return false;
}

// AUTHENTICATE with the token, its initial response in the command when SASL-IR is offered.
QCoro::Task<> ImapClient::loginWithToken(const ServerAddress& server, const std::string& user,
                                         std::string token) {
    const TokenMechanism mechanism = *server.tokenMechanism;
    if (!offers(std::string("AUTH=") + mechanismName(mechanism))) {
        co_await logoutAndClose();
        throw MailError(server.host + " does not offer AUTHENTICATE " + mechanismName(mechanism) +
                        ", so nothing was sent");
    }
    // Without SASL-IR no line can hold the response: it follows the empty challenge.
    const TokenSignIn signIn{mechanism,     server.host,  server.port,
                             user,          accessTokens, offers("SASL-IR") ? size_t(0) : size_t(1),
                             "AUTHENTICATE"};
    std::string tag;
    std::exception_ptr failure;
    try {
        co_await signIn.run(std::move(token),
                            [this, &tag](const std::string& line) { return tokenStep(tag, line); });
    } catch (const MailStopped&) {
        throw;
    } catch (const MailError&) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await logoutAndClose();
        std::rethrow_exception(failure);
    }
    co_await readCapabilities();
}

// One line of a token sign-in: a new AUTHENTICATE gets a tag, an answer to a challenge none.
QCoro::Task<SaslReply> ImapClient::tokenStep(std::string& tag, std::string line) {
    if (line.rfind("AUTHENTICATE ", 0) == 0) {
        tag = nextTag();
        line = tag + " " + line;
    }
    co_await onConnection(m_connection->writeLine(line));
    while (true) {
        const ImapResponse response = co_await readResponse();
        if (response.kind == ImapResponse::Kind::Continuation)
            co_return SaslReply{SaslReply::Challenge, response.text};
        if (response.kind == ImapResponse::Kind::Tagged && response.tag == tag) {
            if (response.status == "OK")
                co_return SaslReply{SaslReply::Accepted, response.line};
            m_loginReply = response.line;
            co_return SaslReply{SaslReply::Refused, response.line};
        }
        takeUntagged(response);
    }
}

// ID names the program to a server that asks; UTF8=ACCEPT lets headers and folder names
// come and go as UTF-8.
// The ID goes out with the next command: its answer matters to no one.
QCoro::Task<> ImapClient::identify() {
    if (offers("ID")) {
        const std::string tag = nextTag();
        m_unawaited.insert(tag);
        m_connection->queueBytes(QByteArray::fromStdString(tag + " ID (\"name\" \"Corvane\")\r\n"));
    }
    if (offers("ENABLE") && offers("UTF8=ACCEPT")) {
        const ImapResponse enabled = co_await command({"ENABLE UTF8=ACCEPT"});
        m_utf8 = enabled.status == "OK";
    }
}

QCoro::Task<> ImapClient::select(const std::string& folder) {
    m_exists = 0;
    m_uidValidity = 0;
    std::vector<std::string> pieces{"SELECT "};
    appendArgument(pieces, m_utf8 ? folder : toModifiedUtf7(folder));
    co_await commandOk(std::move(pieces));
}

QCoro::Task<> ImapClient::connect(MailboxLogin settings) {
    const ServerAddress server = parseServerAddress(settings.server, MailService::Pop3, 143);
    if (!server.imap)
        throw MailError("The POP3 server \"" + oneLine(settings.server) +
                        "\" is no IMAP mailbox: write imap:// or imaps://");
    const std::string user = server.user.empty() ? settings.user : server.user;
    if (user.empty() || (!server.tokenMechanism && settings.password.empty()))
        throw MailError("Authentication failed");
    std::string token;
    if (server.tokenMechanism)
        token = co_await accessTokenFrom(accessTokens, server.host, user, false);
    closeConnection();
    m_capabilities.clear();
    m_unawaited.clear();
    m_mails.clear();
    m_utf8 = false;
    m_bye.clear();
    m_loginReply.clear();
    m_timeout = settings.timeout;
    const ConnectEvents events{onHostResolved, onInvalidHost, onConnectionFailed};
    m_connection = co_await openMailConnection(network, server.host, server.port, settings.timeout,
                                               events, true);
    if (server.tls == TlsMode::Implicit)
        co_await onConnection(m_connection->startTls(server.host));
    const ImapResponse greeting = co_await readResponse();
    if (greeting.kind != ImapResponse::Kind::Untagged ||
        (greeting.status != "OK" && greeting.status != "PREAUTH")) {
        closeConnection();
        throw MailError(greeting.line);
    }
    takeUntagged(greeting);
    const bool preauthenticated = greeting.status == "PREAUTH";
    if (preauthenticated && server.tls == TlsMode::StartTls) {
        co_await logoutAndClose(); // no STARTTLS once authenticated: nothing goes in the clear
        throw MailError(server.host + " logged in before STARTTLS, so nothing was sent");
    }
    if (m_capabilities.empty())
        co_await readCapabilities();
    if (server.tls == TlsMode::StartTls)
        co_await startTls(server.host);
    if (server.tokenMechanism) {
        co_await loginWithToken(server, user, token);
    } else if (!preauthenticated) {
        while (!co_await login(settings, user)) {
            if (co_await raiseAnswered(onAuthenticationFailed))
                continue;
            co_await logoutAndClose();
            throw ImapLoginRefused(m_loginReply);
        }
    }
    co_await identify();
    co_await select(server.folder);
    raiseEvent(onConnect);
}

QCoro::Task<> ImapClient::readSummaries() {
    m_mails.clear();
    if (m_exists == 0)
        co_return;
    m_readingSummaries = true;
    m_summaryBytes = 0;
    const auto done = qScopeGuard([this] {
        m_readingSummaries = false;
        m_summaries.clear();
    });
    co_await commandOk({"UID FETCH 1:* (UID RFC822.SIZE FLAGS BODYSTRUCTURE BODY.PEEK[HEADER])"});
    // In the folder's order; a mail expunged meanwhile has no summary and no number.
    for (auto& [number, mail] : m_summaries)
        m_mails.push_back(std::move(mail));
}

QCoro::Task<> ImapClient::open(MailboxLogin login) {
    co_await connect(std::move(login));
    co_await readSummaries();
}

ImapClient::Mail& ImapClient::mail(int n) {
    if (n < 1 || n > messageCount())
        throw MailError("No mail #" + std::to_string(n));
    return m_mails[size_t(n - 1)];
}

QCoro::Task<std::optional<std::map<int, std::string>>> ImapClient::uniqueIds() {
    std::map<int, std::string> ids;
    for (int n = 1; n <= messageCount(); ++n)
        if (mail(n).uid != 0)
            ids[n] = std::to_string(m_uidValidity) + "." + std::to_string(mail(n).uid);
    co_return ids;
}

QCoro::Task<MessageSummary> ImapClient::fetchSummary(int n) {
    const Mail& m = mail(n);
    if (!m.fault.empty())
        throw MessageFault(m.fault);
    co_return m.summary;
}

bool ImapClient::needsDownload(const Mail& mail) const {
    return mail.fault.empty() && (mail.attachments || parseUuencoded);
}

// The texts of mail n and of the mails after it that the plan will download, by one command
// each, all sent at once: they come in one round trip and wait in temporary files until
// asked for.
QCoro::Task<> ImapClient::downloadTexts(int n) {
    std::vector<int> wanted{n};
    std::int64_t ahead = 0;
    for (int k = n + 1; m_plan.willRetrieve && k <= messageCount(); ++k) {
        const Mail& m = mail(k);
        if (m.text || !needsDownload(m) || (m_plan.willPassOver && m_plan.willPassOver(k)) ||
            !m_plan.willRetrieve(k, m.summary))
            continue;
        if (ahead + m.summary.bytes > retrieveAheadBytes)
            break;
        ahead += m.summary.bytes;
        wanted.push_back(k);
    }
    // A server may run the fetches at once and answer them in any order: each text goes
    // where its UID says.
    TextsAwaited texts;
    std::vector<std::string> tags;
    std::string commands;
    for (const int k : wanted) {
        Mail& m = mail(k);
        m.text = std::make_unique<QTemporaryFile>(
            QFile::decodeName(temporaryTemplate("message").c_str()));
        m.text->open(); // one that failed fails its writes
        m.textArrived = m.textRefused = false;
        m.textFault.clear();
        texts[m.uid] = &m;
        tags.push_back(nextTag());
        commands += tags.back() + " UID FETCH " + std::to_string(m.uid) + " (UID BODY.PEEK[])\r\n";
    }
    co_await onConnection(m_connection->writeBytes(QByteArray::fromStdString(commands)));
    for (size_t i = 0; i < wanted.size(); ++i) {
        const ImapResponse done = co_await onConnection(awaitTagged(tags[i], &texts));
        if (done.status != "OK") {
            Mail& m = mail(wanted[i]);
            m.textRefused = true;
            m.textFault = done.line;
        }
    }
    for (const int k : wanted)
        if (Mail& m = mail(k); !m.textArrived && m.textFault.empty())
            m.textFault = "The mail is no longer on the server";
}

QCoro::Task<MailMessage> ImapClient::fetchMessage(int n, std::string folder) {
    Mail& m = mail(n);
    if (!m.fault.empty())
        throw MessageFault(m.fault);
    MailMessage message;
    message.head = m.summary.header;
    message.from = m.summary.from;
    message.subject = m.summary.subject;
    if (!needsDownload(m))
        co_return message;
    raiseEvent(onRetrieveStart);
    const auto end = qScopeGuard([this] { raiseEvent(onRetrieveEnd); });
    if (!m.text)
        co_await downloadTexts(n);
    const std::unique_ptr<QTemporaryFile> text = std::move(m.text);
    if (m.textRefused)
        throw MailError(m.textFault);
    if (!m.textFault.empty())
        throw MessageFault(m.textFault);
    text->close();
    std::string into = folder.empty() ? "./" : folder;
    if (into.back() != '/')
        into += '/';
    std::atomic<std::int32_t> lines{0};
    try {
        message.attachments = co_await saveAttachmentsAside(text->fileName().toStdString(), into,
                                                            parseUuencoded, lines);
    } catch (const std::exception& e) {
        throw MessageFault(e.what());
    }
    co_return message;
}

QCoro::Task<> ImapClient::deleteMessage(int n) {
    const std::uint32_t uid = mail(n).uid;
    if (!offers("UIDPLUS")) {
        co_await keepFiled(n);
        co_return;
    }
    const std::string id = std::to_string(uid);
    const ImapResponse marked =
        co_await command({"UID STORE " + id + " +FLAGS.SILENT (\\Deleted)"});
    const ImapResponse expunged =
        marked.status == "OK" ? co_await command({"UID EXPUNGE " + id}) : marked;
    if (expunged.status != "OK") {
        raiseEvent(onFailure);
        throw MailError(expunged.line);
    }
    raiseEvent(onSuccess);
}

QCoro::Task<> ImapClient::keepFiled(int n) {
    Mail& m = mail(n);
    if (m.seen)
        co_return;
    co_await commandOk({"UID STORE " + std::to_string(m.uid) + " +FLAGS.SILENT (\\Seen)"});
    m.seen = true;
}

// A mail arrived when EXISTS grows past what the session knew (an EXPUNGE before lowers it).
QCoro::Task<bool> ImapClient::idle(int renewAfterMs) {
    if (!offers("IDLE"))
        throw MailError("The server does not offer IDLE");
    const std::string tag = nextTag();
    m_idling = true;
    const auto idleEnded = qScopeGuard([this] { m_idling = false; });
    bool arrived = false;
    const auto take = [this, &arrived](const ImapResponse& response) {
        const long before = m_exists;
        takeUntagged(response);
        arrived = arrived || (response.name == "EXISTS" && response.number > before);
    };
    co_await onConnection(m_connection->writeLine(tag + " IDLE"));
    while (true) {
        const ImapResponse go = co_await readResponse();
        if (go.kind == ImapResponse::Kind::Continuation)
            break;
        if (go.kind == ImapResponse::Kind::Tagged)
            throw MailError(go.line);
        take(go);
    }
    QElapsedTimer clock;
    clock.start();
    while (!arrived && clock.elapsed() < renewAfterMs) {
        const int left = int(renewAfterMs - clock.elapsed());
        if (!co_await onConnection(m_connection->waitForData(left))) {
            if (!isConnected())
                throw MailError(m_bye.empty() ? "Connection closed by the server" : m_bye);
            continue;
        }
        take(co_await readResponse());
    }
    co_await onConnection(m_connection->writeLine("DONE"));
    while (true) {
        const ImapResponse done = co_await readResponse();
        if (done.kind != ImapResponse::Kind::Tagged) {
            take(done);
            continue;
        }
        if (done.tag != tag || done.status != "OK")
            throw MailError(done.line);
        co_return arrived;
    }
}

QCoro::Task<> ImapClient::logoutAndClose() {
    try {
        co_await command({"LOGOUT"});
    } catch (const MailError&) {
    }
    closeConnection();
}

QCoro::Task<> ImapClient::logoutAfterStop() {
    if (!isConnected())
        co_return;
    try {
        // An idling session has nothing in flight: it is closed at once.
        if (!m_idling) {
            m_connection->queueBytes(QByteArray::fromStdString(nextTag() + " LOGOUT\r\n"));
            co_await m_connection->drainUntilClosed(std::min(m_timeout, logoutAfterStopMs));
        }
    } catch (const MailError&) {
    }
    closeConnection();
    raiseEvent(onDisconnect);
}

QCoro::Task<> ImapClient::disconnect() {
    for (Mail& m : m_mails)
        m.text.reset(); // fetched ahead, never asked for
    if (!isConnected())
        co_return;
    try {
        co_await command({"LOGOUT"});
    } catch (const MailStopped&) {
        throw;
    } catch (const MailError&) {
        // every change took hold when it was made: nothing is lost with the LOGOUT
    }
    closeConnection();
    raiseEvent(onDisconnect);
}
