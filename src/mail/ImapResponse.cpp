/*
 * Parses a server's IMAP responses from their lines and literals, and encodes strings and folder
 * names for commands. A caller gives ImapResponseParser a line with takeLine; while that returns a
 * size, takeLiteral or skipLiteral must follow, then the next line. Once it returns nothing,
 * response() yields the result and empties the parser. Both takeLine and response() walk the
 * stored segments from the first line with a Cursor and the same recursive functions. Broken
 * grammar and a literal still to come travel as exceptions, which takeLine turns into a size or
 * nothing and response() into a fault text.
 */
#include "ImapResponse.h"

#include "platform/Ascii.h"

#include <QString>

#include <algorithm>
#include <stdexcept>

// Matches atoms without regard to case; a quoted string or literal with the same letters does not
// match.
bool ImapValue::isAtom(std::string_view name) const {
    return kind == Kind::Atom && asciiEqualNoCase(text, std::string(name));
}

const std::string& ImapValue::str() const {
    // A static empty string, so that the returned reference stays valid for values that have no
    // text. A number yields its digits.
    static const std::string none;
    return kind == Kind::Nil || kind == Kind::List ? none : text;
}

std::uint64_t ImapValue::number() const {
    // For values made by readValue the conversion cannot overflow: it refuses digits beyond the
    // 64-bit range.
    return kind == Kind::Number ? std::stoull(text) : 0;
}

// Reads the list as name, value, name, value, as in (UID 7 FLAGS (...)), and returns the value
// after the first matching name. A last name without a value is not looked at. The pointer goes
// into items, so it lasts only while that vector is unchanged.
const ImapValue* ImapValue::item(std::string_view name) const {
    for (size_t i = 0; i + 1 < items.size(); i += 2)
        if (items[i].isAtom(name))
            return &items[i + 1];
    return nullptr;
}

std::string ImapResponse::codeName() const {
    // Without a blank, find gives npos and substr takes the whole code. "UIDVALIDITY 12" has the
    // name "UIDVALIDITY" and the argument "12".
    return asciiUpper(code.substr(0, code.find(' ')));
}

std::string ImapResponse::codeArgument() const {
    const size_t blank = code.find(' ');
    return blank == std::string::npos ? std::string() : code.substr(blank + 1);
}

namespace {

// The grammar is broken.
struct Broken : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The last line ends by announcing a literal of this size that has not come yet.
struct LiteralPending {
    std::uint64_t size;
};

bool isAtomChar(unsigned char c) {
    // Cursor::peek's -1 at a line's end becomes 0xff in the callers' cast and is refused here,
    // which is what stops their loops there.
    if (c <= ' ' || c >= 0x7f)
        return false;
    switch (c) {
    case '(':
    case ')':
    case '{':
    case '%':
    case '*':
    case '"':
    case '\\':
    case ']':
    case '[':
        return false;
    default:
        return true;
    }
}

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

// Walks the lines and literals of one response.
class Cursor {
public:
    // Keeps pointers into the segments, so they must outlive the cursor and stay where they are. A
    // segment whose literal has not come gets a null pointer, which literal() reports as
    // LiteralPending.
    template <typename Segments> explicit Cursor(const Segments& segments) {
        for (const auto& s : segments)
            m_parts.push_back({&s.line, s.hasLiteral ? &s.literal : nullptr, s.elsewhere});
    }

