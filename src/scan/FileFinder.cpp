#include "FileFinder.h"

#include <QCoreApplication>

#include <sys/stat.h>

#include <vector>

namespace {
// Pending events are handled at most this often. Handling them after every entry would
// cost more than the walk itself; a repaint every few milliseconds keeps the window alive.
constexpr std::chrono::milliseconds processInterval(10);
} // namespace

void FileFinder::run() {
    m_stop = false;
    struct stat st {};
    m_rootDevice = ::stat(root.c_str(), &st) == 0 ? std::uint64_t(st.st_dev) : 0;
    // The first entry handles the events at once, so the screen shows the walk's start.
    m_lastProcessed = std::chrono::steady_clock::time_point{};
    searchFolder(root);
}

bool FileFinder::mayDescendInto(const DirectoryEntry& entry) const {
    return (entry.attributes & attributeDirectory) && !entry.name.starts_with('.') &&
           entry.device == m_rootDevice;
}

void FileFinder::searchFolder(const std::string& folder) {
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
            if (processEvents)
                processMessages();
        }
    }
    // A call made after a stop finds the flag set and reports nothing.
    if (subFolders && !m_stop && !stop)
        for (const std::string& sub : found)
            searchFolder(sub + "/");
    if (folder == root && onStop)
        onStop(*this);
}

void FileFinder::processMessages() {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastProcessed < processInterval)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    m_lastProcessed = std::chrono::steady_clock::now();
}
