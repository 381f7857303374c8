#include "DirectoryEntries.h"

#include "Ascii.h"
#include "FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <string_view>

namespace {
// The program's date-time of a file time, to the second. localtime_r reads the time zone
// once per run, where a conversion through QDateTime looks at /etc/localtime every time.
SerialDateTime localDateTime(time_t secs) {
    std::tm local{};
    if (!::localtime_r(&secs, &local))
        return 0;
    using namespace std::chrono;
    constexpr double unixEpochDay = 25569; // 1 January 1970 counted from 30 December 1899
    const sys_days date{year{local.tm_year + 1900} / month{unsigned(local.tm_mon + 1)} /
                        day{unsigned(local.tm_mday)}};
    const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return unixEpochDay + double(date.time_since_epoch().count()) + seconds / 86400.0;
}

DirectoryEntry recordOf(const std::string& name, const struct stat& st) {
    DirectoryEntry rec;
    rec.name = name;
    if (S_ISDIR(st.st_mode))
        rec.attributes |= attributeDirectory;
    else if (S_ISREG(st.st_mode))
        rec.attributes |= attributeArchive;
    else if (!S_ISLNK(st.st_mode))
        rec.attributes |= attributeSystem;
    if (!(st.st_mode & S_IWUSR))
        rec.attributes |= attributeReadOnly;
    if (!name.empty() && name[0] == '.')
        rec.attributes |= attributeHidden;
    rec.size = st.st_size;
    rec.time = localDateTime(st.st_mtim.tv_sec);
    rec.device = std::uint64_t(st.st_dev);
    return rec;
}
} // namespace

DirectoryEntry DirectoryEnumeration::entryOf(const std::string& name) const {
    // Relative to the open folder, so the kernel does not walk the whole path again.
    struct stat st {};
    if (::fstatat(::dirfd(m_dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        DirectoryEntry rec;
        rec.name = name;
        return rec;
    }
    return recordOf(name, st);
}

DirectoryEnumeration::DirectoryEnumeration(const std::string& folder, int attrMask, Details details)
    : m_folder(folder), m_mask(attrMask), m_details(details) {
    countFileSystemCall();
    m_dir = ::opendir(folder.empty() ? "." : folder.c_str());
}

DirectoryEnumeration::~DirectoryEnumeration() {
    if (m_dir)
        ::closedir(m_dir);
}

bool DirectoryEnumeration::passes(const DirectoryEntry& entry) const {
    const int special = attributeHidden | attributeSystem | attributeVolumeId | attributeDirectory;
    return (entry.attributes & special & ~m_mask) == 0;
}

DirectoryEntry DirectoryEnumeration::listedEntryOf(const dirent& d) const {
    // Folders are always queried (a walk needs their device), and so is any entry whose
    // kind the file system does not list.
    if (m_details == Details::All || d.d_type == DT_DIR || d.d_type == DT_UNKNOWN)
        return entryOf(d.d_name);
    DirectoryEntry rec;
    rec.name = d.d_name;
    rec.attributes = d.d_type == DT_REG   ? attributeArchive
                     : d.d_type == DT_LNK ? 0
                                          : attributeSystem;
    if (rec.name[0] == '.')
        rec.attributes |= attributeHidden;
    return rec;
}

bool DirectoryEnumeration::next(DirectoryEntry& entry) {
    if (!m_dir)
        return false;
    countFileSystemCall();
    while (m_dotsGiven < 2) {
        const std::string name = m_dotsGiven++ == 0 ? "." : "..";
        entry = entryOf(name);
        if (passes(entry))
            return true;
    }
    while (const dirent* d = ::readdir(m_dir)) {
        const std::string_view name = d->d_name;
        if (name == "." || name == "..")
            continue;
        entry = listedEntryOf(*d);
        if (passes(entry))
            return true;
    }
    return false;
}

bool folderHoldsSuffix(const std::string& folder, const std::string& suffix) {
    // Names are all it needs: files are not queried one by one.
    DirectoryEnumeration e(folder, anyAttribute, DirectoryEnumeration::Details::FoldersOnly);
    DirectoryEntry rec;
    while (e.next(rec)) {
        if (rec.name.size() >= suffix.size() &&
            asciiEqualNoCase(std::string_view(rec.name).substr(rec.name.size() - suffix.size()),
                             suffix))
            return true;
    }
    return false;
}
