#include "ListFile.h"

#include "Keyring.h"
#include "PasswordProtector.h"
#include "ValueStream.h"

#include "platform/Ascii.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

// Makes room for `count` values read next, but never for more than the remaining data
// can hold, so a count read from the file cannot make it allocate beyond the file's size.
template <typename T>
void reserveForData(std::vector<T>& values, std::int32_t count, const ValueReader& in,
                    size_t smallestBytes) {
    values.reserve(std::min(size_t(std::max(count, 0)), in.remaining() / smallestBytes));
}

void addFinalSlash(std::string& folder) {
    if (!folder.ends_with('/'))
        folder += '/';
}

// The game client's folder: before version 7 the file held the client's path, so only
// its folder part is kept. It always ends in "/" after loading.
void readClientFolder(ValueReader& in, std::int32_t version, std::string& folder) {
    const std::string_view stored = version >= 3 ? in.readStringView() : std::string_view();
    folder = version < 7 ? folderPart(stored) : std::string(stored);
    addFinalSlash(folder);
}

// A password without a marker is one in clear from an older file; a protected one, or a
// reference to the keyring, stays sealed until a command needs it.
void readPassword(ValueReader& in, GameEntry& e) {
    const std::string_view stored = in.readStringView();
    (PasswordProtector::isProtected(stored) || Keyring::isReference(stored) ? e.sealedPassword
                                                                            : e.password) = stored;
}

void readAllies(ValueReader& in, GameEntry& e) {
    const std::int32_t count = in.readInteger();
    reserveForData(e.allies, count, in, smallestAllyBytes);
    for (std::int32_t a = 0; a < count; ++a) {
        Ally& ally = e.allies.emplace_back();
        ally.address = in.readStringView();
        ally.attachmentFilter = in.readStringView();
        ally.subjectFilter = in.readStringView();
        ally.forward = std::uint8_t(in.readInteger() & 0xFF);
    }
    e.allySlots = e.allyCount = std::int32_t(e.allies.size());
}

