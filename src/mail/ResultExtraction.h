#pragma once

#include "CheckCommand.h"
#include "ZipArchive.h"
#include "platform/Colors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class AllyResults;
class CommandUi;
class GameList;
class SmtpClient;
struct GameEntry;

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
// itself (the list file, its backups, the event log, the key) is passed over with a log
// line, and so are the entries beyond the first maxEntries. Each extracted file is
// deleted afterwards, and the extraction folder with them.
ArchiveCopy storeExtractedFiles(CommandUi& ui, ZipArchive& zip, const std::string& rstFolder,
                                const std::string& line, Color color);

// Copies one file into the RST folder (a folder given with or without a final "/") under
// name, replacing a file there, with the ordinary mode of a new file; a failure writes its
// own log line. True when the file arrived.
bool storeInRstFolder(CommandUi& ui, const std::string& source, const std::string& rstFolder,
                      const std::string& name);

// The result files of a message that passed a game's filters: plain RST attachments and
// ZIP archives holding one go into the game's RST folder, are forwarded to the allies as
// their modes say, are counted, and delete the mail when the game asks for that. Messages
// that failed the game's filters go to the allies' path (AllyResults). This is the
// check's hand-off for both; it owns the zip component they share.
//
// A result counts only when its file really reached the RST folder, and a mail is deleted
// (once) only when every result it carries did.
class ResultExtraction : public CheckResultHandling {
public:
    ResultExtraction(CommandUi& ui, GameList& list, SmtpClient& smtp);
    ~ResultExtraction() override;

    // Works through the attachment list of the run's downloaded message.
    void extractResults(CheckRun& run) override;
    void checkAllyMail(CheckRun& run) override;

    // Offers or sends a file to every ally of the entry that is not flagged deleted.
    void forwardToAllies(const GameEntry& entry, const std::string& file);
    // Mails one file to one ally; the SMTP connection is closed whatever happens, and a
    // failure is thrown on (it ends the check).
    void forwardToAlly(const GameEntry& entry, const std::string& ally, const std::string& file);

    ZipArchive& Zip() { return m_zip; }

private:
    // What became of one attachment.
    enum class Outcome {
        NoResult, // not a result file or archive
        Stored,   // a result, now in the RST folder
        Failed    // a result that did not reach the RST folder
    };
    Outcome acceptArchive(const GameEntry& entry, const std::string& name, const std::string& path);
    Outcome acceptRstFile(const GameEntry& entry, const std::string& name, const std::string& path);
    void countResult(CheckRun& run);

    CommandUi& m_ui;
    GameList& m_list;
    SmtpClient& m_smtp;
    ZipArchive m_zip;
    std::unique_ptr<AllyResults> m_allies;
};
