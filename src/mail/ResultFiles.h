#pragma once

#include "ZipArchive.h"
#include "platform/Colors.h"

#include <string>
#include <string_view>

class CommandReport;

// How result files reach a game's RST folder, from a game's own mail (ResultExtraction)
// and from an ally's (AllyResults) alike.

// True when a name's extension is ext, the letters A to Z compared without case.
bool hasExtension(std::string_view name, std::string_view ext);

// True when the archive's contents list holds an entry whose stored name ends in ".rst".
bool archiveHoldsRst(const ZipArchive& zip);

// What became of the files of one extracted archive.
struct ArchiveCopy {
    int rstFilesStored = 0; // ".rst" files that reached the RST folder
    bool copyFailed = false;
};

// Copies every file the zip component extracted (entries without a folder part, in the
// archive's order, the first ZipArchive::maxEntries) into the RST folder, writing line in
// bold and colour before each copy and a failure line after a copy that did not succeed.
// An entry whose name begins with "." or that would replace a file the program keeps for
// itself (the list file, its backups, the event log, the filed messages, the key) is passed over
// with a log line, and so are the entries beyond the first maxEntries. Each extracted file is
// deleted afterwards, and the extraction folder with them.
ArchiveCopy storeExtractedFiles(CommandReport& report, ZipArchive& zip,
                                const std::string& rstFolder, const std::string& line, Color color);

// Copies one file into the RST folder (a folder given with or without a final "/") under
// name, replacing a file there, with the ordinary mode of a new file; a failure writes its
// own log line. True when the file arrived.
bool storeInRstFolder(CommandReport& report, const std::string& source,
                      const std::string& rstFolder, const std::string& name);
