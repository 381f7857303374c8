#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One value of an IMAP response: an atom (a flag such as \Seen, a fetch item name such as
// BODY[HEADER] with its section), a number, a string (quoted or a literal), NIL or a
// parenthesized list of values.
struct ImapValue {
    enum class Kind { Atom, Number, String, Nil, List };
    Kind kind = Kind::Nil;
    std::string text;             // an atom as written, a number's digits, a string's bytes
    std::vector<ImapValue> items; // a list's values
    // A literal the reader kept elsewhere (a mail's text in a file) or dropped: text is empty.
    bool elsewhere = false;

    bool isAtom(std::string_view name) const; // case-insensitive
    // A string's bytes, an atom's or number's text; "" for NIL and lists.
    const std::string& str() const;
    std::uint64_t number() const; // 0 unless a number
    // In a list of name/value pairs (a FETCH response), the value after the atom name.
    const ImapValue* item(std::string_view name) const;
};

// One response of an IMAP server, read whole (its literals included).
struct ImapResponse {
    enum class Kind { Untagged, Tagged, Continuation };
    Kind kind = Kind::Untagged;
    std::string tag;               // of a tagged response
    std::string status;            // OK, NO, BAD, PREAUTH or BYE (upper case); "" for data
    std::string code;              // the response code, without its brackets: "UIDVALIDITY 3"
    std::string text;              // the human text of a status or a continuation request
    std::string line;              // the first line as the server sent it, for the user to read
    long number = -1;              // "* 23 EXISTS" gives 23
    std::string name;              // the data's name in upper case: CAPABILITY, EXISTS, FETCH, ...
    std::vector<ImapValue> values; // what follows the name
    // Why the response breaks the grammar ("" when it does not). It was read to its end, so
    // the dialogue is still in step; kind, tag and number hold when they could be read.
    std::string fault;

    // The response code's first word in upper case ("UIDVALIDITY"), or "".
    std::string codeName() const;
    // What follows the code's first word ("3" of "UIDVALIDITY 3").
    std::string codeArgument() const;
};

// Reads one response from its lines and literals, strictly after the IMAP grammar: quoted
// strings, literals {n} and {n+}, NIL, nested lists, atoms with a bracketed section, status
// responses with a response code, continuation requests. The caller reads the network: it
// hands each line without its CRLF, and after a line that announces a literal, that
// literal's bytes, until the response is complete.
class ImapResponseParser {
public:
    // Lists may nest this deep (a mail's structure nests a list per part).
    static constexpr int maxDepth = 64;
    // A response holds at most this many literals (a mail's FETCH response holds a few).
    static constexpr size_t maxLiterals = 256;

    // Takes the next line; returns the size of the literal it announces, which takeLiteral
    // (or skipLiteral) must bring before the next line, or nullopt when the response is
    // complete.
    std::optional<std::uint64_t> takeLine(std::string line);
    // The bytes of the literal the last line announced.
    void takeLiteral(std::string bytes);
    // The literal the last line announced was kept elsewhere or dropped by the reader.
    void skipLiteral();
    // The complete response; the parser is then ready for the next one.
    ImapResponse response();

private:
    struct Segment {
        std::string line;
        std::string literal;
        bool hasLiteral = false;
        bool elsewhere = false;
    };
    std::vector<Segment> m_segments;
};

// Every response in bytes as a server sends them (lines, literals inline), with
// literals over maxLiteral dropped; for tests and the fuzzer. An incomplete last response
// is left out.
std::vector<ImapResponse> parseImapResponses(std::string_view bytes,
                                             std::uint64_t maxLiteral = 1 << 20);

// A string as an IMAP command argument: quoted, with " and \ escaped; nullopt when it
// cannot be quoted (a line end, a NUL or an 8-bit byte: it must go as a literal).
std::optional<std::string> imapQuoted(std::string_view text);

// A folder name in the modified UTF-7 of IMAP (RFC 3501 5.1.3).
std::string toModifiedUtf7(std::string_view utf8);
