#include "ListFile.h"

#include "Keyring.h"
#include "ListFileReadAhead.h"
#include "PasswordProtector.h"
#include "ValueStream.h"

#include "platform/Ascii.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const std::string header = "ZARNO CORVANE";
constexpr std::int32_t currentVersion = 7;

// The fewest bytes an entry (eight short strings and a date-time stored as a short
// integer) and an ally (three short strings and a short integer) can take.
constexpr size_t smallestEntryBytes = 18;
constexpr size_t smallestAllyBytes = 8;

// Makes room for `count` values read next, but never for more than the `bytesLeft` of
// data can hold, so a count read from the file cannot make it allocate beyond the file's size.
template <typename T>
void reserveForData(std::vector<T>& values, std::int32_t count, size_t bytesLeft,
                    size_t smallestBytes) {
    values.reserve(std::min(size_t(std::max(count, 0)), bytesLeft / smallestBytes));
}

// A folder always ends in "/" after loading.
void addFinalSlash(std::string& folder) {
    if (!folder.ends_with('/'))
        folder += "/";
}

// The game client's folder: before version 7 the file held the client's path, so only
// its folder part is kept. It always ends in "/" after loading.
void readClientFolder(ValueReader& in, std::int32_t version, std::string& folder) {
    if (version >= 7)
        folder = in.readString();
    else
        folder = folderPart(version >= 3 ? in.readStringView() : std::string_view());
    addFinalSlash(folder);
}

// A password without a marker is one in clear from an older file; a protected one, or a
// reference to the keyring, stays sealed until a command needs it.
void readPassword(ValueReader& in, GameEntry& e) {
    std::string stored = in.readString();
    (PasswordProtector::isProtected(stored) || Keyring::isReference(stored) ? e.sealedPassword
                                                                            : e.password) =
        std::move(stored);
}

void readAllies(ValueReader& in, GameEntry& e) {
    const std::int32_t count = in.readInteger();
    reserveForData(e.allies, count, in.remaining(), smallestAllyBytes);
    for (std::int32_t a = 0; a < count; ++a) {
        Ally& ally = e.allies.emplace_back();
        ally.address = in.readString();
        ally.attachmentFilter = in.readString();
        ally.subjectFilter = in.readString();
        ally.forward = std::uint8_t(in.readInteger() & 0xFF);
    }
    e.allySlots = e.allyCount = std::int32_t(e.allies.size());
}

// One entry, read straight into its (empty) slot with the values of its version; later
// values keep their empty defaults.
void readEntry(ValueReader& in, std::int32_t version, GameEntry& e) {
    e.game = in.readString();
    e.turnFile = in.readString();
    e.smtpServer = in.readString();
    e.subject = in.readString();
    e.replyTo = in.readString();
    e.hostName = in.readString();
    e.hostAddress = in.readString();
    e.hostFileName = in.readString();
    e.lastSent = in.readDate();
    if (version >= 2)
        e.smtpUser = in.readString();
    readClientFolder(in, version, e.clientFolder);
    if (version >= 4) {
        e.resultFolder = in.readString();
        if (!e.resultFolder.empty())
            addFinalSlash(e.resultFolder);
        e.pop3Server = in.readString();
        e.pop3User = in.readString();
        readPassword(in, e);
        e.fromFilter = in.readString();
        e.subjectFilter = in.readString();
        e.attachmentFilter = in.readString();
        e.deleteOnSuccess = in.readBoolean();
    }
    if (version >= 5)
        e.toFilter = in.readString();
    if (version >= 6)
        e.issue = in.readInteger();
    if (version >= 7)
        readAllies(in, e);
}

// Reads the next entry into a new slot; an entry cut short takes none.
void appendReadEntry(GameList& list, ValueReader& in, std::int32_t version) {
    GameEntry& entry = list.entries.emplace_back();
    try {
        readEntry(in, version, entry);
    } catch (...) {
        list.entries.pop_back();
        throw;
    }
    if (entry.live())
        ++list.liveCount;
    list.usedSlots = list.capacity = std::int32_t(list.entries.size());
}