// One entry, read straight into its (empty) slot with the values of its version; later
// values keep their empty defaults.
void readEntry(ValueReader& in, std::int32_t version, GameEntry& e) {
    e.game = in.readStringView();
    e.turnFile = in.readStringView();
    e.smtpServer = in.readStringView();
    e.subject = in.readStringView();
    e.replyTo = in.readStringView();
    e.hostName = in.readStringView();
    e.hostAddress = in.readStringView();
    e.hostFileName = in.readStringView();
    e.lastSent = in.readDate();
    if (version >= 2)
        e.smtpUser = in.readStringView();
    readClientFolder(in, version, e.clientFolder);
    if (version >= 4) {
        e.resultFolder = in.readStringView();
        if (!e.resultFolder.empty())
            addFinalSlash(e.resultFolder);
        e.pop3Server = in.readStringView();
        e.pop3User = in.readStringView();
        readPassword(in, e);
        e.fromFilter = in.readStringView();
        e.subjectFilter = in.readStringView();
        e.attachmentFilter = in.readStringView();
        e.deleteOnSuccess = in.readBoolean();
    }
    if (version >= 5)
        e.toFilter = in.readStringView();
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

void writeEntry(ValueWriter& out, const GameEntry& e, PasswordProtector& passwords) {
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
    if (e.password.empty())
        out.writeString(e.sealedPassword);
    else
        out.writeString(passwords.protect(e.password));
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

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        bytes.reserve(size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    return bytes;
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
        if (in.readString() != header) {
            result.outcome = ListFileReadResult::Outcome::BadHeader;
            return result;
        }
        result.version = in.readInteger();
        // A negative count reads no entries; the list holds only entries read whole.
        const std::int32_t count = in.readInteger();
        reserveForData(list.entries, count, in, smallestEntryBytes);
        for (std::int32_t s = 0; s < count; ++s)
            appendReadEntry(list, in, result.version);
    } catch (const ValueReadError& e) {
        result.outcome = ListFileReadResult::Outcome::Failed;
        result.error = e.what();
    }
    return result;
}

std::string writeListFile(const GameList& list, PasswordProtector& passwords) {
    const std::vector<std::int32_t> live = list.liveSlots();
    ValueWriter out;
    out.writeString(header);
    out.writeInteger(currentVersion);
    out.writeInteger(std::int32_t(live.size()));
    for (std::int32_t s : live)
        writeEntry(out, list.entries[size_t(s)], passwords);
    return out.takeBytes();
}

void loadListFile(const std::string& path, GameList& list, MessageBoxes& boxes) {
    if (!fileExists(path))
        return;
    const std::optional<std::string> bytes = readWholeFile(path);
    if (!bytes)
        throw ListFileError("Cannot open file " + path);

    const ListFileReadResult read = readListFile(*bytes, list);
    switch (read.outcome) {
    case ListFileReadResult::Outcome::BadHeader:
        copyFileReplacing(path, damagedCopyPath(path));
        boxes.messageBox(MessageKind::Error, "The CORVANE.adf file is not valid. Load aborted",
                         buttonOk);
        return;
    case ListFileReadResult::Outcome::Failed:
        copyFileReplacing(path, damagedCopyPath(path));
        throw ListFileError(read.error);
    case ListFileReadResult::Outcome::Complete:
        break;
    }
    if (read.version != currentVersion) {
        const std::string backup = versionBackupPath(path, read.version);
        copyFileReplacing(path, backup); // a failed backup is not reported
        boxes.messageBox(MessageKind::Information,
                         "File version update performed. Your original Corvane.ADF file has "
                         "been renamed " +
                             namePart(backup),
                         buttonOk);
    }
}

void peekListFile(const std::string& path, GameList& list) {
    if (const std::optional<std::string> bytes = readWholeFile(path))
        readListFile(*bytes, list);
}

namespace {
// Names in one box, before the save, the games whose typed password the key file cannot keep.
void warnOfPasswordsTheKeyFileCannotKeep(const GameList& list, MessageBoxes& boxes) {
    std::string games;
    for (std::int32_t s : list.liveSlots()) {
        const GameEntry& e = list.entries[size_t(s)];
        if (!e.password.empty())
            games += (games.empty() ? "" : ", ") + (e.game.empty() ? e.turnFile : e.game);
    }
    PasswordProtector passwords;
    if (games.empty() || passwords.canProtect())
        return;
    const std::string reason =
        passwords.keyFile().empty()
            ? "no home folder is set for the key that protects it"
            : "the key that protects it cannot be made or read in " + passwords.keyFile();
    boxes.messageBox(MessageKind::Warning,
                     "The POP3 password of " + games + " cannot be stored, because " + reason +
                         ". It is saved empty, and the next check asks for it.",
                     buttonOk);
}
} // namespace

void warnOfPasswordsNotStored(const GameList& list, MessageBoxes& boxes) {
    if (!Keyring::available())
        warnOfPasswordsTheKeyFileCannotKeep(list, boxes);
}

void saveListFile(const std::string& path, const GameList& list, MessageBoxes* boxes) {
    GameList stored = list;
    if (Keyring::available())
        if (const std::string refused = moveToKeyring(stored); !refused.empty() && boxes) {
            boxes->messageBox(MessageKind::Warning,
                              refused + ". The POP3 passwords not stored there stay in the list "
                                        "file, sealed with the key file.",
                              buttonOk);
            warnOfPasswordsTheKeyFileCannotKeep(stored, *boxes);
        }
    PasswordProtector passwords;
    const std::string bytes = writeListFile(stored, passwords);
    // The user's data folder is made when the list is first written there.
    QDir().mkpath(QFile::decodeName(folderPart(path).c_str()));
    QSaveFile file(QFile::decodeName(path.c_str()));
    // Unbuffered: a short write (a full disk) shows in write()'s result, where a buffered
    // one would be lost in the flush and the cut file committed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit())
        throw ListFileError("Cannot create file " + path);
}
