#include "MimeDecoder.h"

#include "MailError.h"
#include "platform/Background.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gmime/gmime.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

void initGMime() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        // Raw 8-bit header text and names: UTF-8 when they are that, else Latin-1.
        static const char* fallback[] = {"UTF-8", "ISO-8859-1", nullptr};
        g_mime_parser_options_set_fallback_charsets(g_mime_parser_options_get_default(), fallback);
    });
}

// Owns one GObject reference.
template <typename T> struct Ref {
    T* p;
    explicit Ref(T* object) : p(object) {}
    ~Ref() {
        if (p)
            g_object_unref(p);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
};

std::string streamBytes(GMimeStream* stream) {
    Ref<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_stream_reset(stream);
    g_mime_stream_write_to_stream(stream, mem.p);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// A part's content as it stands in the message (still encoded).
std::string encodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    return content ? streamBytes(g_mime_data_wrapper_get_stream(content)) : std::string();
}

std::string uudecoded(const std::string& text) {
    Ref<GMimeStream> mem(g_mime_stream_mem_new());
    Ref<GMimeStream> filtered(g_mime_stream_filter_new(mem.p));
    Ref<GMimeFilter> decoder(g_mime_filter_basic_new(GMIME_CONTENT_ENCODING_UUENCODE, FALSE));
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.p), decoder.p);
    g_mime_stream_write(filtered.p, text.data(), text.size());
    g_mime_stream_flush(filtered.p);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// The name of the first "begin 644 name" line of a uuencoded block in text, or "". Read
// line by line: a pattern search recurses once per character and overflows the stack on
// the long lines a mail may hold.
std::string uuencodedName(std::string_view text) {
    constexpr std::string_view begin = "begin ";
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with(begin))
            continue;
        line.remove_prefix(begin.size());
        const size_t digits = line.find_first_not_of("01234567");
        if (digits != 3 && digits != 4)
            continue;
        if (line[digits] != ' ')
            continue;
        const std::string_view name =
            line.substr(digits + 1, line.find('\r', digits + 1) - (digits + 1));
        if (!name.empty())
            return std::string(name);
    }
    return {};
}

// The lines of a part's content as it stands in the message, read in pieces (a part may
// be most of a large message).
size_t lineCount(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return 0;
    GMimeStream* stream = g_mime_data_wrapper_get_stream(content);
    g_mime_stream_reset(stream);
    size_t lines = 0;
    char last = '\n';
    char piece[65536];
    for (ssize_t got; (got = g_mime_stream_read(stream, piece, sizeof piece)) > 0;) {
        lines += size_t(std::count(piece, piece + got, '\n'));
        last = piece[got - 1];
    }
    return lines + (last != '\n' ? 1 : 0);
}

// The leaf parts of a top-level part, in order.
void collectLeaves(GMimeObject* object, std::vector<GMimePart*>& leaves) {
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            collectLeaves(g_mime_multipart_get_part(multipart, i), leaves);
    } else if (GMIME_IS_PART(object)) {
        leaves.push_back(GMIME_PART(object));
    }
}

struct Attachment {
    std::string name;
    GMimePart* decodedFrom = nullptr; // base64 or uuencoding, decoded as it is written
    std::string bytes;                // else the bytes to write
};

// Writes the attachment's bytes into the open file; false when that failed.
bool writeAttachment(const Attachment& attachment, QFile& file) {
    if (!attachment.decodedFrom)
        return file.write(attachment.bytes.data(), qint64(attachment.bytes.size())) ==
               qint64(attachment.bytes.size());
    GMimeDataWrapper* content = g_mime_part_get_content(attachment.decodedFrom);
    if (!content)
        return true;
    const int fd = dup(file.handle());
    if (fd < 0)
        return false;
    Ref<GMimeStream> out(g_mime_stream_fs_new(fd)); // owns fd
    return g_mime_data_wrapper_write_to_stream(content, out.p) >= 0 &&
           g_mime_stream_flush(out.p) == 0;
}