void writeEntry(ValueWriter& out, const GameEntry& e, PasswordProtector& passwords,
                const std::string* keyringReference) {
    out.writeString(e.game);
    out.writeString(e.turnFile);
    out.writeString(e.smtpServer);
    out.writeString(e.subject);
    out.writeString(e.replyTo);
    out.writeString(e.hostName);
    out.writeString(e.hostAddress);
    out.writeString(e.hostFileName);
    out.writeDate(e.lastSent);
    out.writeString(e.smtpUser);
    out.writeString(e.clientFolder);
    out.writeString(e.resultFolder);
    out.writeString(e.pop3Server);
    out.writeString(e.pop3User);
    // A sealed password that was never opened goes back as it came.
    if (keyringReference)
        out.writeString(*keyringReference);
    else if (e.password.empty())
        out.writeString(e.sealedPassword);
    else
        out.writeString(passwords.protect(e.password, e.sealedCopy));
    out.writeString(e.fromFilter);
    out.writeString(e.subjectFilter);
    out.writeString(e.attachmentFilter);
    out.writeBoolean(e.deleteOnSuccess);
    out.writeString(e.toFilter);
    out.writeInteger(e.issue);

    const size_t slots = std::min(size_t(std::max(e.allySlots, 0)), e.allies.size());
    std::int32_t kept = 0;
    for (size_t a = 0; a < slots; ++a)
        kept += e.allies[a].deleted ? 0 : 1;
    out.writeInteger(kept);
    for (size_t a = 0; a < slots; ++a) {
        const Ally& ally = e.allies[a];
        if (ally.deleted)
            continue;
        out.writeString(ally.address);
        out.writeString(ally.attachmentFilter);
        out.writeString(ally.subjectFilter);
        out.writeInteger(ally.forward);
    }
}

} // namespace

std::string listFilePath() {
    return dataFolder() + "Corvane.adf";
}

std::string damagedCopyPath(const std::string& listFile) {
    return listFile + ".damaged";
}

std::string versionBackupPath(const std::string& listFile, std::int32_t version) {
    return folderPart(listFile) + "CORVANE_v" + std::to_string(version) + ".bak";
}

ListFileReadResult readListFile(std::string_view bytes, GameList& list) {
    ListFileReadResult result;
    ValueReader in(bytes);
    try {
        if (in.readStringView() != header) {
            result.outcome = ListFileReadResult::Outcome::BadHeader;
            return result;
        }
        result.version = in.readInteger();
        const std::int32_t count = in.readInteger();
        // A negative count reads no entries; the list holds only entries read whole.
        reserveForData(list.entries, count, in.remaining(), smallestEntryBytes);
        for (std::int32_t s = 0; s < count; ++s)
            appendReadEntry(list, in, result.version);
    } catch (const ValueReadError& e) {
        result.outcome = ListFileReadResult::Outcome::Failed;
        result.error = e.what();
    }
    return result;
}

