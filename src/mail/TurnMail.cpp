#include "TurnMail.h"

#include "MailConnection.h"
#include "TNMSMTP.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qsizetype base64LineLength = 76;

std::string bareName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
// CR or LF reaches the wire.
void appendTextLines(std::string& out, const std::vector<std::string>& body) {
    for (const std::string& entry : body) {
        size_t start = 0;
        while (true) {
            const size_t end = entry.find_first_of("\r\n", start);
            out += entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
            out += "\r\n";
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

WireMessage buildWireMessage(const TPostMessage& message, std::string& missing) {
    std::vector<std::pair<std::string, QByteArray>> files;
    for (const std::string& path : message.Attachments) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) {
            missing = path;
            return {};
        }
        files.emplace_back(bareName(path), file.readAll());
    }

    WireMessage wire;
    std::string& h = wire.header;
    h += "From: <" + oneLine(message.FromAddress) + ">\r\n";
    h += "To: " + joined(message.ToAddress) + "\r\n";
    h += "Subject: " + oneLine(message.Subject) + "\r\n";
    if (!message.LocalProgram.empty())
        h += "X-Mailer: " + oneLine(message.LocalProgram) + "\r\n";
    if (!message.ReplyTo.empty())
        h += "Reply-To: " + oneLine(message.ReplyTo) + "\r\n";
    h += "Mime-Version: 1.0\r\n";

    const std::string textType = "Content-Type: text/plain; charset=\"us-ascii\"\r\n";
    const std::string boundary = newBoundary();
    h += files.empty() ? textType
                       : "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    h += "Date: " + rfc5322Date(QDateTime::currentDateTime()) + "\r\n";
    h += "Message-ID: " + newMessageId(message.FromAddress) + "\r\n";
    std::string data;
    if (files.empty()) {
        appendTextLines(data, message.Body);
    } else {
        data += "--" + boundary + "\r\n" + textType + "Content-Transfer-Encoding: 7bit\r\n\r\n";
        appendTextLines(data, message.Body);
        for (const auto& [name, bytes] : files) {
            data += "\r\n--" + boundary + "\r\n";
            data += "Content-Type: application/octet-stream; name=" + quoted(name) + "\r\n";
            data += "Content-Transfer-Encoding: base64\r\n";
            data += "Content-Disposition: attachment; filename=" + quoted(name) + "\r\n\r\n";
            appendBase64(data, bytes);
        }
        data += "\r\n--" + boundary + "--\r\n";
    }
    wire.data = dotStuffed(data);
    return wire;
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
