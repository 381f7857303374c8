#pragma once

#include "DateTime.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Copies source over target by way of a temporary file in the target's folder, flushed
// to the disk, and a rename, then the folder flushed: a failed copy never leaves a damaged
// target, and once it returns the copy outlasts a power cut (a result filed before the
// mail that brought it is deleted). Copying a file onto itself is
// a no-op that succeeds. Returns false when the copy failed.
bool copyFileReplacing(const std::string& source, const std::string& target,
                       CopiedMode mode = CopiedMode::OfSource);

// The files of the data folder (the list file, its backups, the event log, the filed
// memory) and the sealed tokens are the player's own: other users may neither read them nor
// make the program write elsewhere through a link planted in their place. So each is
// reached through its folder (openat) without following a link, and only a regular file
// is read.

// Writes the whole file by way of a new temporary file in its folder (mode 0600, never a
// link followed), flushed to the disk and renamed over the old entry, then the folder
// flushed, so a failed write or a power cut leaves the old file whole; a link in the
// file's place is replaced, never followed. The folder must exist. The failure's text,
// or "".
std::string writeFileAtomically(const std::string& path, std::string_view bytes);
// The same with the bytes made while they are written: produce hands them, piece by piece,
// to the writer it is given, which is false once a piece could not be written. An
// exception from produce leaves the old file and no temporary one, and passes on.
using FileWriter = std::function<bool(std::string_view)>;
std::string writeFileAtomically(const std::string& path,
                                const std::function<void(const FileWriter&)>& produce);

// Opens a file for reading without following a link in its last component, and only
// when it is a regular file: a FIFO, device, folder or link is refused without waiting
// for a writer. The descriptor, or -1 with errno set (ELOOP for a link, EINVAL for an
// entry of another kind).
int openRegularFile(const std::string& path);

// A whole file read by openRegularFile.
struct RegularFileRead {
    enum class Result { Missing, Read, Unreadable } result = Result::Missing;
    std::string bytes;   // when Read
    std::string failure; // when Unreadable: why, naming the file
};
// Reads the file, at most maxBytes (a larger one is unreadable).
RegularFileRead readRegularFile(const std::string& path, size_t maxBytes);

// Copies a file of the data folder (read by openRegularFile) to another path there,
// written by writeFileAtomically; false when that failed.
bool copyPrivateFile(const std::string& source, const std::string& target);

// Makes the folder (and those above it) when missing, the folder itself with mode 0700;
// a folder of the player's that others may read or enter is narrowed to 0700. The
// failure's text, or "".
std::string makePrivateFolder(const std::string& folder);

// Why the folder may not hold the player's files: other users can write it (group or
// others may write, or another user owns it), unless it is the player's own with the
// sticky bit, where nobody else can replace a file of the player's. "" when it is fine
// or does not exist yet.
std::string sharedFolderFault(const std::string& folder);

// The template (ending in "XXXXXX", for mkdtemp or QTemporaryFile) of a working file or
// folder of the given kind ("check", "message", "unzip") in the temporary folder
// ($TMPDIR): "corvane-check-<process id>-XXXXXX", so a later start can tell one whose
// copy has ended.
std::string temporaryTemplate(const std::string& kind);
// Removes the user's own working files and folders of copies that have ended (killed, or
// ended by a power cut, before they could remove them).
void removeStaleTemporaryEntries();
// Removes the temporary files that a write (writeFileAtomically) left in the folder when
// its copy ended in the middle of it: regular files of the user's named as a file that
// isOwnFile accepts, a dot and six letters or digits.
void removeStaleWrites(const std::string& folder,
                       const std::function<bool(const std::string& name)>& isOwnFile);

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
