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
void reserveForData(std::vector<T>& values, std::int32_t count, const TValueReader& in,
                    size_t smallestBytes) {
    values.reserve(std::min(size_t(std::max(count, 0)), in.remaining() / smallestBytes));
}

void addFinalSlash(std::string& folder) {
    if (!folder.ends_with('/'))
        folder += '/';
}

// The game client's folder: before version 7 the file held the client's path, so only
// its folder part is kept. It always ends in "/" after loading.
void readClientFolder(TValueReader& in, std::int32_t version, std::string& folder) {
    const std::string_view stored = version >= 3 ? in.readStringView() : std::string_view();
    folder = version < 7 ? folderPart(stored) : std::string(stored);
    addFinalSlash(folder);
}

// A password without a marker is one in clear from an older file; a protected one, or a
// reference to the keyring, stays sealed until a command needs it.
void readPassword(TValueReader& in, TTRNData& e) {
    const std::string_view stored = in.readStringView();
    (PasswordProtector::isProtected(stored) || Keyring::isReference(stored) ? e.sealedPassword
                                                                            : e.Psswrd) = stored;
}

void readAllies(TValueReader& in, TTRNData& e) {
    const std::int32_t count = in.readInteger();
    reserveForData(e.Allies, count, in, smallestAllyBytes);
    for (std::int32_t a = 0; a < count; ++a) {
        TAllies& ally = e.Allies.emplace_back();
        ally.Ally = in.readStringView();
        ally.File = in.readStringView();
        ally.SubjectFilter = in.readStringView();
        ally.Forward = std::uint8_t(in.readInteger() & 0xFF);
    }
    e.AllySlots = e.AllyCount = std::int32_t(e.Allies.size());
}

// One entry, read straight into its (empty) slot with the values of its version; later
// values keep their empty defaults.
void readEntry(TValueReader& in, std::int32_t version, TTRNData& e) {
    e.Game = in.readStringView();
    e.TRNFile = in.readStringView();
    e.SMTP = in.readStringView();
    e.Subject = in.readStringView();
    e.Replyto = in.readStringView();
    e.Hostname = in.readStringView();
    e.HostEmail = in.readStringView();
    e.HostFile = in.readStringView();
    e.LastSent = in.readDate();
    if (version >= 2)
        e.SMTPID = in.readStringView();
    readClientFolder(in, version, e.WINPLAN);
    if (version >= 4) {
        e.RST = in.readStringView();
        if (!e.RST.empty())
            addFinalSlash(e.RST);
        e.POP3 = in.readStringView();
        e.POP3ID = in.readStringView();
        readPassword(in, e);
        e.FROMFilter = in.readStringView();
        e.SubjectFilter = in.readStringView();
        e.AttachedFilter = in.readStringView();
        e.DeleteOnSuccess = in.readBoolean();
    }
    if (version >= 5)
        e.ToFilter = in.readStringView();
    if (version >= 6)
        e.Issue = in.readInteger();
    if (version >= 7)
        readAllies(in, e);
}

// Reads the next entry into a new slot; an entry cut short takes none.
void appendReadEntry(TGameList& list, TValueReader& in, std::int32_t version) {
    TTRNData& entry = list.TRNData.emplace_back();
    try {
        readEntry(in, version, entry);
    } catch (...) {
        list.TRNData.pop_back();
        throw;
    }
    if (entry.live())
        ++list.TRNCount;
    list.TRNSlots = list.TRNCapacity = std::int32_t(list.TRNData.size());
}