// What one attachment part holds: base64 and uuencoding decoded, a uuencoded block in an
// otherwise plain part decoded, anything else as it stands.
std::optional<Attachment> attachmentOf(GMimePart* part) {
    const char* declared = g_mime_part_get_filename(part);
    std::string name = declared ? declared : "";
    const GMimeContentEncoding encoding = g_mime_part_get_content_encoding(part);
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_UUENCODE)
        return name.empty() ? std::nullopt : std::optional<Attachment>({name, part, {}});
    const std::string raw = encodedContent(part);
    const std::string uuName = uuencodedName(raw);
    if (!uuName.empty())
        return Attachment{name.empty() ? uuName : name, nullptr, uudecoded(raw)};
    return name.empty() ? std::nullopt : std::optional<Attachment>({name, nullptr, raw});
}

bool taken(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    return info.exists() || info.isSymLink();
}

// Creates the file under the first free name; never replaces or follows an existing entry.
// A file that cannot be written whole is removed, and the message fails.
std::string saveNew(const std::string& folder, const std::string& name,
                    const Attachment& attachment) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string chosen = freeNameIn(folder, name);
        QFile file(QString::fromStdString(folder + chosen));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (taken(folder + chosen))
                continue; // taken meanwhile
            throw MessageFault("Cannot create file " + folder + chosen + ": " +
                               file.errorString().toStdString());
        }
        if (!writeAttachment(attachment, file) || !file.flush()) {
            const std::string reason = std::strerror(errno);
            file.close(); // a failing close leaves the file; it goes by its name
            QFile::remove(file.fileName());
            throw MessageFault("Cannot write file " + folder + chosen + ": " + reason);
        }
        return chosen;
    }
    throw MessageFault("Cannot create file " + folder + name);
}

// The longest name the folder's file system takes, in bytes.
size_t nameLimitOf(const std::string& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? size_t(limit) : 255;
}

// At most limit bytes of a UTF-8 text, never ending inside a character.
std::string utf8Prefix(const std::string& text, size_t limit) {
    if (text.size() <= limit)
        return text;
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

// stem + suffix + extension within limit bytes: the stem is cut, the extension kept unless
// it leaves no room for a stem, in which case it is cut with the stem.
std::string fittedName(std::string stem, const std::string& suffix, std::string extension,
                       size_t limit) {
    if (suffix.size() + extension.size() >= limit) {
        stem += extension;
        extension.clear();
    }
    return utf8Prefix(stem, limit - suffix.size() - extension.size()) + suffix + extension;
}

} // namespace

std::vector<std::string> unfoldedHeaderLines(const std::vector<std::string>& headLines) {
    std::vector<std::string> lines;
    for (const std::string& line : headLines) {
        if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t'))
            lines.back() += line;
        else
            lines.push_back(line);
    }
    return lines;
}

std::string headerValue(const std::vector<std::string>& header, const std::string& name) {
    for (const std::string& line : header) {
        if (line.size() > name.size() && line[name.size()] == ':' &&
            g_ascii_strncasecmp(line.c_str(), name.c_str(), name.size()) == 0)
            return line.substr(name.size() + 1);
    }
    return {};
}

namespace {

std::string decodedByGMime(const std::string& raw) {
    char* decoded = g_mime_utils_header_decode_text(nullptr, raw.c_str());
    std::string text = decoded ? decoded : raw;
    g_free(decoded);
    return text;
}

// The end of the RFC 2047 encoded word ("=?charset?B?text?=") that starts at `at`, or npos
// when none starts there.
size_t encodedWordEnd(std::string_view text, size_t at) {
    if (text.substr(at, 2) != "=?")
        return std::string_view::npos;
    const size_t charsetEnd = text.find('?', at + 2);
    if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= text.size() ||
        text[charsetEnd + 2] != '?' || !std::strchr("BbQq", text[charsetEnd + 1]))
        return std::string_view::npos;
    const size_t end = text.find("?=", charsetEnd + 3);
    if (end == std::string_view::npos ||
        text.substr(at, end - at).find_first_of(" \t\r\n") != std::string_view::npos)
        return std::string_view::npos;
    return end + 2;
}

} // namespace

