#pragma once

#include "FileFinder.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CommandReport;
class GameList;

// True when an entry's name marks a turn file: its extension is ".trn" and it begins
// with "player", both compared ignoring the case of A to Z only.
bool isTurnFileName(std::string_view name);

// The Scan command's walk: the finder goes over each chosen root in turn, and every turn
// file it meets that the game list does not hold yet becomes a new entry with its row.
// While it lives, the finder's onFileFound is this command's handler.
class ScanCommand {
public:
    // showWaitPanel shows or hides the wait panel over the list.
    ScanCommand(FileFinder& finder, GameList& list, CommandReport& report,
                std::function<void(bool visible)> showWaitPanel);
    ~ScanCommand();
    ScanCommand(const ScanCommand&) = delete;
    ScanCommand& operator=(const ScanCommand&) = delete;

    // Walks each root (ending in "/") to its end, in order, then empties the activity
    // text. With no roots only the text is emptied. The event loop runs during the walk
    // (see FileFinder::yieldToEventLoop); the command must live until the task has ended.
    QCoro::Task<> walk(std::vector<std::string> roots);

    // The finder's onFileFound: the activity text follows the folders, and a new turn
    // file is appended to the list with a row of its own at once. Never stops the walk.
    void onFileFound(FileFinder& Sender, const std::string& Directory,
                     const DirectoryEntry& SearchRec, bool& Stop);

private:
    void showDirectory(const std::string& directory);

    FileFinder& m_finder;
    GameList& m_list;
    CommandReport& m_report;
    std::function<void(bool)> m_showWaitPanel;
    // The folder last written to the activity text, to skip writing the same text again.
    std::string m_shownDirectory;
};
