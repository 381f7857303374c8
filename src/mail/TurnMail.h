#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QDateTime;
class QFile;

// The message the SMTP client sends next. Once a message has been accepted the client
// empties toAddresses and Attachments; sender, subject and body stay.
struct SmtpMessage {
    std::vector<std::string> toAddresses;
    std::string fromAddress;
    std::string replyTo;
    std::string subject;
    std::string mailer; // written as the X-Mailer header
    std::vector<std::string> body;
    std::vector<std::string> attachments; // file paths, sent as base64 MIME parts
};

// The data part of a message (its MIME parts) as it goes on the wire, CRLF line ends and
// dot-stuffed: texts held in memory and attached files read as they are sent, encoded in
// base64 lines piece by piece, so a large turn never lies in memory whole.
class WireData {
public:
    WireData();
    WireData(WireData&&) noexcept;
    WireData& operator=(WireData&&) noexcept;
    ~WireData();

    void addText(std::string text);
    // A file of `bytes` bytes, sent in base64 lines (base64 lines never begin with a dot).
    void addFile(std::string path, std::int64_t bytes);

    // The bytes of the whole data part.
    size_t size() const { return m_size; }
    // The next bytes, at most max; empty at the end. Throws std::runtime_error naming a file
    // that can no longer be read.
    std::string next(size_t max);
    // The whole data part at once, from where it stands (for tests and benchmarks).
    std::string text();

private:
    struct Part {
        std::string text;
        std::string file;
    };
    std::vector<Part> m_parts;
    size_t m_size = 0;
    size_t m_part = 0;             // the part read next
    std::unique_ptr<QFile> m_open; // its file, while it is read
    std::string m_pending;         // read and encoded, not handed out yet
};

// A message as it goes on the wire: the header block and the data part, ready to follow
// DATA after an empty line.
struct WireMessage {
    std::string header;
    WireData data;
};

// Builds the message: the header lines From, To, Subject, X-Mailer, Reply-To,
// Mime-Version and Content-Type in that order, then Date (now) and a new Message-ID, which
// mail standards ask for and large providers require; a us-ascii text part with the body lines
// and one base64 application/octet-stream part per attachment (lines of 76 characters,
// the bare file name as name and filename). A message without attachments is a single
// text/plain part. Returns the first attachment path that cannot be read in missing.
// Non-ASCII text is never sent raw: a Subject's non-ASCII words as RFC 2047 encoded words, a body
// as a UTF-8 text part in quoted-printable, a file name as an RFC 2231 parameter. A mail of ASCII
// text is unchanged by these rules.
WireMessage buildWireMessage(const SmtpMessage& message, std::string& missing);

// A Date header's value: "Sat, 01 Mar 2025 14:03:07 +0100", in the time's own offset from
// UTC, with English day and month names whatever the locale.
std::string rfc5322Date(const QDateTime& time);

// A new Message-ID: "<" 32 random hex digits "@" the sender's domain ">"; a sender without
// a usable domain gets "localhost".
std::string newMessageId(const std::string& sender);
