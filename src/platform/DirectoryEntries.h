#pragma once

#include "DateTime.h"

#include <cstdint>
#include <dirent.h>
#include <string>

// Attribute bits of a directory entry.
constexpr int attributeReadOnly = 0x01;
constexpr int attributeHidden = 0x02;
constexpr int attributeSystem = 0x04;
constexpr int attributeVolumeId = 0x08;
constexpr int attributeDirectory = 0x10;
constexpr int attributeArchive = 0x20;
constexpr int anyAttribute = 0x3F;

// One directory entry: its name (without folder), attribute bits, size and last-write time.
// The attribute bits come from lstat: a real directory is attributeDirectory, a regular file
// attributeArchive, a file not writable by its owner also attributeReadOnly, a name beginning with
// "." attributeHidden, anything that is neither a file, a folder nor a link attributeSystem. A
// symbolic link is never a directory.
struct DirectoryEntry {
    std::string name;
    int attributes = 0;
    std::int64_t size = 0;
    SerialDateTime time = 0;
    // The file system that holds the entry (st_dev), so a walk can stay on one.
    std::uint64_t device = 0;
};

// Enumerates a folder's entries, "." and ".." first, the others in the order the file
// system yields them. Entries carrying hidden, system, volume or directory bits that are
// not in the mask are skipped, as the original platform did.
class DirectoryEnumeration {
public:
    // Which entries get a status query of their own (one system call each).
    enum class Details {
        All,        // every entry carries its size, time, read-only bit and device
        FoldersOnly // files carry their name and kind bits only, from the folder listing
    };

    DirectoryEnumeration(const std::string& folder, int attrMask, Details details = Details::All);
    ~DirectoryEnumeration();
    DirectoryEnumeration(const DirectoryEnumeration&) = delete;
    DirectoryEnumeration& operator=(const DirectoryEnumeration&) = delete;

    // Fetches the next entry; false when there is none or the enumeration failed.
    bool next(DirectoryEntry& entry);

private:
    bool passes(const DirectoryEntry& entry) const;
    DirectoryEntry entryOf(const std::string& name) const;
    DirectoryEntry listedEntryOf(const dirent& d) const;

    std::string m_folder;
    int m_mask;
    Details m_details;
    DIR* m_dir = nullptr;
    int m_dotsGiven = 0;
};

// True when the folder holds at least one entry of any kind whose name matches the
// pattern "*" + suffix, the suffix compared ignoring ASCII case.
bool folderHoldsSuffix(const std::string& folder, const std::string& suffix);