    // Gives the next byte as 0 to 255, or -1 at the end of the current line, which need not be the
    // end of the response. Without the cast an 8-bit byte could come out negative and pass for the
    // end.
    int peek() const {
        const std::string& line = *m_parts[m_part].line;
        return m_pos < line.size() ? static_cast<unsigned char>(line[m_pos]) : -1;
    }
    bool atLineEnd() const { return peek() < 0; }
    bool holdsLineEndOrNul() const {
        return std::any_of(m_parts.begin(), m_parts.end(), [](const Part& part) {
            // The explicit length 2 is needed: a plain C string would end at the NUL and search
            // for the CR alone.
            return part.line->find_first_of(std::string_view("\r\0", 2)) != std::string::npos;
        });
    }
    // The end of the whole response: the last line read to its end.
    bool atEnd() const { return atLineEnd() && m_part + 1 == m_parts.size(); }
    int next() {
        const int c = peek();
        if (c < 0)
            throw Broken("the line ends too early");
        ++m_pos;
        return c;
    }
    void expect(char c, const char* what) {
        if (peek() != static_cast<unsigned char>(c))
            throw Broken(std::string("expected ") + what);
        ++m_pos;
    }
    // The rest of the current line; only the last line may end a response.
    std::string restOfLine() {
        // Leaves the cursor at the end of this line and does not move on to a following one;
        // atEnd() then tells whether more segments remain.
        const std::string& line = *m_parts[m_part].line;
        std::string rest = m_pos < line.size() ? line.substr(m_pos) : std::string();
        m_pos = line.size();
        return rest;
    }

