#include "TurnMail.h"

#include "MailConnection.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {

constexpr qsizetype base64LineLength = 76;

std::string bareName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

bool isUtf8Continuation(char c) {
    return ((unsigned char)c & 0xc0) == 0x80;
}

// The words of text between blanks; a run of blanks counts as one.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Text as RFC 2047 encoded words ("=?UTF-8?B?...?="), each of at most 39 bytes of text cut
// between characters.
std::vector<std::string> encodedWords(const std::string& text) {
    constexpr size_t wordBytes = 39;
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.size(), at + wordBytes);
        while (end < text.size() && end > at + 1 && isUtf8Continuation(text[end]))
            --end;
        words.push_back("=?UTF-8?B?" +
                        QByteArray(text.data() + at, qsizetype(end - at)).toBase64().toStdString() +
                        "?=");
        at = end;
    }
    return words;
}

// The value of a header named name with its non-ASCII words as RFC 2047 encoded words, a run
// of them with the blanks between as one text, and its ASCII words plain, so a plain-text
// filter still finds them; folded before a word that would take a line past 78 characters.
// ASCII text stays as it is.
std::string headerText(const std::string& name, const std::string& value) {
    const std::string text = oneLine(value);
    if (isAscii(text))
        return text;
    std::vector<std::string> tokens;
    std::string run; // non-ASCII words not yet encoded
    const auto endRun = [&] {
        for (std::string& word : encodedWords(run))
            tokens.push_back(std::move(word));
        run.clear();
    };
    for (const std::string& word : wordsOf(text)) {
        if (isAscii(word)) {
            endRun();
            tokens.push_back(word);
        } else {
            run += (run.empty() ? "" : " ") + word;
        }
    }
    endRun();
    std::string out;
    size_t lineLength = name.size() + 1; // "Subject: "
    for (const std::string& token : tokens) {
        if (!out.empty()) {
            const bool fold = lineLength + 1 + token.size() > 78;
            out += fold ? "\r\n " : " ";
            lineLength = fold ? 1 : lineLength + 1;
        }
        out += token;
        lineLength += token.size();
    }
    return out;
}

// A value inside a quoted MIME parameter.
std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : oneLine(value)) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A MIME parameter: quoted when ASCII, else in the RFC 2231 form with its UTF-8 bytes
// percent-encoded (name*=UTF-8''%C3%A9...).
std::string parameter(const std::string& attribute, const std::string& value) {
    if (isAscii(value))
        return attribute + "=" + quoted(value);
    return attribute + "*=UTF-8''" +
           QByteArray::fromStdString(oneLine(value)).toPercentEncoding("!#$&+^`|~").toStdString();
}

// One text line as quoted-printable: "=", control characters, bytes from 0x80 on and a
// blank or tab that ends the line become =XX; lines longer than 76 characters are broken
// by soft line breaks ("=" at the end).
std::string quotedPrintable(const std::string& line) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    size_t lineLength = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto c = (unsigned char)line[i];
        const bool last = i + 1 == line.size();
        const bool literal =
            (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        const std::string token =
            literal ? std::string(1, char(c)) : std::string{'=', hex[c >> 4], hex[c & 15]};
        if (lineLength + token.size() > 75) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += token;
        lineLength += token.size();
    }
    return out;
}

// 32 random hex digits, always that many.
std::string randomHex() {
    const auto hex = [] {
        return QByteArray::number(QRandomGenerator::global()->generate64(), 16)
            .rightJustified(16, '0')
            .toStdString();
    };
    return hex() + hex();
}

// A boundary of fixed length, so a message's size does not depend on it.
std::string newBoundary() {
    return "=_Corvane_" + randomHex();
}

// A domain fit for a Message-ID: labels of letters, digits and "-" joined by dots.
bool plainDomain(const std::string& domain) {
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
        domain.find("..") != std::string::npos)
        return false;
    return std::all_of(domain.begin(), domain.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.';
    });
}

// Body lines as CRLF lines: a value holding line breaks becomes several lines, so no bare
// CR or LF reaches the wire. Non-ASCII text goes as quoted-printable.
void appendTextLines(std::string& out, const std::vector<std::string>& body, bool encoded) {
    for (const std::string& entry : body) {
        size_t start = 0;
        while (true) {
            const size_t end = entry.find_first_of("\r\n", start);
            const std::string line =
                entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
            out += (encoded ? quotedPrintable(line) : line) + "\r\n";
            if (end == std::string::npos)
                break;
            start = end + (entry.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        }
    }
}

void appendBase64(std::string& out, const QByteArray& bytes) {
    const QByteArray encoded = bytes.toBase64();
    out.reserve(out.size() + size_t(encoded.size() + encoded.size() / base64LineLength * 2 + 2));
    for (qsizetype at = 0; at < encoded.size(); at += base64LineLength) {
        out.append(encoded.constData() + at,
                   size_t(std::min(base64LineLength, encoded.size() - at)));
        out += "\r\n";
    }
}

// SMTP transparency: every line that begins with a dot gets a second dot in front.
std::string dotStuffed(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

std::string joined(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values)
        out += (out.empty() ? "" : ", ") + oneLine(v);
    return out;
}

} // namespace

