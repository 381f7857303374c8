/*
 * Builds an RTF document in memory and hands it to an atomic file write. The colours are collected
 * first, because the colour table precedes the text and each run refers to it by position. Text
 * passes through the UTF-8 decoder one code point at a time and leaves as pure ASCII, so the
 * output does not depend on a code page.
 */
#include "RtfWriter.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace {

// The next code point of a UTF-8 string, advancing i; a malformed sequence yields
// U+FFFD and skips one byte, so any bytes make a valid document.
char32_t nextCodePoint(const std::string& s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    int length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        // The lead byte keeps its low bits and each following byte adds six: C3 A9 gives 3, then 3
        // * 64 + 41 = 233, which is U+00E9.
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the string must not be read past it.
    if (i + length > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length, this holds the smallest value each length may encode. C0 80 decodes to 0,
    // below 0x80, and is refused as overlong; surrogates and values above 0x10FFFF are refused
    // too.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return cp;
}

// \uN takes a signed 16-bit number; the "?" after it (written as \'3f, one character
// to skip, so no reader takes the text that follows for part of the fallback) is what
// readers without Unicode show.
void appendUnicodeUnit(std::string& out, std::uint16_t unit) {
    out += "\\u";
    // Units from 0x8000 up turn negative: 0xFFFD is written as -3, while 0x20AC stays 8364.
    out += std::to_string(static_cast<std::int16_t>(unit));
    out += "\\'3f";
}

void appendEscapedText(std::string& out, const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const char32_t cp = nextCodePoint(text, i);
        if (cp == '\\' || cp == '{' || cp == '}') {
            out += '\\';
            out += char(cp);
        } else if (cp == '\t') {
            // The space ends the control word and is not shown; without it, following letters
            // would join the word.
            out += "\\tab ";
        } else if (cp == '\n' || cp == '\r' || cp == 0x2028) {
            out += "\\line ";
        } else if (cp < 0x20 || cp == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            // Other control characters become two hex digits: 0x1B is written as \'1b.
            out += "\\'";
            out += hex[cp >> 4];
            out += hex[cp & 0xF];
        } else if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x10000) {
            appendUnicodeUnit(out, std::uint16_t(cp));
        } else {
            // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into
            // 0xD83D and 0xDE00, written as -10179 and -8704.
            const char32_t v = cp - 0x10000;
            appendUnicodeUnit(out, std::uint16_t(0xD800 + (v >> 10)));
            appendUnicodeUnit(out, std::uint16_t(0xDC00 + (v & 0x3FF)));
        }
    }
}

// Each colour is listed once, in order of first use; that order fixes its number in the table.
std::vector<Color> colorsInUse(const std::vector<RtfParagraph>& lines) {
    std::vector<Color> colors;
    for (const RtfParagraph& line : lines)
        for (const RtfRun& run : line)
            if (std::find(colors.begin(), colors.end(), run.color) == colors.end())
                colors.push_back(run.color);
    return colors;
}

} // namespace

std::string rtfDocument(const std::vector<RtfParagraph>& lines) {
    const std::vector<Color> colors = colorsInUse(lines);
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
                      "{\\fonttbl{\\f0\\fswiss\\fcharset0 MS Sans Serif;}}\r\n"
                      "{\\colortbl ;";
    for (Color c : colors)
        out += "\\red" + std::to_string(redOf(c)) + "\\green" + std::to_string(greenOf(c)) +
               "\\blue" + std::to_string(blueOf(c)) + ";";
    out += "}\r\n\\viewkind4\\pard\\f0\\fs16\r\n";
    for (const RtfParagraph& line : lines) {
        for (const RtfRun& run : line) {
            // Found without fail, as colors was built from these same lines. Entry 0 is taken, so
            // the first colour is \cf1.
            const auto index = std::find(colors.begin(), colors.end(), run.color) - colors.begin();
            // Each run is a group of its own, so its formatting ends with it.
            out += "{\\cf" + std::to_string(index + 1);
            if (run.style & fontBold)
                out += "\\b";
            if (run.style & fontItalic)
                out += "\\i";
            if (run.style & fontUnderline)
                out += "\\ul";
            if (run.style & fontStrikeOut)
                out += "\\strike";
            // Ends the last control word, so the run's text cannot extend it.
            out += ' ';
            appendEscapedText(out, run.text);
            out += '}';
        }
        out += "\\par\r\n";
    }
    out += "}\r\n";
    return out;
}

void writeRtfFile(const std::string& path, const std::vector<RtfParagraph>& lines) {
    const std::string document = rtfDocument(lines);
    // A non-empty result from the write means failure.
    if (!writeFileAtomically(path, document).empty())
        throw std::runtime_error("Cannot create file " + path);
}
