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
TDateTime localDateTime(time_t secs) {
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

TSearchRec recordOf(const std::string& name, const struct stat& st) {
    TSearchRec rec;
    rec.Name = name;
    if (S_ISDIR(st.st_mode))
        rec.Attr |= faDirectory;
    else if (S_ISREG(st.st_mode))
        rec.Attr |= faArchive;
    else if (!S_ISLNK(st.st_mode))
        rec.Attr |= faSysFile;
    if (!(st.st_mode & S_IWUSR))
        rec.Attr |= faReadOnly;
    if (!name.empty() && name[0] == '.')
        rec.Attr |= faHidden;
    rec.Size = st.st_size;
    rec.Time = localDateTime(st.st_mtim.tv_sec);
    rec.Device = std::uint64_t(st.st_dev);
    return rec;
}
} // namespace

TSearchRec searchRecOf(const std::string& folder, const std::string& name) {
    countFileSystemCall();
    struct stat st {};
    if (::lstat((folder + name).c_str(), &st) != 0) {
        TSearchRec rec;
        rec.Name = name;
        return rec;
    }
    return recordOf(name, st);
}

TSearchRec DirectoryEnumeration::entryOf(const std::string& name) const {
    // Relative to the open folder, so the kernel does not walk the whole path again.
    struct stat st {};
    if (::fstatat(::dirfd(m_dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        TSearchRec rec;
        rec.Name = name;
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

bool DirectoryEnumeration::passes(const TSearchRec& entry) const {
    const int special = faHidden | faSysFile | faVolumeID | faDirectory;
    return (entry.Attr & special & ~m_mask) == 0;
}

TSearchRec DirectoryEnumeration::listedEntryOf(const dirent& d) const {
    // Folders are always queried (a walk needs their device), and so is any entry whose
    // kind the file system does not list.
    if (m_details == Details::All || d.d_type == DT_DIR || d.d_type == DT_UNKNOWN)
        return entryOf(d.d_name);
    TSearchRec rec;
    rec.Name = d.d_name;
    rec.Attr = d.d_type == DT_REG ? faArchive : d.d_type == DT_LNK ? 0 : faSysFile;
    if (rec.Name[0] == '.')
        rec.Attr |= faHidden;
    return rec;
}

bool DirectoryEnumeration::next(TSearchRec& entry) {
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
    DirectoryEnumeration e(folder, faAnyFile, DirectoryEnumeration::Details::FoldersOnly);
    TSearchRec rec;
    while (e.next(rec)) {
        if (rec.Name.size() >= suffix.size() &&
            asciiEqualNoCase(std::string_view(rec.Name).substr(rec.Name.size() - suffix.size()),
                             suffix))
            return true;
    }
    return false;
}
