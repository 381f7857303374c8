#pragma once

#include <string>

class CommandUi;
struct CheckRun;
class TZipMaster;
struct TAllies;
struct TTRNData;

// Results that allies mail in: a message that failed the game's own filters is tested
// against each ally's sender and subject filters, downloaded once per ally that passes,
// and its RST files (plain, or out of an archive the ally's File filter picks) go into
// the game's RST folder. Nothing is forwarded, counted or deleted on this path.
class AllyResults {
public:
    AllyResults(CommandUi& ui, TZipMaster& zip) : m_ui(ui), m_zip(zip) {}

    // Tests the run's message, whose summary the POP3 client holds, against every ally of
    // the entry not flagged deleted.
    void CheckAllyMail(const TTRNData& entry, CheckRun& run);

    // Works through the attachment list of the download made for this ally.
    void ExtractAllyResults(const TTRNData& entry, const TAllies& ally, CheckRun& run);

private:
    CommandUi& m_ui;
    TZipMaster& m_zip;
};
