#pragma once

#include "platform/Colors.h"

#include <string>
#include <vector>

// One stretch of a line in one colour and one font style. The colour is a plain
// 0x00BBGGRR value (system colours are resolved by the caller); the text is UTF-8.
struct RtfRun {
    std::string text;
    FontStyles style = fontRegular;
    Color color = colorBlack;
};

// One line (paragraph) of the document.
using RtfParagraph = std::vector<RtfRun>;

// The lines as a complete RTF document: a font table, a colour table of the colours in
// use, and each line as one paragraph of runs with their colour and bold, italic,
// underline and strike-out. The text is escaped so that nothing in it can end a group or
// start a control word: "\", "{" and "}" are escaped, non-ASCII characters are written as
// \uN with "?" as the fallback for readers without Unicode. No lines still make a valid
// document.
std::string rtfDocument(const std::vector<RtfParagraph>& lines);

// Writes the document to path, replacing the file only once it is complete; throws
// std::runtime_error("Cannot create file " + path) when it cannot be written.
void writeRtfFile(const std::string& path, const std::vector<RtfParagraph>& lines);
