#include "ResultFiles.h"

#include "FiledMessages.h"
#include "gamelist/ListFile.h"
#include "gamelist/PasswordProtector.h"
#include "platform/Ascii.h"
#include "platform/CommandReport.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <vector>

bool hasExtension(std::string_view name, std::string_view ext) {
    return asciiEqualNoCase(extensionOf(name), ext);
}

bool archiveHoldsRst(const ZipArchive& zip) {
    for (const ZipEntry& stored : zip.contents())
        if (hasExtension(stored.fileName, ".rst"))
            return true;
    return false;
}

namespace {

// True when a file of this name in the folder would be one the program keeps for itself:
// the list file, its backups and damaged copy, the event log, the instance lock or the
// filed messages (their folder, an earlier version's file) in the data folder, or the
// password key. Letter case is ignored, as a file system may ignore it.
bool replacesProgramFile(const std::string& folder, const std::string& name) {
    const std::string listFile = listFilePath();
    if (sameFile(folder, folderPart(listFile))) {
        const std::string lower = asciiLower(name);
        if (asciiEqualNoCase(name, namePart(listFile)) ||
            asciiEqualNoCase(name, namePart(damagedCopyPath(listFile))) ||
            asciiEqualNoCase(name, "log.rtf") || asciiEqualNoCase(name, instanceLockName) ||
            asciiEqualNoCase(name, FiledMessages::earlierFileName) ||
            asciiEqualNoCase(name, FiledMessages::folderName) ||
            (lower.starts_with("corvane_v") && lower.ends_with(".bak")))
            return true;
    }
    const std::string keyFile = PasswordProtector::defaultKeyFile();
    return !keyFile.empty() && sameFile(folder, folderPart(keyFile)) &&
           asciiEqualNoCase(name, namePart(keyFile));
}

// Why an archive entry is not copied into the folder, or nullptr when it may be.
const char* reasonToPassOver(const std::string& folder, const std::string& name) {
    if (name.starts_with('.'))
        return "names beginning with \".\" are not extracted";
    if (replacesProgramFile(folder, name))
        return "it would replace a file of Corvane's own";
    return nullptr;
}

} // namespace

bool storeInRstFolder(CommandReport& report, const std::string& source,
                      const std::string& rstFolder, const std::string& name) {
    if (copyFileReplacing(source, pathInFolder(rstFolder, name), CopiedMode::Ordinary))
        return true;
    report.logLine("     Cannot copy " + name + " to " + rstFolder + " directory", fontBold,
                   colorRed);
    return false;
}

ArchiveCopy storeExtractedFiles(CommandReport& report, ZipArchive& zip,
                                const std::string& rstFolder, const std::string& line,
                                Color color) {
    ArchiveCopy result;
    const std::vector<ZipEntry>& contents = zip.contents();
    const size_t handled = std::min(contents.size(), ZipArchive::maxEntries);
    for (size_t i = 0; i < handled; ++i) {
        const std::string& name = contents[i].fileName;
        // Empty for a name with a folder part; gone once a name stored twice was copied.
        const std::string extracted = zip.extractedPath(name);
        if (!fileExists(extracted))
            continue;
        if (const char* reason = reasonToPassOver(rstFolder, name)) {
            report.logLine("     Passed over " + name + ": " + reason, fontBold, colorRed);
        } else {
            report.logLine(line, fontBold, color);
            if (!storeInRstFolder(report, extracted, rstFolder, name))
                result.copyFailed = true;
            else if (hasExtension(name, ".rst"))
                ++result.rstFilesStored;
        }
        deleteFile(extracted);
    }
    if (contents.size() > handled)
        report.logLine("     Passed over the entries of " + namePart(zip.archivePath()) +
                           " after the first " + std::to_string(handled),
                       fontBold, colorRed);
    zip.dropExtractedFiles();
    return result;
}
