#pragma once

#include "GameList.h"
#include "Keyring.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class MessageBoxes;
class PasswordProtector;

// A failure of the list file's reader or writer, with the text the user sees
// ("Stream read error", "Invalid property value", "Cannot open file ...",
// "Cannot create file ...").
class ListFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The list file's full path: "Corvane.adf" in the data folder.
std::string listFilePath();

// Where a list file that could not be read whole is kept: its path + ".damaged".
std::string damagedCopyPath(const std::string& listFile);

// Where an older version's list file is backed up: "CORVANE_v" + version + ".bak" in the
// list file's folder.
std::string versionBackupPath(const std::string& listFile, std::int32_t version);

// What reading a list file's bytes came to.
struct ListFileReadResult {
    enum class Outcome {
        Complete,  // every entry was read
        BadHeader, // the first value is a string other than the header: nothing was read
        Failed,    // a value was missing or of the wrong kind: `error` says which
    };
    Outcome outcome = Outcome::Complete;
    std::int32_t version = 0; // the version read from the file, when it got that far
    std::string error;
};

// Reads a list file's bytes into the (empty) game list. Entries grow the list as they
// are read completely; an entry cut short is left out, so after a failure the counters
// name exactly the entries read whole. An entry stored with an empty TRN path cannot be
// shown or edited: it takes an emptied slot (no row, not counted) and the next save
// drops it. Protected passwords are kept sealed (see openPassword). The values read are
// copies: the bytes may go as soon as it returns.
ListFileReadResult readListFile(std::string_view bytes, GameList& list);

// The bytes of the list file (version 7) for the game list's live entries, packed in
// slot order, with their allies not flagged Deleted; the counts written are the numbers
// of values that follow. Passwords are stored in the protected form; a sealed one that was
// never opened is written back as it stands.
std::string writeListFile(const GameList& list, PasswordProtector& passwords,
                          const KeyringReferences& inKeyring = {});

// A list file as read from disk, before any box, backup or copy is made for it.
struct ListFileContents {
    enum class Found { Missing, Unreadable, Read };
    Found found = Found::Missing;
    GameList list;           // the entries read whole
    ListFileReadResult read; // what reading its bytes came to, when it was read
};

// Reads the list file at `path`, in read calls of at most `pieceSize` bytes. It shows no
// box and writes no file, so it may run on any thread. A path that is not a file is Missing; a file that
// cannot be read, Unreadable (with no entries).
inline constexpr size_t listFilePieceSize = 256 * 1024;
ListFileContents readListFileAt(const std::string& path, size_t pieceSize = listFilePieceSize);

// Loads the list file into the (empty) game list. A missing file leaves it empty. A bad
// header shows its error box; an older version makes the backup and shows its
// information box. A read failure throws ListFileError after the complete entries read
// so far have been made live. A file with a bad header or a read failure is first copied
// to damagedCopyPath(), so the next save cannot lose what it held. It takes the file's
// contents read ahead when they are still the file's (takeListFileReadAhead). The boxes
// are awaited.
QCoro::Task<> loadListFile(std::string path, GameList& list, MessageBoxes& boxes);

// Reads the complete entries of the list file at `path` into the (empty) game list, with
// no box, backup or copy: for a copy of the program that leaves the list file to the
// running copy that holds the data folder. A missing or unreadable file leaves it empty.
void peekListFile(const std::string& path, GameList& list);

// Before a save: when live entries hold a POP3 password that cannot be protected (no key
// can be had: no home folder, an unusable configuration folder), one warning box names
// their games, because their passwords are saved empty.
QCoro::Task<> warnOfPasswordsNotStored(const GameList& list, MessageBoxes& boxes);

// Writes the game list's live entries as version 7, atomically: the old file stays
// whole until the new one is complete. Throws ListFileError ("Cannot create file " +
// path) when it cannot. It writes the list as it was when called: passwords move into
// the keyring first (waiting as `wait` says), and a refusal is shown in `boxes`.
QCoro::Task<> saveListFile(std::string path, const GameList& list, MessageBoxes* boxes = nullptr,
                           KeyringWait wait = {});