namespace {
// One read(2) of at most `size` bytes, again when a signal interrupts it.
ssize_t readSome(int fd, char* to, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, to, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// A file's bytes, read into room left unset (the read fills it).
struct FileBytes {
    std::unique_ptr<char[]> room;
    size_t size = 0;
    std::string_view view() const { return {room.get(), size}; }
};

// All the bytes of the open file, read in pieces of at most `pieceSize`; nothing when it
// cannot be read.
std::optional<FileBytes> readAll(int fd, size_t pieceSize) {
    pieceSize = std::max<size_t>(pieceSize, 1);
    struct stat st {};
    const size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 0;
    // One byte more than the file's size, so that its end is seen in the same room.
    size_t roomSize = expected + 1;
    FileBytes bytes{std::unique_ptr<char[]>(new char[roomSize]), 0};
    for (;;) {
        if (bytes.size == roomSize) {
            // The file has grown since its size was taken: it is read on to its end.
            std::unique_ptr<char[]> larger(new char[2 * roomSize]);
            std::memcpy(larger.get(), bytes.room.get(), bytes.size);
            bytes.room = std::move(larger);
            roomSize *= 2;
        }
        const ssize_t n = readSome(fd, bytes.room.get() + bytes.size,
                                   std::min(pieceSize, roomSize - bytes.size));
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.size += size_t(n);
    }
}
} // namespace

namespace {

void writeList(ValueWriter& out, const GameList& list, PasswordProtector& passwords,
               const KeyringReferences& inKeyring) {
    const std::vector<std::int32_t> live = list.liveSlots();
    out.writeString(header);
    out.writeInteger(currentVersion);
    out.writeInteger(std::int32_t(live.size()));
    for (std::int32_t s : live) {
        const auto reference = inKeyring.find(s);
        writeEntry(out, list.entries[size_t(s)], passwords,
                   reference == inKeyring.end() ? nullptr : &reference->second);
    }
}

// The save writes through a buffer of this size, reused for every piece.
constexpr size_t savePieceBytes = 256 * 1024;

} // namespace

std::string writeListFile(const GameList& list, PasswordProtector& passwords,
                          const KeyringReferences& inKeyring) {
    ValueWriter out;
    writeList(out, list, passwords, inKeyring);
    return out.takeBytes();
}

ListFileContents readListFileAt(const std::string& path, size_t pieceSize) {
    ListFileContents contents;
    if (!fileExists(path))
        return contents;
    contents.found = ListFileContents::Found::Unreadable;
    const int fd = openRegularFile(path); // a link in its place is not followed
    if (fd < 0)
        return contents;
    const std::optional<FileBytes> bytes = readAll(fd, pieceSize);
    ::close(fd);
    if (!bytes)
        return contents;
    contents.read = readListFile(bytes->view(), contents.list);
    contents.found = ListFileContents::Found::Read;
    return contents;
}

QCoro::Task<> loadListFile(std::string path, GameList& list, MessageBoxes& boxes) {
    std::optional<ListFileContents> ahead = takeListFileReadAhead(path);
    ListFileContents contents = ahead ? std::move(*ahead) : readListFileAt(path);
    if (contents.found == ListFileContents::Found::Missing)
        co_return;
    if (contents.found == ListFileContents::Found::Unreadable)
        throw ListFileError("Cannot open file " + path);

    list = std::move(contents.list);
    const ListFileReadResult& read = contents.read;
    switch (read.outcome) {
    case ListFileReadResult::Outcome::BadHeader:
        copyPrivateFile(path, damagedCopyPath(path));
        co_await boxes.messageBox(MessageKind::Error,
                                  "The CORVANE.adf file is not valid. Load aborted", buttonOk);
        co_return;
    case ListFileReadResult::Outcome::Failed:
        copyPrivateFile(path, damagedCopyPath(path));
        throw ListFileError(read.error);
    case ListFileReadResult::Outcome::Complete:
        break;
    }
    if (read.version != currentVersion) {
        const std::string backup = versionBackupPath(path, read.version);
        copyPrivateFile(path, backup); // a failed backup is not reported
        co_await boxes.messageBox(MessageKind::Information,
                                  "File version update performed. Your original Corvane.ADF "
                                  "file has been renamed " +
                                      namePart(backup),
                                  buttonOk);
    }
}

void peekListFile(const std::string& path, GameList& list) {
    list = std::move(readListFileAt(path).list);
}

namespace {
// The games whose typed password is to be stored in the list file (not in the keyring),
// in one text.
std::string gamesWithTypedPasswords(const GameList& list, const KeyringReferences& inKeyring = {}) {
    std::string games;
    for (std::int32_t s : list.liveSlots()) {
        const GameEntry& e = list.entries[size_t(s)];
        if (!e.password.empty() && !inKeyring.count(s))
            games += (games.empty() ? "" : ", ") + (e.game.empty() ? e.turnFile : e.game);
    }
    return games;
}

// Names in one box, before the save, the games whose typed password the key file cannot
// keep.
QCoro::Task<> warnOfPasswordsTheKeyFileCannotKeep(std::string games, MessageBoxes& boxes) {
    PasswordProtector passwords;
    if (games.empty() || passwords.canProtect())
        co_return;
    const std::string reason =
        passwords.keyFile().empty()
            ? "no home folder is set for the key that protects it"
            : "the key that protects it cannot be made or read in " + passwords.keyFile();
    co_await boxes.messageBox(MessageKind::Warning,
                              "The POP3 password of " + games + " cannot be stored, because " +
                                  reason + ". It is saved empty, and the next check asks for it.",
                              buttonOk);
}
} // namespace

QCoro::Task<> warnOfPasswordsNotStored(const GameList& list, MessageBoxes& boxes) {
    // Read before the keyring is asked, so the list need not outlast the wait.
    const std::string games = gamesWithTypedPasswords(list);
    const bool keyring = co_await Keyring::available();
    if (!keyring)
        co_await warnOfPasswordsTheKeyFileCannotKeep(games, boxes);
}

QCoro::Task<> saveListFile(std::string path, const GameList& list, MessageBoxes* boxes,
                           KeyringWait wait) {
    // The list is not copied: what the save stores in place of a password moved into the
    // keyring is kept beside it.
    const bool keyring = co_await Keyring::available();
    KeyringMove moved;
    if (keyring)
        moved = co_await moveToKeyring(list, wait);
    if (!moved.refused.empty() && boxes) {
        co_await boxes->messageBox(MessageKind::Warning,
                                   moved.refused +
                                       ". The POP3 passwords not stored there stay in the "
                                       "list file, sealed with the key file.",
                                   buttonOk);
        co_await warnOfPasswordsTheKeyFileCannotKeep(
            gamesWithTypedPasswords(list, moved.references), *boxes);
    }
    PasswordProtector passwords;
    // The user's data folder is made when the list is first written there.
    makePrivateFolder(folderPart(path));
    // The bytes go to the file as they are made, never held whole.
    const std::string failure = writeFileAtomically(path, [&](const FileWriter& write) {
        ValueWriter out(write, savePieceBytes);
        writeList(out, list, passwords, moved.references);
        out.flush();
    });
    if (!failure.empty())
        throw ListFileError("Cannot create file " + path);
}
