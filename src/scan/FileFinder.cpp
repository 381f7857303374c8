#include "FileFinder.h"

#include "platform/Wakeup.h"

#include <sys/stat.h>

#include <vector>

namespace {
// The event loop gets a turn at most this often. A turn after every entry would cost
// more than the walk itself; one every few milliseconds keeps the window alive.
constexpr std::chrono::milliseconds turnInterval(10);
} // namespace

QCoro::Task<> FileFinder::run() {
    m_stop = false;
    struct stat st {};
    m_rootDevice = ::stat(root.c_str(), &st) == 0 ? std::uint64_t(st.st_dev) : 0;
    // The first entry gives the loop its turn at once, so the screen shows the walk's start.
    m_lastTurn = std::chrono::steady_clock::time_point{};
    Wakeup turn;
    co_await searchFolder(root, turn);
    if (onStop)
        onStop(*this);
}

bool FileFinder::mayDescendInto(const DirectoryEntry& entry) const {
    return (entry.attributes & attributeDirectory) && !entry.name.starts_with('.') &&
           entry.device == m_rootDevice;
}

bool FileFinder::turnIsDue() {
    if (!yieldToEventLoop)
        return false;
    return std::chrono::steady_clock::now() - m_lastTurn >= turnInterval;
}

QCoro::Task<> FileFinder::searchFolder(std::string folder, Wakeup& turn) {
    bool stop = m_stop;
    std::vector<std::string> found;
    {
        // Ended before any subfolder is searched: one enumeration open at a time.
        DirectoryEnumeration entries(folder, fileAttributes,
                                     entryDetails ? DirectoryEnumeration::Details::All
                                                  : DirectoryEnumeration::Details::FoldersOnly);
        DirectoryEntry entry;
        bool atHand = entries.next(entry);
        while (atHand && !m_stop && !stop) {
            if (mayDescendInto(entry))
                found.push_back(folder + entry.name);
            if (onFileFound)
                onFileFound(*this, folder, entry, stop);
            m_stop = stop;
            atHand = entries.next(entry);
            if (turnIsDue()) {
                // Resumed from the event loop once it has handled what is pending.
                turn.after(0);
                co_await turn;
                m_lastTurn = std::chrono::steady_clock::now();
            }
        }
    }
    // A call made after a stop finds the flag set and reports nothing.
    if (subFolders && !m_stop && !stop)
        for (const std::string& sub : found)
            co_await searchFolder(sub + "/", turn);
}