    // The literal announced at the end of the current line; the cursor moves on to the
    // next line.
    ImapValue literal(std::uint64_t size) {
        if (!atLineEnd())
            throw Broken("a literal's size must end its line");
        const Part& part = m_parts[m_part];
        // Not an error but a signal: the grammar held up to here, and takeLine passes this size on
        // to its caller.
        if (!part.literal)
            throw LiteralPending{size};
        // The bytes are taken as they were handed over, without comparing their count with size. A
        // skipped literal arrives as an empty string with elsewhere set.
        ImapValue value{ImapValue::Kind::String, *part.literal, {}, part.elsewhere};
        // Needs a segment after this one: a line has to be taken after each literal before parsing
        // again.
        ++m_part;
        m_pos = 0;
        return value;
    }

private:
    struct Part {
        const std::string* line;
        const std::string* literal;
        bool elsewhere;
    };
    std::vector<Part> m_parts;
    size_t m_part = 0;
    size_t m_pos = 0;
};

std::uint64_t readNumber(Cursor& in) {
    if (!isDigit(in.peek()))
        throw Broken("expected a number");
    std::uint64_t value = 0;
    while (isDigit(in.peek())) {
        const int digit = in.next() - '0';
        // Tests before multiplying, so value never wraps. With 1844674407370955161 read, a further
        // 5 gives exactly UINT64_MAX and passes; for a 6 the limit is 1844674407370955160, and the
        // number is refused.
        if (value > (UINT64_MAX - std::uint64_t(digit)) / 10)
            throw Broken("a number too large");
        value = value * 10 + std::uint64_t(digit);
    }
    return value;
}

std::string readQuoted(Cursor& in) {
    in.expect('"', "a quote");
    std::string text;
    while (true) {
        // next() throws at the line's end, so a quoted string without its closing quote is a fault
        // and cannot run on into the next line.
        int c = in.next();
        if (c == '"')
            return text;
        if (c == '\\') {
            c = in.next();
            if (c != '"' && c != '\\')
                throw Broken("a quoted string escapes a character other than \" or \\");
        } else if (c == 0) {
            throw Broken("a quoted string holds a NUL");
        }
        text += char(c);
    }
}

ImapValue readLiteral(Cursor& in) {
    in.expect('{', "a literal");
    const std::uint64_t size = readNumber(in);
    // Accepts the form {12+} as well as {12}; the plus changes nothing in how the literal is read.
    if (in.peek() == '+')
        in.next();
    in.expect('}', "the end of a literal's size");
    return in.literal(size);
}

// An atom, also a flag (\Seen, \*) and a fetch item with its section and partial range
// (BODY[HEADER.FIELDS (TO FROM)]<0>).
std::string readAtom(Cursor& in) {
    std::string atom;
    if (in.peek() == '\\') {
        atom += char(in.next());
        // "\*" is complete here; since * is no atom character, the loop below would leave it
        // unread.
        if (in.peek() == '*')
            return atom + char(in.next());
    }
    while (isAtomChar(static_cast<unsigned char>(in.peek())))
        atom += char(in.next());
    // A section needs a name before it and cannot follow a flag.
    if (in.peek() == '[' && !atom.empty() && atom[0] != '\\') {
        int depth = 0;
        // Copies up to the bracket that closes the section, blanks included, counting round and
        // square brackets in one depth. In BODY[HEADER.FIELDS (TO FROM)] it goes 1 at [, 2 at (, 1
        // at ) and 0 at the last ].
        do {
            const int c = in.next();
            if (c == '(' || c == '[')
                ++depth;
            else if (c == ')' || c == ']')
                --depth;
            if (c < ' ' || c >= 0x7f)
                throw Broken("a section holds a control or 8-bit character");
            atom += char(c);
        } while (depth > 0);
        if (in.peek() == '<') {
            atom += char(in.next());
            while (isDigit(in.peek()) || in.peek() == '.')
                atom += char(in.next());
            in.expect('>', "the end of a partial range");
            atom += '>';
        }
    }
    // Reached when the next character cannot start a value, such as a closing parenthesis or the
    // line's end, or when a backslash has no flag name after it.
    if (atom.empty() || atom == "\\")
        throw Broken("expected a value");
    return atom;
}

ImapValue readValue(Cursor& in, int depth);

ImapValue readList(Cursor& in, int depth) {
    // Bounds the recursion between readList and readValue, so that a response of endless opening
    // parentheses cannot exhaust the stack. Top-level values start at depth 0.
    if (depth >= ImapResponseParser::maxDepth)
        throw Broken("lists nest too deep");
    in.expect('(', "a list");
    ImapValue list{ImapValue::Kind::List, {}, {}, false};
    if (in.peek() == ')') {
        in.next();
        return list;
    }
    while (true) {
        list.items.push_back(readValue(in, depth + 1));
        if (in.peek() == ')') {
            in.next();
            return list;
        }
        // The parts of a multipart structure follow each other with no blank between.
        if (in.peek() == '(' && list.items.back().kind == ImapValue::Kind::List)
            continue;
        // After the blank a value must follow: "(a )" fails in readAtom, unlike the trailing blank
        // that readData lets pass.
        in.expect(' ', "a blank or the end of a list");
    }
}

// The first character decides the kind. A bare NIL in any case becomes Nil, while "NIL" in quotes
// stays a string.
ImapValue readValue(Cursor& in, int depth) {
    const int c = in.peek();
    if (c == '(')
        return readList(in, depth);
    if (c == '"')
        return {ImapValue::Kind::String, readQuoted(in), {}, false};
    if (c == '{')
        return readLiteral(in);
    if (isDigit(c)) {
        std::string digits;
        while (isDigit(in.peek()))
            digits += char(in.next());
        // Refuses "12ab" as a whole instead of splitting it into a number and an atom.
        if (isAtomChar(static_cast<unsigned char>(in.peek())) || in.peek() == '[')
            throw Broken("an atom may not start with a digit");
        // Numbers of 20 digits can be compared as text because both sides have the same length.
        // This keeps ImapValue::number() within range.
        if (digits.size() > 20 || (digits.size() == 20 && digits > "18446744073709551615"))
            throw Broken("a number too large");
        return {ImapValue::Kind::Number, digits, {}, false};
    }
    std::string atom = readAtom(in);
    if (asciiEqualNoCase(atom, "NIL"))
        return {ImapValue::Kind::Nil, {}, {}, false};
    return {ImapValue::Kind::Atom, std::move(atom), {}, false};
}

bool isStatus(const std::string& word) {
    return word == "OK" || word == "NO" || word == "BAD" || word == "BYE" || word == "PREAUTH";
}

// [code] text, to the end of the response.
void readStatusText(Cursor& in, ImapResponse& response) {
    // For "OK [UIDVALIDITY 12] done" the code becomes "UIDVALIDITY 12" and the text "done". A code
    // without its closing bracket fails at the line's end, where next() throws.
    if (in.peek() == ' ')
        in.next();
    if (in.peek() == '[') {
        in.next();
        while (in.peek() != ']') {
            const int c = in.next();
            if (c < ' ' || c == 0x7f)
                throw Broken("a response code holds a control character");
            response.code += char(c);
        }
        in.next();
        if (response.code.empty())
            throw Broken("an empty response code");
        if (in.peek() == ' ')
            in.next();
    }
    response.text = in.restOfLine();
}

// The data after the name, to the end of the response; a blank may trail the line.
void readData(Cursor& in, ImapResponse& response) {
    // Tests the end of the response, not of the line: after a literal the cursor stands at the
    // start of the next line and the values go on there.
    while (!in.atEnd()) {
        in.expect(' ', "a blank before the next value");
        if (in.atEnd())
            break;
        response.values.push_back(readValue(in, 0));
    }
}

// Fills response as it reads, so when it throws, the fields read before the break are already set.
void readResponse(Cursor& in, ImapResponse& response) {
    if (in.holdsLineEndOrNul())
        throw Broken("a line holds a CR or a NUL");
    if (in.peek() == '+') {
        in.next();
        response.kind = ImapResponse::Kind::Continuation;
        if (in.peek() == ' ')
            in.next();
        response.text = in.restOfLine();
    } else if (in.peek() == '*') {
        in.next();
        in.expect(' ', "a blank after *");
        if (isDigit(in.peek())) {
            const std::uint64_t n = readNumber(in);
            if (n > UINT32_MAX)
                throw Broken("a message number too large");
            response.number = long(n);
            in.expect(' ', "a blank after the number");
        }
        response.name = asciiUpper(readAtom(in));
        // A status word counts as one only without a number before it; "* 5 OK" is read as data
        // named OK.
        if (response.number < 0 && isStatus(response.name)) {
            response.status = response.name;
            response.name.clear();
            readStatusText(in, response);
        } else {
            readData(in, response);
        }
    } else {
        response.kind = ImapResponse::Kind::Tagged;
        while (isAtomChar(static_cast<unsigned char>(in.peek())) && in.peek() != '+')
            response.tag += char(in.next());
        if (response.tag.empty())
            throw Broken("a response starts with neither *, + nor a tag");
        in.expect(' ', "a blank after the tag");
        response.status = asciiUpper(readAtom(in));
        // Narrower than isStatus: BYE and PREAUTH are accepted only in untagged responses.
        if (response.status != "OK" && response.status != "NO" && response.status != "BAD")
            throw Broken("a tagged response's status is not OK, NO or BAD");
        readStatusText(in, response);
    }
    // readStatusText and the continuation branch read just the current line, so segments left
    // after it are caught here.
    if (!in.atEnd())
        throw Broken("the response goes on after its end");
}

// Whether a line ends as a literal's announcement does: "{digits}" or "{digits+}".
std::optional<std::uint64_t> announcedLiteral(const std::string& line) {
    if (line.empty() || line.back() != '}')
        return std::nullopt;
    const size_t open = line.rfind('{');
    if (open == std::string::npos)
        return std::nullopt;
    std::string digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+')
        digits.pop_back();
    // Up to 19 digits always fit in 64 bits, so the stoull below cannot overflow.
    if (digits.empty() || digits.size() > 19)
        return std::nullopt;
    for (char c : digits)
        if (!isDigit(c))
            return std::nullopt;
    return std::stoull(digits);
}

} // namespace

