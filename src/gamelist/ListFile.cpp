#include "ListFile.h"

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

std::string withFinalSlash(std::string folder) {
    if (!folder.ends_with('/'))
        folder += '/';
    return folder;
}

// The game client's folder: before version 7 the file held the client's path, so only
// its folder part is kept. It always ends in "/" after loading.
std::string clientFolder(const std::string& stored, std::int32_t version) {
    return withFinalSlash(version < 7 ? folderPart(stored) : stored);
}

TAllies readAlly(TValueReader& in) {
    TAllies ally;
    ally.Ally = in.readString();
    ally.File = in.readString();
    ally.SubjectFilter = in.readString();
    ally.Forward = std::uint8_t(in.readInteger() & 0xFF);
    return ally;
}

// One entry with the values of its version; later values keep their empty defaults.
TTRNData readEntry(TValueReader& in, std::int32_t version, PasswordProtector& passwords) {
    TTRNData e;
    e.Game = in.readString();
    e.TRNFile = in.readString();
    e.SMTP = in.readString();
    e.Subject = in.readString();
    e.Replyto = in.readString();
    e.Hostname = in.readString();
    e.HostEmail = in.readString();
    e.HostFile = in.readString();
    e.LastSent = in.readDate();
    if (version >= 2)
        e.SMTPID = in.readString();
    e.WINPLAN = clientFolder(version >= 3 ? in.readString() : std::string(), version);
    if (version >= 4) {
        e.RST = in.readString();
        if (!e.RST.empty())
            e.RST = withFinalSlash(std::move(e.RST));
        e.POP3 = in.readString();
        e.POP3ID = in.readString();
        e.Psswrd = passwords.unprotect(in.readString());
        e.FROMFilter = in.readString();
        e.SubjectFilter = in.readString();
        e.AttachedFilter = in.readString();
        e.DeleteOnSuccess = in.readBoolean();
    }
    if (version >= 5)
        e.ToFilter = in.readString();
    if (version >= 6)
        e.Issue = in.readInteger();
    if (version >= 7) {
        const std::int32_t count = in.readInteger();
        reserveForData(e.Allies, count, in, smallestAllyBytes);
        for (std::int32_t a = 0; a < count; ++a)
            e.Allies.push_back(readAlly(in));
        e.AllySlots = e.AllyCount = std::int32_t(e.Allies.size());
    }
    return e;
}

void appendReadEntry(TGameList& list, TTRNData&& entry) {
    if (entry.live())
        ++list.TRNCount;
    list.TRNData.push_back(std::move(entry));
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

TListFileRead readListFile(std::string_view bytes, TGameList& list, PasswordProtector& passwords) {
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
            appendReadEntry(list, readEntry(in, result.version, passwords));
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

    PasswordProtector passwords;
    const TListFileRead read = readListFile(*bytes, list, passwords);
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
    if (const std::optional<std::string> bytes = readWholeFile(path)) {
        PasswordProtector passwords;
        readListFile(*bytes, list, passwords);
    }
}

void WarnOfPasswordsNotStored(const TGameList& list, MessageBoxes& boxes) {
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

void SaveListFile(const std::string& path, const TGameList& list) {
    PasswordProtector passwords;
    const std::string bytes = writeListFile(list, passwords);
    // The user's data folder is made when the list is first written there.
    QDir().mkpath(QFile::decodeName(folderPart(path).c_str()));
    QSaveFile file(QFile::decodeName(path.c_str()));
    // Unbuffered: a short write (a full disk) shows in write()'s result, where a buffered
    // one would be lost in the flush and the cut file committed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit())
        throw ListFileError("Cannot create file " + path);
}
