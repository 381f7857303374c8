#include "FiledMessages.h"

#include "MimeDecoder.h"
#include "platform/Ascii.h"
#include "platform/Background.h"
#include "platform/FileSystem.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int fileVersion = 2;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

} // namespace

FiledMessages::FiledMessages(std::string path) : m_path(std::move(path)) {
    load();
}

QCoro::Task<FiledMessages> FiledMessages::read(std::string path) {
    co_return co_await inBackground<FiledMessages>([path] { return FiledMessages(path); });
}

std::string FiledMessages::defaultPath() {
    return dataFolder() + fileName;
}

std::string FiledMessages::mailboxName(const std::string& user, const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return user + "@" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string FiledMessages::identityOf(const std::vector<std::string>& header) {
    const std::string messageId = trimmed(headerValue(header, "Message-ID"));
    if (!messageId.empty())
        return messageId;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const std::string& line : header) {
        digest.addData(QByteArrayView(line.data(), qsizetype(line.size())));
        digest.addData(QByteArrayView("\r\n"));
    }
    return "sha256:" + digest.result().toHex().toStdString();
}

const FiledMessages::Mail* FiledMessages::find(const std::string& mailbox,
                                               const std::string& folder, const std::string& uid,
                                               const std::string& identity) const {
    const auto box = m_mailboxes.find(mailbox);
    if (box == m_mailboxes.end())
        return nullptr;
    const auto mails = box->second.find(folder);
    if (mails == box->second.end())
        return nullptr;
    const auto mail = mails->second.find(uid);
    if (mail == mails->second.end())
        return nullptr;
    const std::string& known = mail->second.identity;
    return known.empty() || known == identity ? &mail->second : nullptr;
}

void FiledMessages::remember(const std::string& mailbox, const std::string& folder,
                             const std::string& uid, Mail mail) {
    Mails& mails = m_mailboxes[mailbox][folder];
    const auto kept = mails.find(uid);
    if (kept != mails.end() && kept->second.identity == mail.identity &&
        kept->second.deletionAsked == mail.deletionAsked)
        return;
    mails[uid] = std::move(mail);
    m_changed = true;
}

void FiledMessages::adopt(const std::string& mailbox, const std::string& game,
                          const std::string& folder) {
    const auto box = m_byGame.find(mailbox);
    if (box == m_byGame.end())
        return;
    const auto ids = box->second.find(game);
    if (ids == box->second.end())
        return;
    Mails& mails = m_mailboxes[mailbox][folder];
    for (const std::string& uid : ids->second)
        mails.try_emplace(uid);
    box->second.erase(ids);
    if (box->second.empty())
        m_byGame.erase(box);
    m_changed = true;
}

void FiledMessages::keepOnly(const std::string& mailbox, const std::set<std::string>& present) {
    const auto gone = [&](const std::string& uid) { return !present.count(uid); };
    if (const auto box = m_mailboxes.find(mailbox); box != m_mailboxes.end()) {
        for (auto& [folder, mails] : box->second)
            m_changed =
                std::erase_if(mails, [&](const auto& mail) { return gone(mail.first); }) > 0 ||
                m_changed;
        std::erase_if(box->second, [](const auto& folder) { return folder.second.empty(); });
        if (box->second.empty())
            m_mailboxes.erase(box);
    }
    if (const auto box = m_byGame.find(mailbox); box != m_byGame.end()) {
        for (auto& [game, ids] : box->second)
            m_changed = std::erase_if(ids, gone) > 0 || m_changed;
        std::erase_if(box->second, [](const auto& game) { return game.second.empty(); });
        if (box->second.empty())
            m_byGame.erase(box);
    }
}

void FiledMessages::load() {
    if (m_path.empty())
        return;
    // Only a regular file is read (a FIFO or a link in its place is not), within its cap.
    const RegularFileRead file = readRegularFile(m_path, maxFileBytes);
    if (file.result == RegularFileRead::Result::Missing)
        return;
    if (file.result == RegularFileRead::Result::Unreadable) {
        m_loadFailure = file.failure;
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(file.bytes), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_loadFailure = "Cannot read " + m_path + ": it is not a list of filed messages";
        return;
    }
    const QJsonObject top = document.object();
    // The earlier form is the object of mailboxes itself, each holding games' id lists.
    const bool earlierForm = !top.contains(QStringLiteral("version"));
    const QJsonObject byGame = earlierForm ? top : top[QStringLiteral("byGame")].toObject();
    for (auto box = byGame.begin(); box != byGame.end(); ++box)
        loadGames(box.key().toStdString(), box.value().toObject());
    const QJsonObject mailboxes = top[QStringLiteral("mailboxes")].toObject();
    for (auto box = mailboxes.begin(); box != mailboxes.end(); ++box)
        loadFolders(box.key().toStdString(), box.value().toObject());
    // The earlier form is written anew in this one at the next save.
    m_changed = earlierForm && !m_byGame.empty();
}

void FiledMessages::loadFolders(const std::string& mailbox, const QJsonObject& folders) {
    for (auto folder = folders.begin(); folder != folders.end(); ++folder) {
        const QJsonObject mails = folder.value().toObject();
        for (auto mail = mails.begin(); mail != mails.end(); ++mail) {
            const QJsonObject fields = mail.value().toObject();
            m_mailboxes[mailbox][folder.key().toStdString()][mail.key().toStdString()] =
                Mail{fields[QStringLiteral("identity")].toString().toStdString(),
                     fields[QStringLiteral("deletionAsked")].toBool()};
        }
    }
}

void FiledMessages::loadGames(const std::string& mailbox, const QJsonObject& games) {
    for (auto game = games.begin(); game != games.end(); ++game)
        for (const QJsonValue& uid : game.value().toArray())
            if (uid.isString())
                m_byGame[mailbox][game.key().toStdString()].insert(uid.toString().toStdString());
}

std::string FiledMessages::save() {
    if (m_path.empty() || !m_changed)
        return {};
    QJsonObject mailboxes;
    for (const auto& [mailbox, folders] : m_mailboxes) {
        QJsonObject byFolder;
        for (const auto& [folder, mails] : folders) {
            QJsonObject byId;
            for (const auto& [uid, mail] : mails)
                byId.insert(qs(uid),
                            QJsonObject{{QStringLiteral("identity"), qs(mail.identity)},
                                        {QStringLiteral("deletionAsked"), mail.deletionAsked}});
            byFolder.insert(qs(folder), byId);
        }
        mailboxes.insert(qs(mailbox), byFolder);
    }
    QJsonObject top{{QStringLiteral("version"), fileVersion},
                    {QStringLiteral("mailboxes"), mailboxes}};
    if (!m_byGame.empty()) {
        QJsonObject byGame;
        for (const auto& [mailbox, games] : m_byGame) {
            QJsonObject ids;
            for (const auto& [game, uids] : games) {
                QJsonArray list;
                for (const std::string& uid : uids)
                    list.append(qs(uid));
                ids.insert(qs(game), list);
            }
            byGame.insert(qs(mailbox), ids);
        }
        top.insert(QStringLiteral("byGame"), byGame);
    }
    const QByteArray bytes = QJsonDocument(top).toJson(QJsonDocument::Compact);
    makePrivateFolder(folderPart(m_path));
    const std::string failure = writeFileAtomically(m_path, {bytes.data(), size_t(bytes.size())});
    if (!failure.empty())
        return "Cannot write " + m_path + ": " + failure;
    m_changed = false;
    return {};
}
