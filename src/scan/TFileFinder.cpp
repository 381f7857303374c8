#include "TFileFinder.h"

#include <QCoreApplication>

#include <sys/stat.h>

#include <vector>

namespace {
// Pending events are handled at most this often. Handling them after every entry would
// cost more than the walk itself; a repaint every few milliseconds keeps the window alive.
constexpr std::chrono::milliseconds processInterval(10);
} // namespace

void TFileFinder::Execute() {
    m_stop = false;
    struct stat st {};
    m_rootDevice = ::stat(Root.c_str(), &st) == 0 ? std::uint64_t(st.st_dev) : 0;
    // The first entry handles the events at once, so the screen shows the walk's start.
    m_lastProcessed = std::chrono::steady_clock::time_point{};
    SearchDir(Root);
}

bool TFileFinder::mayDescendInto(const TSearchRec& entry) const {
    return (entry.Attr & faDirectory) && !entry.Name.starts_with('.') &&
           entry.Device == m_rootDevice;
}

void TFileFinder::SearchDir(const std::string& folder) {
    bool stop = m_stop;
    std::vector<std::string> subFolders;
    {
        // Ended before any subfolder is searched: one enumeration open at a time.
        DirectoryEnumeration entries(folder, FileAttr,
                                     EntryDetails ? DirectoryEnumeration::Details::All
                                                  : DirectoryEnumeration::Details::FoldersOnly);
        TSearchRec entry;
        bool atHand = entries.next(entry);
        while (atHand && !m_stop && !stop) {
            if (mayDescendInto(entry))
                subFolders.push_back(folder + entry.Name);
            if (OnFileFound)
                OnFileFound(*this, folder, entry, stop);
            m_stop = stop;
            atHand = entries.next(entry);
            if (ProcessMessages)
                processMessages();
        }
    }
    // A call made after a stop finds the flag set and reports nothing.
    if (SubFolders && !m_stop && !stop)
        for (const std::string& sub : subFolders)
            SearchDir(sub + "/");
    if (folder == Root && OnStop)
        OnStop(*this);
}

void TFileFinder::processMessages() {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastProcessed < processInterval)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    m_lastProcessed = std::chrono::steady_clock::now();
}
