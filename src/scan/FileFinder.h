#pragma once

#include "platform/DirectoryEntries.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class FileFinder;
class Wakeup;

// Reports one entry: the finder, the folder being searched (ending in "/"), the entry as
// a copy, and the stop flag, false on the call, which the handler sets to end the walk.
using FileFoundHandler = std::function<void(FileFinder& finder, const std::string& folder,
                                            DirectoryEntry entry, bool& stop)>;
using FinderStopHandler = std::function<void(FileFinder& finder)>;

// Walks a folder tree from root and reports every directory entry to onFileFound: first
// all entries of a folder, then the whole tree of each of its subfolders in turn. Names
// beginning with "." (".", ".." included) are reported but never searched, a symbolic
// link is reported but never entered, and the walk stays on the file system of root.
// A folder that cannot be read counts as empty. At most one folder is open at a time.
class FileFinder {
public:
    // Which special entries are reported: an entry with the hidden, system, volume or
    // directory bit is skipped unless fileAttributes holds that bit.
    std::int32_t fileAttributes = anyAttribute;
    // Where run() starts; must end in "/", since names are appended to it as they are.
    std::string root = "/";
    bool subFolders = true;
    // The walk gives the event loop a turn every few milliseconds, so the window repaints
    // and takes input while it runs. Without it the walk runs through in one go.
    bool yieldToEventLoop = true;
    // Give every entry its size, last-write time and read-only bit, at one status query
    // per entry. Without it, files carry only their name and kind bits, which is all a
    // search by name needs and makes the walk several times faster.
    bool entryDetails = true;
    FileFoundHandler onFileFound;
    // Called once at the very end of every run, stopped or not.
    FinderStopHandler onStop;

    // Clears the stop flag and walks the tree from root; the task ends when the walk has
    // ended. The finder's settings stay as they are until then.
    QCoro::Task<> run();
    // Ends the running walk at its next entry (the program is ending); stopped() then
    // tells, until the next run.
    void stop() { m_stop = true; }
    bool stopped() const { return m_stop; }

private:
    QCoro::Task<> searchFolder(std::string folder, Wakeup& turn);
    bool mayDescendInto(const DirectoryEntry& entry) const;
    bool turnIsDue();

    bool m_stop = false;
    std::uint64_t m_rootDevice = 0;
    std::chrono::steady_clock::time_point m_lastTurn;
};
