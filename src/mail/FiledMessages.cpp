/*
 * Remembers, for each mailbox, which mails were filed into which folder, keyed by the server's
 * UID. A mailbox's part is loaded once, from a JSON file of its own, into m_parts; lookups and
 * changes then work on that memory. Changes only mark the part, and nothing reaches the disk until
 * save writes the marked parts. Construction first moves the contents of the earlier single file
 * over. With an empty folder name the memory works alone, without any file.
 */
#include "FiledMessages.h"

#include "MimeDecoder.h"
#include "platform/Background.h"
#include "platform/FileSystem.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr int fileVersion = 2;
constexpr size_t digestLength = 64; // of a mailbox's file name, in hex
constexpr std::string_view fileExtension = ".json";

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// Uses lstat, so a symbolic link counts as an entry even when its target is missing.
bool entryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

FiledMessages::FiledMessages(std::string folder) : m_folder(std::move(folder)) {
    if (!m_folder.empty())
        moveEarlierFile();
}

// The constructor may read, write and delete files, so it runs in the background; the lambda holds
// its own copy of the folder name.
QCoro::Task<FiledMessages> FiledMessages::read(std::string folder) {
    co_return co_await inBackground<FiledMessages>([folder] { return FiledMessages(folder); });
}

// Accepts just what fileOf produces: 64 lower-case hex digits and ".json", 69 characters in all.
// The length is tested first, which keeps the iterator range inside the string.
bool FiledMessages::isMailboxFileName(const std::string& name) {
    return name.size() == digestLength + fileExtension.size() && name.ends_with(fileExtension) &&
           std::all_of(name.begin(), name.begin() + long(digestLength),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An IPv6 host gets brackets so that its colons stay apart from the port: user "a", host "::1" and
// port 110 give "a@[::1]:110". This text is both the key in memory and the input of the file
// name's digest, so another spelling would no longer find the existing files.
std::string FiledMessages::mailboxName(const std::string& user, const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return user + "@" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string FiledMessages::identityOf(const std::vector<std::string>& header) {
    const std::string messageId = trimmed(headerValue(header, "Message-ID"));
    if (!messageId.empty())
        return messageId;
    // Without a Message-ID the whole header stands for the mail. The line end added after each
    // line keeps different splits apart: "ab", "c" and "a", "bc" give different digests.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const std::string& line : header) {
        digest.addData(QByteArrayView(line.data(), qsizetype(line.size())));
        digest.addData(QByteArrayView("\r\n"));
    }
    return "sha256:" + digest.result().toHex().toStdString();
}

// Hashing gives a name of fixed length without slashes, whatever characters the user or host
// contains. It cannot be turned back into the mailbox, which is why the file also holds the name.
std::string FiledMessages::fileOf(const std::string& folder, const std::string& mailbox) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(mailbox), QCryptographicHash::Sha256)
            .toHex();
    return pathInFolder(pathInFolder(folder, folderName), digest.toStdString()) +
           std::string(fileExtension);
}

// Loads a mailbox ahead of use, so that the later calls that go through part find it in memory and
// need no disk access of their own. A failed read still stores an empty part: the failure is
// returned this once, a second call returns "", and a later change followed by save replaces the
// file.
QCoro::Task<std::string> FiledMessages::readMailbox(std::string mailbox) {
    if (m_folder.empty() || m_parts.count(mailbox))
        co_return std::string();
    const std::string path = fileOf(m_folder, mailbox);
    PartRead read =
        co_await inBackground<PartRead>([path, mailbox] { return readPart(path, mailbox); });
    // Another task may have come to the mailbox meanwhile: what the memory holds stands.
    m_parts.try_emplace(mailbox, std::move(read.part));
    co_return std::string(read.failure);
}

// Reads the file on the spot when readMailbox has not been called for the mailbox. A read failure
// is dropped here and leaves an empty part.
FiledMessages::Part& FiledMessages::part(const std::string& mailbox) {
    auto found = m_parts.find(mailbox);
    if (found == m_parts.end())
        found = m_parts
                    .emplace(mailbox, m_folder.empty()
                                          ? Part{}
                                          : readPart(fileOf(m_folder, mailbox), mailbox).part)
                    .first;
    return found->second;
}

const FiledMessages::Mail* FiledMessages::find(const std::string& mailbox,
                                               const std::string& folder, const std::string& uid,
                                               const std::string& identity) {
    const Folders& folders = part(mailbox).folders;
    const auto mails = folders.find(folder);
    if (mails == folders.end())
        return nullptr;
    const auto mail = mails->second.find(uid);
    if (mail == mails->second.end())
        return nullptr;
    // A UID alone is not enough when an identity is known: a different mail under the same UID is
    // treated as not filed. An empty identity, as adopt leaves it, matches by UID alone. The
    // returned pointer refers to the stored entry, so it must not be used after keepOnly has
    // removed that entry.
    const std::string& known = mail->second.identity;
    return known.empty() || known == identity ? &mail->second : nullptr;
}