// GMime joins adjacent encoded words before it decodes them, so a base64 word that ends in
// padding cuts off the words after it: each word is decoded on its own, and the blanks
// between two of them dropped (RFC 2047).
std::string decodedHeaderText(const std::string& raw) {
    initGMime();
    std::string text;
    std::string plain; // since the last encoded word
    bool afterWord = false;
    for (size_t at = 0; at < raw.size();) {
        const size_t end = encodedWordEnd(raw, at);
        if (end == std::string::npos) {
            plain += raw[at++];
            continue;
        }
        if (!afterWord || plain.find_first_not_of(" \t\r\n") != std::string::npos)
            text += decodedByGMime(plain);
        text += decodedByGMime(raw.substr(at, end - at));
        plain.clear();
        afterWord = true;
        at = end;
    }
    return text + decodedByGMime(plain);
}

std::string safeAttachmentName(const std::string& declared) {
    const size_t cut = declared.find_last_of("/\\");
    std::string name;
    for (char c : cut == std::string::npos ? declared : declared.substr(cut + 1))
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            name += c;
    // Files are created through Qt's UTF-8 paths: a name that is not valid UTF-8 would be
    // saved under other bytes than the ones listed, so it is made valid first.
    name = QString::fromStdString(name).toStdString();
    return name.empty() || name == "." || name == ".." ? "attachment" : name;
}

std::string freeNameIn(const std::string& folder, const std::string& name) {
    const size_t limit = nameLimitOf(folder);
    const size_t dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    for (int n = 0;; ++n) {
        const std::string candidate =
            fittedName(stem, n == 0 ? "" : "_" + std::to_string(n), extension, limit);
        if (!taken(folder + candidate))
            return candidate;
    }
}

namespace {

// The parts of the message are read from the stream as they are needed, not copied whole.
std::vector<std::string> saveAttachmentsFrom(GMimeStream* stream, const std::string& folder,
                                             bool scanSinglePart,
                                             const std::function<void()>& line) {
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
    if (!message.p)
        return {};
    GMimeObject* root = g_mime_message_get_mime_part(message.p);

    // Parts that may carry attachments: those after the first of a multipart message.
    std::vector<GMimePart*> leaves;
    size_t firstAttachment = 0;
    if (root && GMIME_IS_MULTIPART(root)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(root);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            collectLeaves(g_mime_multipart_get_part(multipart, i), leaves);
            if (i == 0)
                firstAttachment = leaves.size();
        }
    } else if (root && scanSinglePart && GMIME_IS_PART(root)) {
        leaves.push_back(GMIME_PART(root));
    } else {
        return {};
    }

    std::vector<std::string> saved;
    try {
        for (size_t i = 0; i < leaves.size(); ++i) {
            if (line)
                for (size_t n = lineCount(leaves[i]); n > 0; --n)
                    line();
            if (i < firstAttachment)
                continue;
            if (const auto attachment = attachmentOf(leaves[i]))
                saved.push_back(saveNew(folder, safeAttachmentName(attachment->name), *attachment));
        }
    } catch (const MessageFault&) {
        // A message that fails leaves none of its files behind.
        for (const std::string& name : saved)
            QFile::remove(QString::fromStdString(folder + name));
        throw;
    }
    return saved;
}

} // namespace

std::vector<std::string> saveAttachments(const std::string& rawMessage, const std::string& folder,
                                         bool scanSinglePart, const std::function<void()>& line) {
    initGMime();
    Ref<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(rawMessage.data(), rawMessage.size()));
    return saveAttachmentsFrom(stream.p, folder, scanSinglePart, line);
}

std::vector<std::string> saveAttachmentsFromFile(const std::string& path, const std::string& folder,
                                                 bool scanSinglePart,
                                                 const std::function<void()>& line) {
    initGMime();
    GError* error = nullptr;
    Ref<GMimeStream> stream(g_mime_stream_fs_open(path.c_str(), O_RDONLY, 0, &error));
    if (!stream.p) {
        const std::string reason = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw MailError("Cannot read " + path + ": " + reason);
    }
    return saveAttachmentsFrom(stream.p, folder, scanSinglePart, line);
}

QCoro::Task<std::vector<std::string>> saveAttachmentsAside(std::string path, std::string folder,
                                                           bool scanSinglePart,
                                                           std::atomic<std::int32_t>& lines,
                                                           std::function<void()> progress) {
    co_return co_await inBackground<std::vector<std::string>>(
        [&] {
            return saveAttachmentsFromFile(path, folder, scanSinglePart, [&lines] { ++lines; });
        },
        std::move(progress));
}
