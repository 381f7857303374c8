/*
 * Runs the finder over the chosen roots one after another and adds the turn files it meets to the
 * game list. walk() awaits the finder, which calls back into onFileFound for each entry it
 * reports; both use m_shownDirectory, so the activity text is written only when the folder
 * changes.
 */
#include "ScanCommand.h"

#include "gamelist/GameList.h"
#include "platform/Ascii.h"
#include "platform/CommandReport.h"

// A name shorter than six characters is compared as it is, since substr stops at its end.
// "Player3.TRN" passes.
bool isTurnFileName(std::string_view name) {
    return asciiLower(extensionOf(name)) == ".trn" && asciiLower(name.substr(0, 6)) == "player";
}

ScanCommand::ScanCommand(FileFinder& finder, GameList& list, CommandReport& report,
                         std::function<void(bool visible)> showWaitPanel)
    : m_finder(finder), m_list(list), m_report(report), m_showWaitPanel(std::move(showWaitPanel)) {
    // The handler looks at names only.
    m_finder.entryDetails = false;
    m_finder.onFileFound = [this](FileFinder& sender, const std::string& directory,
                                  DirectoryEntry searchRec,
                                  bool& stop) { onFileFound(sender, directory, searchRec, stop); };
}

ScanCommand::~ScanCommand() {
    // The handler holds this pointer, so the finder must not keep it any longer.
    m_finder.onFileFound = nullptr;
}

QCoro::Task<> ScanCommand::walk(std::vector<std::string> roots) {
    for (const std::string& root : roots) {
        m_finder.root = root;
        m_report.activity("Scanning " + root + "....");
        // The "Scanning" text has replaced the last folder, so the next one must be written even
        // if it is the same.
        m_shownDirectory.clear();
        m_showWaitPanel(true);
        co_await m_finder.run();
        m_showWaitPanel(false);
        m_report.activity("Done");
        // A stopped finder ends the remaining roots too, since the next run() would clear its
        // flag.
        if (m_finder.stopped())
            break;
    }
    m_report.activity("");
}

void ScanCommand::showDirectory(const std::string& directory) {
    if (directory == m_shownDirectory)
        return;
    m_shownDirectory = directory;
    m_report.activity(directory);
}

void ScanCommand::onFileFound(FileFinder&, const std::string& Directory,
                              const DirectoryEntry& SearchRec, bool&) {
    showDirectory(Directory);
    if (!isTurnFileName(SearchRec.name))
        return;
    const std::string path = Directory + SearchRec.name;
    if (m_list.hasTurnFile(path))
        return;
    const std::int32_t slot = m_list.appendEntry(path);
    m_list.keepNewEntry();
    m_report.entryAdded(slot);
}