void FiledMessages::remember(const std::string& mailbox, const std::string& folder,
                             const std::string& uid, Mail mail) {
    Part& box = part(mailbox);
    Mails& mails = box.folders[folder];
    const auto kept = mails.find(uid);
    // An identical entry leaves the part unmarked, so repeating what is already known causes no
    // write. A changed deletionAsked alone is enough to replace the entry.
    if (kept != mails.end() && kept->second.identity == mail.identity &&
        kept->second.deletionAsked == mail.deletionAsked)
        return;
    mails[uid] = std::move(mail);
    box.changed = true;
}

// The earlier form listed UIDs by game, without folder or identity. This moves a game's UIDs under
// its folder once the caller can name it; the list is then gone, so a repeated call does nothing.
void FiledMessages::adopt(const std::string& mailbox, const std::string& game,
                          const std::string& folder) {
    Part& box = part(mailbox);
    const auto ids = box.byGame.find(game);
    if (ids == box.byGame.end())
        return;
    Mails& mails = box.folders[folder];
    // try_emplace keeps an entry the folder already has, with its identity; new ones get an empty
    // identity. The loop must come before the erase, which invalidates ids.
    for (const std::string& uid : ids->second)
        mails.try_emplace(uid);
    box.byGame.erase(ids);
    box.changed = true;
}

// Forgets the UIDs missing from present, in folders and game lists alike. An empty set forgets the
// whole mailbox, so the caller must pass the complete listing of the server.
void FiledMessages::keepOnly(const std::string& mailbox, const std::set<std::string>& present) {
    const auto gone = [&](const std::string& uid) { return !present.count(uid); };
    Part& box = part(mailbox);
    // The erasing stands left of the || so that it runs even when the part is already marked; the
    // other way round, a marked part would keep its stale entries.
    for (auto& [folder, mails] : box.folders)
        box.changed =
            std::erase_if(mails, [&](const auto& mail) { return gone(mail.first); }) > 0 ||
            box.changed;
    std::erase_if(box.folders, [](const auto& folder) { return folder.second.empty(); });
    for (auto& [game, ids] : box.byGame)
        box.changed = std::erase_if(ids, gone) > 0 || box.changed;
    std::erase_if(box.byGame, [](const auto& game) { return game.second.empty(); });
}

// The single file of earlier versions: its mailboxes are written into their own files,
// and it goes once all of them are (at the next save when one could not be). A file that
// cannot be read goes likewise, as the next write would have replaced it.
void FiledMessages::moveEarlierFile() {
    const std::string path = pathInFolder(m_folder, earlierFileName);
    const RegularFileRead file = readRegularFile(path, maxFileBytes);
    if (file.result == RegularFileRead::Result::Missing)
        return;
    m_earlierFileToGo = true;
    Parts parts;
    m_loadFailure = file.result == RegularFileRead::Result::Unreadable
                        ? file.failure
                        : parseParts(file.bytes, path, parts);
    for (auto& [mailbox, part] : parts) {
        // A mailbox's file already there is the newer: an earlier move wrote it, then maybe a
        // check.
        if (entryExists(fileOf(m_folder, mailbox)))
            continue;
        // Marked as changed so that the save below writes the mailbox into its own file.
        part.changed = true;
        m_parts.emplace(mailbox, std::move(part));
    }
    // This writes the moved mailboxes and, if all succeed, deletes the earlier file. A failure to
    // read that file takes precedence over one from saving.
    const std::string failure = save();
    if (m_loadFailure.empty())
        m_loadFailure = failure;
}

FiledMessages::PartRead FiledMessages::readPart(const std::string& path,
                                                const std::string& mailbox) {
    // Only a regular file is read (a FIFO or a link in its place is not), within its cap.
    const RegularFileRead file = readRegularFile(path, maxFileBytes);
    // No file means a mailbox with nothing remembered yet, which is no failure.
    if (file.result == RegularFileRead::Result::Missing)
        return {};
    if (file.result == RegularFileRead::Result::Unreadable)
        return {{}, file.failure};
    Parts parts;
    if (std::string failure = parseParts(file.bytes, path, parts); !failure.empty())
        return {{}, std::move(failure)};
    // A file moved or copied in from another mailbox's name (or a digest shared by two
    // names) is not this mailbox's memory.
    if (std::any_of(parts.begin(), parts.end(),
                    [&](const auto& named) { return named.first != mailbox; }))
        return {{}, "Cannot read " + path + ": it holds the filed messages of another mailbox"};
    // At most this mailbox is left in parts; when the file names none, the lookup creates an empty
    // part.
    return {std::move(parts[mailbox]), {}};
}

