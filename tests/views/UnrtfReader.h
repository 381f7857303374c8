#pragma once

#include "views/RtfWriter.h"

#include <string>
#include <vector>

// Reads an RTF file back with Debian's unrtf (its HTML output, parsed by Qt): one entry
// per line, its runs with text, colour and bold (the other styles unrtf does not carry
// into HTML reliably). Adjacent runs of the same look are merged. unrtf shows a run of
// blanks as one blank: compare with collapseBlanks of the expected text. Fails the test
// when unrtf rejects the file.
std::vector<RtfParagraph> readRtfWithUnrtf(const std::string& path);

// The text with every run of blanks shortened to one blank.
std::string collapseBlanks(const std::string& text);

// True when every "{" has its "}" and nothing closes a group that was never opened,
// escaped braces not counted.
bool rtfGroupsBalance(const std::string& rtf);