void writeEntry(TValueWriter& out, const TTRNData& e, PasswordProtector& passwords) {
    out.writeString(e.Game);
    out.writeString(e.TRNFile);
    out.writeString(e.SMTP);
    out.writeString(e.Subject);
    out.writeString(e.Replyto);
    out.writeString(e.Hostname);
    out.writeString(e.HostEmail);
    out.writeString(e.HostFile);
    out.writeDate(e.LastSent);
    out.writeString(e.SMTPID);
    out.writeString(e.WINPLAN);
    out.writeString(e.RST);
    out.writeString(e.POP3);
    out.writeString(e.POP3ID);
    // A sealed password that was never opened goes back as it came.
    if (e.Psswrd.empty())
        out.writeString(e.sealedPassword);
    else
        out.writeString(passwords.protect(e.Psswrd));
    out.writeString(e.FROMFilter);
    out.writeString(e.SubjectFilter);
    out.writeString(e.AttachedFilter);
    out.writeBoolean(e.DeleteOnSuccess);
    out.writeString(e.ToFilter);
    out.writeInteger(e.Issue);

    const size_t slots = std::min(size_t(std::max(e.AllySlots, 0)), e.Allies.size());
    std::int32_t kept = 0;
    for (size_t a = 0; a < slots; ++a)
        kept += e.Allies[a].Deleted ? 0 : 1;
    out.writeInteger(kept);
    for (size_t a = 0; a < slots; ++a) {
        const TAllies& ally = e.Allies[a];
        if (ally.Deleted)
            continue;
        out.writeString(ally.Ally);
        out.writeString(ally.File);
        out.writeString(ally.SubjectFilter);
        out.writeInteger(ally.Forward);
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

TListFileRead readListFile(std::string_view bytes, TGameList& list) {
    TListFileRead result;
    TValueReader in(bytes);
    try {
        if (in.readString() != header) {
            result.outcome = TListFileRead::Outcome::BadHeader;
            return result;
        }
        result.version = in.readInteger();
        // A negative count reads no entries; the list holds only entries read whole.
        const std::int32_t count = in.readInteger();
        reserveForData(list.TRNData, count, in, smallestEntryBytes);
        for (std::int32_t s = 0; s < count; ++s)
            appendReadEntry(list, in, result.version);
    } catch (const EReadError& e) {
        result.outcome = TListFileRead::Outcome::Failed;
        result.error = e.what();
    }
    return result;
}

std::string writeListFile(const TGameList& list, PasswordProtector& passwords) {
    const std::vector<std::int32_t> live = list.liveSlots();
    TValueWriter out;
    out.writeString(header);
    out.writeInteger(currentVersion);
    out.writeInteger(std::int32_t(live.size()));
    for (std::int32_t s : live)
        writeEntry(out, list.TRNData[size_t(s)], passwords);
    return out.takeBytes();
}

void LoadListFile(const std::string& path, TGameList& list, MessageBoxes& boxes) {
    if (!fileExists(path))
        return;
    const std::optional<std::string> bytes = readWholeFile(path);
    if (!bytes)
        throw ListFileError("Cannot open file " + path);

    const TListFileRead read = readListFile(*bytes, list);
    switch (read.outcome) {
    case TListFileRead::Outcome::BadHeader:
        copyFileReplacing(path, damagedCopyPath(path));
        boxes.messageBox(TMsgDlgType::Error, "The CORVANE.adf file is not valid. Load aborted",
                         mbOK);
        return;
    case TListFileRead::Outcome::Failed:
        copyFileReplacing(path, damagedCopyPath(path));
        throw ListFileError(read.error);
    case TListFileRead::Outcome::Complete:
        break;
    }
    if (read.version != currentVersion) {
        const std::string backup = versionBackupPath(path, read.version);
        copyFileReplacing(path, backup); // a failed backup is not reported
        boxes.messageBox(TMsgDlgType::Information,
                         "File version update performed. Your original Corvane.ADF file has "
                         "been renamed " +
                             namePart(backup),
                         mbOK);
    }
}

void PeekListFile(const std::string& path, TGameList& list) {
    if (const std::optional<std::string> bytes = readWholeFile(path))
        readListFile(*bytes, list);
}

namespace {
// Names in one box, before the save, the games whose typed password the key file cannot keep.
void warnOfPasswordsTheKeyFileCannotKeep(const TGameList& list, MessageBoxes& boxes) {
    std::string games;
    for (std::int32_t s : list.liveSlots()) {
        const TTRNData& e = list.TRNData[size_t(s)];
        if (!e.Psswrd.empty())
            games += (games.empty() ? "" : ", ") + (e.Game.empty() ? e.TRNFile : e.Game);
    }
    PasswordProtector passwords;
    if (games.empty() || passwords.canProtect())
        return;
    const std::string reason =
        passwords.keyFile().empty()
            ? "no home folder is set for the key that protects it"
            : "the key that protects it cannot be made or read in " + passwords.keyFile();
    boxes.messageBox(TMsgDlgType::Warning,
                     "The POP3 password of " + games + " cannot be stored, because " + reason +
                         ". It is saved empty, and the next check asks for it.",
                     mbOK);
}
} // namespace

void WarnOfPasswordsNotStored(const TGameList& list, MessageBoxes& boxes) {
    if (!Keyring::available())
        warnOfPasswordsTheKeyFileCannotKeep(list, boxes);
}

void SaveListFile(const std::string& path, const TGameList& list, MessageBoxes* boxes) {
    TGameList stored = list;
    if (Keyring::available())
        if (const std::string refused = moveToKeyring(stored); !refused.empty() && boxes) {
            boxes->messageBox(TMsgDlgType::Warning,
                              refused + ". The POP3 passwords not stored there stay in the list "
                                        "file, sealed with the key file.",
                              mbOK);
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
