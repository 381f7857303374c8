#pragma once

#include <QByteArray>
#include <QDateTime>

#include <gtest/gtest.h>

#include <regex>
#include <string>

// Bytes as a sent mail's attachment part carries them: base64 in lines of 76, each ended
// by CRLF.
inline std::string base64Lines(const std::string& bytes) {
    const QByteArray b64 = QByteArray::fromStdString(bytes).toBase64();
    std::string out;
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76).toStdString() + "\r\n";
    return out;
}

// The Date and Message-ID lines of a sent mail's header block.
struct StandardHeaders {
    std::string date;
    std::string messageId;
};

// Finds both lines, right after each other, and checks them: a date in the standard form
// that another parser reads as about now, and a random Message-ID on domain.
inline StandardHeaders standardHeaders(const std::string& raw, const std::string& domain) {
    std::smatch found;
    const std::string head = raw.substr(0, raw.find("\r\n\r\n") + 2);
    if (!std::regex_search(head, found,
                           std::regex("\r\nDate: ([^\r]*)\r\nMessage-ID: ([^\r]*)\r\n"))) {
        ADD_FAILURE() << "no Date and Message-ID lines in\n" << head;
        return {};
    }
    StandardHeaders headers{found[1], found[2]};
    EXPECT_TRUE(std::regex_match(
        headers.date, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
                                 "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                 "[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [+-][0-9]{4}")))
        << headers.date;
    const QDateTime sent =
        QDateTime::fromString(QString::fromStdString(headers.date), Qt::RFC2822Date);
    EXPECT_LE(std::abs(sent.secsTo(QDateTime::currentDateTime())), 120) << headers.date;
    EXPECT_TRUE(std::regex_match(headers.messageId, std::regex("<[0-9a-f]{32}@" + domain + ">")))
        << headers.messageId;
    return headers;
}
