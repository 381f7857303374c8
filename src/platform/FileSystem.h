#pragma once

#include "DateTime.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// File queries and operations as the program uses them, on byte-string (UTF-8) paths.

// How many calls into the file system this seam and the directory entries have made, so a
// test can tell that a step (a repaint of the list) makes none.
std::uint64_t fileSystemCallCount();
// Counts one such call; for the seam's own functions.
void countFileSystemCall();

// True only for a regular file, or a link to one; a folder of that name does not count.
bool fileExists(const std::string& path);

// True when both paths lead to one file (the same device and inode, links followed): a
// link and its target, two hard links, or one file reached by two paths.
bool sameFile(const std::string& a, const std::string& b);

// A file's age: its modification time in local time with the seconds rounded down to an
// even number, as a date-time; nothing when the file does not exist.
std::optional<SerialDateTime> fileAge(const std::string& path);

// The mode a copy gets: the source's, or the ordinary mode of a new file (0666 less the
// umask), which files written into the player's folders get whatever their source.
enum class CopiedMode { OfSource, Ordinary };

// Copies source over target by way of a temporary file in the target's folder and a
// rename, so a failed copy never leaves a damaged target. Copying a file onto itself is
// a no-op that succeeds. Returns false when the copy failed.
bool copyFileReplacing(const std::string& source, const std::string& target,
                       CopiedMode mode = CopiedMode::OfSource);

// Writes the whole file by way of a temporary file in its folder, flushed to the disk and
// renamed over the old one (QSaveFile), so a failed write leaves the old file whole; the
// folder must exist. Unbuffered, so a short write (a full disk) fails the write rather
// than being lost in a flush. ownerOnly makes the file readable by its owner only. The
// failure's text, or "".
std::string writeFileAtomically(const std::string& path, std::string_view bytes,
                                bool ownerOnly = false);

// A file name in a folder given as typed: a "/" goes between them when the folder does
// not end in one.
std::string pathInFolder(const std::string& folder, const std::string& name);

// Writes all bytes to a descriptor, going on after interrupted or partial writes; false
// when the write failed.
bool writeAll(int fd, const char* data, size_t size);

// Deletes a file; returns false when it could not.
bool deleteFile(const std::string& path);

// The folder that holds the list file, its backups and the event log, ending in "/":
// $CORVANE_HOME; else the executable's folder when Corvane.adf is already there (a portable
// copy); else the user's data folder. A folder is never chosen merely for being writable,
// so a build tree never receives the list. The folder may not exist yet: whoever writes
// first creates it.
std::string dataFolder();

// A file installed with the program, by its path below the program's data folder
// ("help/corvane.html"): beside the executable (a build tree), in the data folder of its
// prefix, then in the desktop's data folders. The full path of the first that exists, or
// empty.
std::string installedDataFile(const std::string& relativePath);

// The lock file in the data folder that keeps a second copy of the program off its list.
inline constexpr const char* instanceLockName = "corvane.lock";