// Returns the size of the literal that must come next, or nothing when the response is complete or
// broken with no literal announced. A size of 0 still calls for a literal.
std::optional<std::uint64_t> ImapResponseParser::takeLine(std::string line) {
    m_segments.push_back({std::move(line), {}, false, false});
    if (m_segments.size() > maxLiterals) // each line is parsed anew: their count is bounded
        return announcedLiteral(m_segments.back().line);
    // This parse only finds out whether a literal is due; response() parses again for the result.
    ImapResponse ignored;
    Cursor in(m_segments);
    try {
        readResponse(in, ignored);
        return std::nullopt;
    } catch (const LiteralPending& pending) {
        return pending.size;
    } catch (const Broken&) {
        // Still in step with the server: what the line announces comes all the same.
        return announcedLiteral(m_segments.back().line);
    }
}

// Must follow a takeLine that returned a size, as it fills the segment that line created.
void ImapResponseParser::takeLiteral(std::string bytes) {
    Segment& last = m_segments.back();
    last.literal = std::move(bytes);
    last.hasLiteral = true;
}

void ImapResponseParser::skipLiteral() {
    takeLiteral({});
    // Marks the value as held elsewhere. The empty literal still counts as arrived, so parsing can
    // go on past it; the caller has to read the announced bytes off the stream itself.
    m_segments.back().elsewhere = true;
}

