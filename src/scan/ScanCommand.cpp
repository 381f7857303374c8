#include "ScanCommand.h"

#include "gamelist/GameList.h"
#include "platform/Ascii.h"
#include "platform/CommandUi.h"

bool isTurnFileName(std::string_view name) {
    return asciiLower(extensionOf(name)) == ".trn" && asciiLower(name.substr(0, 6)) == "player";
}

ScanCommand::ScanCommand(TFileFinder& finder, TGameList& list, CommandUi& ui,
                         std::function<void(bool visible)> showWaitPanel)
    : m_finder(finder), m_list(list), m_ui(ui), m_showWaitPanel(std::move(showWaitPanel)) {
    // The handler looks at names only.
    m_finder.EntryDetails = false;
    m_finder.OnFileFound = [this](TFileFinder& sender, const std::string& directory,
                                  TSearchRec searchRec, bool& stop) {
        FileFinder1FileFound(sender, directory, searchRec, stop);
    };
}

ScanCommand::~ScanCommand() {
    m_finder.OnFileFound = nullptr;
}

void ScanCommand::walk(const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        m_finder.Root = root;
        m_ui.setActivityText("Scanning " + root + "....");
        m_shownDirectory.clear();
        m_showWaitPanel(true);
        m_finder.Execute();
        m_showWaitPanel(false);
        m_ui.setActivityText("Done");
    }
    m_ui.setActivityText("");
}

void ScanCommand::showDirectory(const std::string& directory) {
    if (directory == m_shownDirectory)
        return;
    m_shownDirectory = directory;
    m_ui.setActivityText(directory);
}

void ScanCommand::FileFinder1FileFound(TFileFinder&, const std::string& Directory,
                                       const TSearchRec& SearchRec, bool&) {
    showDirectory(Directory);
    if (!isTurnFileName(SearchRec.Name))
        return;
    const std::string path = Directory + SearchRec.Name;
    if (m_list.FindTRN(path))
        return;
    const std::int32_t slot = m_list.AppendEntry(path);
    m_list.keepNewEntry();
    m_ui.addListRow(slot);
}
