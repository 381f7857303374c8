#pragma once

#include <string>
#include <vector>

struct TPostMessage;

// A message as it goes on the wire: the header block and the data part (the MIME parts),
// both with CRLF line ends and dot-stuffed, ready to follow DATA after an empty line.
struct WireMessage {
    std::string header;
    std::string data;
};

// Builds the message: the header lines From, To, Subject, X-Mailer, Reply-To,
// Mime-Version and Content-Type in that order, a us-ascii text part with the body lines
// and one base64 application/octet-stream part per attachment (lines of 76 characters,
// the bare file name as name and filename). A message without attachments is a single
// text/plain part. Returns the first attachment path that cannot be read in missing.
WireMessage buildWireMessage(const TPostMessage& message, std::string& missing);