ImapResponse ImapResponseParser::response() {
    ImapResponse response;
    // Set before parsing, so the first line is there even when the grammar is broken.
    if (!m_segments.empty())
        response.line = m_segments.front().line;
    Cursor in(m_segments);
    try {
        if (m_segments.size() > maxLiterals)
            throw Broken("too many literals");
        readResponse(in, response);
    } catch (const Broken& broken) {
        response.fault = std::string("The server's response breaks the IMAP grammar (") +
                         broken.what() + "): " + response.line.substr(0, 200);
        // Drops a half-read list of values, while kind, tag, status, name and number stay as far
        // as they were read.
        response.values.clear();
    } catch (const LiteralPending&) {
        response.fault = "The server's response ends before its literal: " + response.line;
    }
    // Makes the parser ready for the next response, after a fault as well.
    m_segments.clear();
    return response;
}

std::vector<ImapResponse> parseImapResponses(std::string_view bytes, std::uint64_t maxLiteral) {
    std::vector<ImapResponse> responses;
    ImapResponseParser parser;
    size_t pos = 0;
    while (true) {
        // Lines end as the connection reads them: at LF, a CR before it dropped.
        const size_t end = bytes.find('\n', pos);
        // A line without its LF, and any response it belongs to, is left out of the result.
        if (end == std::string_view::npos)
            return responses;
        std::string line(bytes.substr(pos, end - pos));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::optional<std::uint64_t> literal = parser.takeLine(std::move(line));
        pos = end + 1;
        if (!literal) {
            responses.push_back(parser.response());
            continue;
        }
        // Compares with what remains instead of adding to pos, so a huge announced size cannot
        // overflow. A literal cut short ends the parsing without its response.
        if (*literal > bytes.size() - pos)
            return responses;
        if (*literal > maxLiteral)
            parser.skipLiteral();
        else
            parser.takeLiteral(std::string(bytes.substr(pos, size_t(*literal))));
        pos += size_t(*literal);
    }
}

// Turns say "hi" into "say \"hi\"" and an empty text into a pair of quotes. Returns nothing for
// text with a NUL, CR, LF or 8-bit byte, so the caller must check before using it.
std::optional<std::string> imapQuoted(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0 || u == '\r' || u == '\n' || u >= 0x80)
            return std::nullopt;
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

// The base64 alphabet of modified UTF-7: "," in place of "/".
QByteArray toBase64Modified(const QByteArray& utf16) {
    QByteArray encoded = utf16.toBase64(QByteArray::OmitTrailingEquals);
    encoded.replace('/', ',');
    return encoded;
}

} // namespace

// Encodes a folder name as IMAP's modified UTF-7. "Entwürfe" becomes "Entw&APw-rfe": ü is the
// UTF-16 unit 00FC, whose two bytes give APw in base64.
std::string toModifiedUtf7(std::string_view utf8) {
    const QString name = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    std::string encoded;
    // Neighbouring characters gather here and share one run, which also keeps the two halves of a
    // surrogate pair together.
    QByteArray pending; // UTF-16 big-endian of the characters that need base64
    const auto flush = [&] {
        if (pending.isEmpty())
            return;
        encoded += "&" + toBase64Modified(pending).toStdString() + "-";
        pending.clear();
    };
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u <= 0x7e) {
            // Writes the waiting run before the plain character, or the order of the name would
            // change.
            flush();
            // An ampersand opens a base64 run, so a literal one is written as "&-".
            encoded += u == '&' ? std::string("&-") : std::string(1, char(u));
        } else {
            pending.append(char(u >> 8)).append(char(u & 0xff));
        }
    }
    // Writes the run of a name that ends in encoded characters.
    flush();
    return encoded;
}