WireMessage buildWireMessage(const SmtpMessage& message, std::string& missing) {
    struct Attached {
        std::string path;
        std::int64_t bytes;
    };
    std::vector<Attached> files; // read when they are sent
    for (const std::string& path : message.attachments) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) {
            missing = path;
            return {};
        }
        files.push_back({path, file.size()});
    }

    WireMessage wire;
    std::string& h = wire.header;
    h += "From: <" + oneLine(message.fromAddress) + ">\r\n";
    h += "To: " + joined(message.toAddresses) + "\r\n";
    h += "Subject: " + headerText("Subject:", message.subject) + "\r\n";
    if (!message.mailer.empty())
        h += "X-Mailer: " + oneLine(message.mailer) + "\r\n";
    if (!message.replyTo.empty())
        h += "Reply-To: " + oneLine(message.replyTo) + "\r\n";
    h += "Mime-Version: 1.0\r\n";

    // An ASCII text is sent as it always was; other text is UTF-8 in quoted-printable.
    const bool utf8 = !std::all_of(message.body.begin(), message.body.end(), isAscii);
    const std::string textType = utf8 ? "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                                      : "Content-Type: text/plain; charset=\"us-ascii\"\r\n";
    const std::string textEncoding =
        std::string("Content-Transfer-Encoding: ") + (utf8 ? "quoted-printable" : "7bit") + "\r\n";
    const std::string boundary = newBoundary();
    if (files.empty())
        h += utf8 ? textType + textEncoding : textType;
    else
        h += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    h += "Date: " + rfc5322Date(QDateTime::currentDateTime()) + "\r\n";
    h += "Message-ID: " + newMessageId(message.fromAddress) + "\r\n";
    std::string data;
    if (files.empty()) {
        appendTextLines(data, message.body, utf8);
    } else {
        data += "--" + boundary + "\r\n" + textType + textEncoding + "\r\n";
        appendTextLines(data, message.body, utf8);
        for (const Attached& file : files) {
            const std::string name = bareName(file.path);
            data += "\r\n--" + boundary + "\r\n";
            data += "Content-Type: application/octet-stream; " + parameter("name", name) + "\r\n";
            data += "Content-Transfer-Encoding: base64\r\n";
            data += "Content-Disposition: attachment; " + parameter("filename", name) + "\r\n\r\n";
            wire.data.addText(dotStuffed(std::exchange(data, {})));
            wire.data.addFile(file.path, file.bytes);
        }
        data += "\r\n--" + boundary + "--\r\n";
    }
    wire.data.addText(dotStuffed(data));
    return wire;
}

WireData::WireData() = default;
WireData::WireData(WireData&&) noexcept = default;
WireData& WireData::operator=(WireData&&) noexcept = default;
WireData::~WireData() = default;

void WireData::addText(std::string text) {
    m_size += text.size();
    m_parts.push_back({std::move(text), {}});
}

void WireData::addFile(std::string path, std::int64_t bytes) {
    const size_t characters = size_t((bytes + 2) / 3 * 4);
    const size_t lines = (characters + size_t(base64LineLength) - 1) / size_t(base64LineLength);
    m_size += characters + 2 * lines;
    m_parts.push_back({{}, std::move(path)});
}

std::string WireData::next(size_t max) {
    // Whole lines of base64 from each read: 57 bytes make one line of 76 characters.
    constexpr qint64 readBytes = 57 * 1024;
    while (m_pending.size() < max && m_part < m_parts.size()) {
        Part& part = m_parts[m_part];
        if (part.file.empty()) {
            m_pending += std::exchange(part.text, {});
            ++m_part;
            continue;
        }
        if (!m_open) {
            m_open = std::make_unique<QFile>(QString::fromStdString(part.file));
            if (!m_open->open(QIODevice::ReadOnly))
                throw std::runtime_error("Cannot read the attachment " + part.file);
        }
        const QByteArray bytes = m_open->read(readBytes);
        if (bytes.isNull() && !m_open->atEnd())
            throw std::runtime_error("Cannot read the attachment " + part.file);
        appendBase64(m_pending, bytes);
        if (bytes.size() < readBytes) {
            m_open.reset();
            ++m_part;
        }
    }
    const size_t taken = std::min(max, m_pending.size());
    std::string out = m_pending.substr(0, taken);
    m_pending.erase(0, taken);
    return out;
}

std::string WireData::text() {
    std::string all;
    for (std::string piece = next(1 << 20); !piece.empty(); piece = next(1 << 20))
        all += piece;
    return all;
}

std::string rfc5322Date(const QDateTime& time) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = time.date();
    const QTime clock = time.time();
    const int offset = time.offsetFromUtc() / 60;
    const int magnitude = std::abs(offset);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d",
                  days[date.dayOfWeek() - 1], date.day(), months[date.month() - 1], date.year(),
                  clock.hour(), clock.minute(), clock.second(), offset < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
    return text;
}

std::string newMessageId(const std::string& sender) {
    const size_t at = sender.rfind('@');
    const std::string domain = at == std::string::npos ? "" : sender.substr(at + 1);
    return "<" + randomHex() + "@" + (plainDomain(domain) ? domain : "localhost") + ">";
}
