#pragma once

#include <QCoro/QCoroTask>

#include "CheckCommand.h"
#include "ResultFiles.h"
#include "ZipArchive.h"

#include <memory>
#include <string>

class AllyResults;
class CommandReport;
class GameList;
class SmtpClient;
struct GameEntry;

// The result files of a message that passed a game's filters: plain RST attachments and
// ZIP archives holding one go into the game's RST folder, are forwarded to the allies as
// their modes say, are counted, and delete the mail when the game asks for that. Messages
// that failed the game's filters go to the allies' path (AllyResults). This is the
// check's hand-off for both; it owns the zip component they share.
//
// A result is stored first and forwarded after, so a refused forward never costs the player
// the result. A result counts only when its file really reached the RST folder, and a mail
// is deleted (once) only when every result it carries did; one that did not is named in the
// run's unstored list.
class ResultExtraction : public CheckResultHandling {
public:
    ResultExtraction(CommandReport& report, GameList& list, SmtpClient& smtp);
    ~ResultExtraction() override;

    // Works through the attachment list of the run's downloaded message.
    QCoro::Task<FiledResults> extractResults(CheckRun& run, const MailMessage& message,
                                             std::function<QCoro::Task<>()> deleteMessage) override;
    QCoro::Task<FiledResults>
    checkAllyMail(CheckRun& run, const MessageSummary& summary,
                  std::function<QCoro::Task<MailMessage>()> download) override;

    // Offers or sends a file to every ally of the entry that is not flagged deleted.
    QCoro::Task<> forwardToAllies(const GameEntry& entry, std::string file);
    // Mails one file to one ally; the SMTP connection is closed whatever happens. A refusal
    // or failure is logged with the server's reply and the check goes on: the result is
    // stored and its mail filed, so the forward is tried once per result, not at every check.
    QCoro::Task<> forwardToAlly(const GameEntry& entry, std::string ally, std::string file);

private:
    // What became of one attachment.
    enum class Outcome {
        NoResult, // not a result file, or an archive from which no RST file could be taken
        Stored,   // a result, now in the RST folder
        Unstored  // a result that did not reach the RST folder
    };
    QCoro::Task<Outcome> acceptArchive(const GameEntry& entry, const std::string& name,
                                       const std::string& path);
    QCoro::Task<Outcome> acceptRstFile(const GameEntry& entry, const std::string& name,
                                       const std::string& path);
    void countResult(CheckRun& run);

    CommandReport& m_report;
    GameList& m_list;
    SmtpClient& m_smtp;
    ZipArchive m_zip;
    std::unique_ptr<AllyResults> m_allies;
};
