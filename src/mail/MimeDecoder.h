#pragma once

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Received mail, decoded with GMime behind a plain interface (glib's headers stay out of
// the rest of the program).

// The header block of a message as lines: folded lines joined, line ends removed.
std::vector<std::string> unfoldedHeaderLines(const std::vector<std::string>& headLines);

// The rest of the first header line named name (e.g. "From"), after the colon with its
// leading blank, or "" when there is none.
std::string headerValue(const std::vector<std::string>& header, const std::string& name);

// Header text as a person reads it, in UTF-8: RFC 2047 encoded words decoded, raw 8-bit
// bytes read as UTF-8, else as Latin-1.
std::string decodedHeaderText(const std::string& raw);

// Saves the attachments of a raw message into folder (ending in "/"): every part after
// the first of a multipart message, base64 and uuencoding decoded, other encodings as
// they stand, under its declared name reduced to a safe bare name, with "_1", "_2", ...
// before the extension when the name is taken. A single-part message gives none unless
// scanSinglePart is set, in which case uuencoded blocks in its body are saved. line()
// is called once per line of each part extracted. Returns the names used, in order.
// A file that cannot be created or written whole raises MessageFault (the message's own
// failure), and the files saved for the message before it are removed.
std::vector<std::string> saveAttachments(const std::string& rawMessage, const std::string& folder,
                                         bool scanSinglePart, const std::function<void()>& line);

// saveAttachments for a raw message held in a file, which is read as its parts are needed (a
// message of any size takes little more memory than its largest text part).
std::vector<std::string> saveAttachmentsFromFile(const std::string& path, const std::string& folder,
                                                 bool scanSinglePart,
                                                 const std::function<void()>& line);

// saveAttachmentsFromFile on a thread of its own while the calling task waits on the event
// loop, so the window answers during the decode of a large mail: lines counts the lines of
// the parts extracted so far, and progress is called on the loop now and then meanwhile.
QCoro::Task<std::vector<std::string>> saveAttachmentsAside(std::string path, std::string folder,
                                                           bool scanSinglePart,
                                                           std::atomic<std::int32_t>& lines,
                                                           std::function<void()> progress = {});

// An attachment name from mail as a bare file name that is safe to create in a folder:
// its last path component, control characters removed, never "", "." or ".."
// ("attachment" stands in for those).
std::string safeAttachmentName(const std::string& declared);

// The first free name in folder for name: name itself, else "stem_1.ext", "stem_2.ext"...,
// each within the longest name the folder's file system takes: the stem is cut (never
// inside a UTF-8 character), the extension kept.
std::string freeNameIn(const std::string& folder, const std::string& name);
