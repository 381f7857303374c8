#include "DirectoryEntries.h"

#include "Ascii.h"

#include <sys/stat.h>

TSearchRec searchRecOf(const std::string& folder, const std::string& name) {
    TSearchRec rec;
    rec.Name = name;
    struct stat st {};
    if (::lstat((folder + name).c_str(), &st) != 0)
        return rec;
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
    rec.Device = std::uint64_t(st.st_dev);
    rec.Time = toTDateTime(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec));
    return rec;
}

DirectoryEnumeration::DirectoryEnumeration(const std::string& folder, int attrMask)
    : m_folder(folder), m_mask(attrMask) {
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

bool DirectoryEnumeration::next(TSearchRec& entry) {
    if (!m_dir)
        return false;
    while (m_dotsGiven < 2) {
        const std::string name = m_dotsGiven++ == 0 ? "." : "..";
        entry = searchRecOf(m_folder, name);
        if (passes(entry))
            return true;
    }
    while (const dirent* d = ::readdir(m_dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        entry = searchRecOf(m_folder, name);
        if (passes(entry))
            return true;
    }
    return false;
}

bool folderHoldsSuffix(const std::string& folder, const std::string& suffix) {
    DirectoryEnumeration e(folder, faAnyFile);
    TSearchRec rec;
    while (e.next(rec)) {
        if (rec.Name.size() >= suffix.size() &&
            asciiEqualNoCase(std::string_view(rec.Name).substr(rec.Name.size() - suffix.size()),
                             suffix))
            return true;
    }
    return false;
}
