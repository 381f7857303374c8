#include "ListFile.h"

#include "Keyring.h"
#include "ListFileReadAhead.h"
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

// Makes room for `count` values read next, but never for more than the `bytesLeft` of
// data can hold, so a count read from the file cannot make it allocate beyond the file's size.
template <typename T>
void reserveForData(std::vector<T>& values, std::int32_t count, size_t bytesLeft,
                    size_t smallestBytes) {
    values.reserve(std::min(size_t(std::max(count, 0)), bytesLeft / smallestBytes));
}

// The bytes of a list file as its reader takes them: either all of them, held by the
// caller, or a file read in pieces, so that its bytes are never held whole beside the
// entries read from them.
class ListFileBytes {
public:
    explicit ListFileBytes(std::string_view whole) : m_unread(whole) {}
    ListFileBytes(int fd, size_t pieceSize)
        : m_fd(fd), m_pieceSize(std::max<size_t>(pieceSize, 1)) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0)
            m_fileLeft = size_t(st.st_size);
    }

    std::string_view unread() const { return m_unread; }
    // The bytes not taken yet: those read and, as far as the file's size tells, those to come.
    size_t bytesLeft() const { return m_unread.size() + m_fileLeft; }
    void take(size_t count) { m_unread.remove_prefix(count); }

    // Reads more of the file after the bytes not taken yet: a piece, or as many bytes as
    // those, so a value longer than a piece is read in a few steps. False at the end of the
    // file or when it cannot be read (failed()).
    bool readMore() {
        if (m_fd < 0 || m_atEnd)
            return false;
        const size_t kept = m_unread.size();
        m_buffer.erase(0, m_buffer.size() - kept);
        const size_t wanted = std::max(m_pieceSize, kept);
        m_buffer.resize(kept + wanted);
        size_t got = 0;
        while (got < wanted) {
            const ssize_t n = ::read(m_fd, m_buffer.data() + kept + got, wanted - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_failed = n < 0;
                m_atEnd = true;
                break;
            }
            got += size_t(n);
        }
        m_buffer.resize(kept + got);
        m_unread = m_buffer;
        m_fileLeft -= std::min(m_fileLeft, got);
        return got > 0;
    }
    bool failed() const { return m_failed; }

private:
    int m_fd = -1;
    size_t m_pieceSize = 0;
    size_t m_fileLeft = 0;
    std::string m_buffer;
    std::string_view m_unread;
    bool m_atEnd = false;
    bool m_failed = false;
};

// Runs `read` over the bytes not taken yet and takes what it read. When they end before
// its values are complete, it runs again from the same place once more bytes are read.
template <typename Read> void readWhole(ListFileBytes& bytes, const Read& read) {
    for (;;) {
        TValueReader in(bytes.unread());
        try {
            read(in);
        } catch (const DataEndError&) {
            if (bytes.readMore())
                continue;
            throw;
        }
        bytes.take(in.position());
        return;
    }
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
    reserveForData(e.Allies, count, in.remaining(), smallestAllyBytes);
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

namespace {
TListFileRead readListFileFrom(ListFileBytes& bytes, TGameList& list) {
    TListFileRead result;
    try {
        bool headerRead = false;
        std::int32_t count = 0;
        readWhole(bytes, [&](TValueReader& in) {
            headerRead = in.readString() == header;
            if (!headerRead)
                return;
            result.version = in.readInteger();
            count = in.readInteger();
        });
        if (!headerRead) {
            result.outcome = TListFileRead::Outcome::BadHeader;
            return result;
        }
        // A negative count reads no entries; the list holds only entries read whole.
        reserveForData(list.TRNData, count, bytes.bytesLeft(), smallestEntryBytes);
        for (std::int32_t s = 0; s < count; ++s)
            readWhole(bytes, [&](TValueReader& in) { appendReadEntry(list, in, result.version); });
    } catch (const EReadError& e) {
        result.outcome = TListFileRead::Outcome::Failed;
        result.error = e.what();
    }
    return result;
}
} // namespace

TListFileRead readListFile(std::string_view bytes, TGameList& list) {
    ListFileBytes whole(bytes);
    return readListFileFrom(whole, list);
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

TListFileContents readListFileAt(const std::string& path, size_t pieceSize) {
    TListFileContents contents;
    if (!fileExists(path))
        return contents;
    contents.found = TListFileContents::Found::Unreadable;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return contents;
    ListFileBytes bytes(fd, pieceSize);
    contents.read = readListFileFrom(bytes, contents.list);
    ::close(fd);
    if (bytes.failed())
        contents.list.clear();
    else
        contents.found = TListFileContents::Found::Read;
    return contents;
}

void LoadListFile(const std::string& path, TGameList& list, MessageBoxes& boxes) {
    std::optional<TListFileContents> ahead = takeListFileReadAhead(path);
    TListFileContents contents = ahead ? std::move(*ahead) : readListFileAt(path);
    if (contents.found == TListFileContents::Found::Missing)
        return;
    if (contents.found == TListFileContents::Found::Unreadable)
        throw ListFileError("Cannot open file " + path);

    list = std::move(contents.list);
    const TListFileRead& read = contents.read;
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
    list = std::move(readListFileAt(path).list);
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
