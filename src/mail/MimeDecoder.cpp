#include "MimeDecoder.h"

#include "MailError.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gmime/gmime.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <regex>

namespace {

void initGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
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

// The name of the first "begin 644 name" line of a uuencoded block in text, or "".
std::string uuencodedName(const std::string& text) {
    static const std::regex begin(R"((^|\n)begin [0-7]{3,4} ([^\r\n]+))");
    std::smatch found;
    return std::regex_search(text, found, begin) ? found[2].str() : std::string();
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

// Creates the file under the first free name; never replaces or follows an existing entry.
std::string saveNew(const std::string& folder, const std::string& name,
                    const Attachment& attachment) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string chosen = freeNameIn(folder, name);
        QFile file(QString::fromStdString(folder + chosen));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(file.fileName()) || QFileInfo(file.fileName()).isSymLink())
                continue; // taken meanwhile
            throw MailError("Cannot create file " + folder + chosen);
        }
        if (!writeAttachment(attachment, file))
            throw MailError("Cannot write file " + folder + chosen);
        return chosen;
    }
    throw MailError("Cannot create file " + folder + name);
}

bool taken(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    return info.exists() || info.isSymLink();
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
    if (!taken(folder + name))
        return name;
    const size_t dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    for (int n = 1;; ++n) {
        const std::string candidate = stem + "_" + std::to_string(n) + extension;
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
    for (size_t i = 0; i < leaves.size(); ++i) {
        if (line)
            for (size_t n = lineCount(leaves[i]); n > 0; --n)
                line();
        if (i < firstAttachment)
            continue;
        if (const auto attachment = attachmentOf(leaves[i]))
            saved.push_back(saveNew(folder, safeAttachmentName(attachment->name), *attachment));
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