// The mailboxes that the bytes (a file of the present form or the earlier one) hold; why
// they are no list of filed messages, or "".
std::string FiledMessages::parseParts(const std::string& bytes, const std::string& path,
                                      Parts& parts) {
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return "Cannot read " + path + ": it is not a list of filed messages";
    const QJsonObject top = document.object();
    // The earlier form is the object of mailboxes itself, each holding games' id lists.
    const bool earlierForm = !top.contains(QStringLiteral("version"));
    // Only the presence of "version" is tested, not its value. {"box": {"game": ["id1"]}} is the
    // earlier form, while the present form has the same object under "byGame". Missing or wrongly
    // typed members turn into empty objects and add nothing.
    const QJsonObject byGame = earlierForm ? top : top[QStringLiteral("byGame")].toObject();
    for (auto box = byGame.begin(); box != byGame.end(); ++box)
        loadGames(parts[box.key().toStdString()], box.value().toObject());
    // Both loops fill the same parts, so a mailbox with folders and with game lists not yet
    // adopted ends up as one part.
    const QJsonObject mailboxes = top[QStringLiteral("mailboxes")].toObject();
    for (auto box = mailboxes.begin(); box != mailboxes.end(); ++box)
        loadFolders(parts[box.key().toStdString()], box.value().toObject());
    return {};
}

// A missing field reads as "" or false, so an entry without identity is later matched by its UID
// alone.
void FiledMessages::loadFolders(Part& part, const QJsonObject& folders) {
    for (auto folder = folders.begin(); folder != folders.end(); ++folder) {
        Mails& mails = part.folders[folder.key().toStdString()];
        const QJsonObject byId = folder.value().toObject();
        for (auto mail = byId.begin(); mail != byId.end(); ++mail) {
            const QJsonObject fields = mail.value().toObject();
            mails[mail.key().toStdString()] =
                Mail{fields[QStringLiteral("identity")].toString().toStdString(),
                     fields[QStringLiteral("deletionAsked")].toBool()};
        }
    }
}

// Values that are not strings are skipped, and a game without a usable id gets no entry.
void FiledMessages::loadGames(Part& part, const QJsonObject& games) {
    for (auto game = games.begin(); game != games.end(); ++game)
        for (const QJsonValue& uid : game.value().toArray())
            if (uid.isString())
                part.byGame[game.key().toStdString()].insert(uid.toString().toStdString());
}

// One failure does not stop the others. If the second of three changed parts fails, the first and
// third are written and unmarked, the second's failure is returned, and the next save tries the
// second again. The earlier file stays until a save passes without failure; finding it already
// gone counts as deleted.
std::string FiledMessages::save() {
    if (m_folder.empty())
        return {};
    std::string firstFailure;
    for (auto& [mailbox, part] : m_parts) {
        if (!part.changed)
            continue;
        const std::string failure = writePart(mailbox, part);
        if (failure.empty())
            part.changed = false;
        else if (firstFailure.empty())
            firstFailure = failure;
    }
    // Only now may the earlier version's file go: nothing it held is lost in between.
    if (firstFailure.empty() && m_earlierFileToGo &&
        (deleteFile(pathInFolder(m_folder, earlierFileName)) || errno == ENOENT))
        m_earlierFileToGo = false;
    return firstFailure;
}

// The mailbox's file: the present form, holding only this mailbox, its name always in it.
std::string FiledMessages::writePart(const std::string& mailbox, const Part& part) const {
    QJsonObject byFolder;
    for (const auto& [folder, mails] : part.folders) {
        QJsonObject byId;
        for (const auto& [uid, mail] : mails)
            byId.insert(qs(uid),
                        QJsonObject{{QStringLiteral("identity"), qs(mail.identity)},
                                    {QStringLiteral("deletionAsked"), mail.deletionAsked}});
        byFolder.insert(qs(folder), byId);
    }
    QJsonObject top{{QStringLiteral("version"), fileVersion},
                    {QStringLiteral("mailboxes"), QJsonObject{{qs(mailbox), byFolder}}}};
    // Ids that no folder has adopted yet are written along; otherwise they would be lost once the
    // earlier file is deleted.
    if (!part.byGame.empty()) {
        QJsonObject ids;
        for (const auto& [game, uids] : part.byGame) {
            QJsonArray list;
            for (const std::string& uid : uids)
                list.append(qs(uid));
            ids.insert(qs(game), list);
        }
        top.insert(QStringLiteral("byGame"), QJsonObject{{qs(mailbox), ids}});
    }
    // Ensured at each write, since the folder may not exist before the first one.
    if (const std::string failure = makePrivateFolder(pathInFolder(m_folder, folderName));
        !failure.empty())
        return failure;
    const QByteArray bytes = QJsonDocument(top).toJson(QJsonDocument::Compact);
    const std::string path = fileOf(m_folder, mailbox);
    const std::string failure = writeFileAtomically(path, {bytes.data(), size_t(bytes.size())});
    return failure.empty() ? "" : "Cannot write " + path + ": " + failure;
}
