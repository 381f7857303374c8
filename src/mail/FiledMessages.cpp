#include "FiledMessages.h"

#include "platform/Ascii.h"
#include "platform/Background.h"
#include "platform/FileSystem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

bool FiledMessages::contains(const std::string& mailbox, const std::string& game,
                             const std::string& uid) const {
    const auto box = m_mailboxes.find(mailbox);
    if (box == m_mailboxes.end())
        return false;
    const auto ids = box->second.find(game);
    return ids != box->second.end() && ids->second.count(uid) > 0;
}

std::string FiledMessages::remember(const std::string& mailbox, const std::string& game,
                                    const std::string& uid) {
    if (!m_mailboxes[mailbox][game].insert(uid).second)
        return {};
    return save();
}

std::string FiledMessages::keepOnly(const std::string& mailbox,
                                    const std::set<std::string>& present) {
    const auto box = m_mailboxes.find(mailbox);
    if (box == m_mailboxes.end())
        return {};
    bool changed = false;
    for (auto game = box->second.begin(); game != box->second.end();) {
        changed = std::erase_if(game->second,
                                [&](const std::string& uid) { return !present.count(uid); }) > 0 ||
                  changed;
        game = game->second.empty() ? box->second.erase(game) : std::next(game);
    }
    if (box->second.empty())
        m_mailboxes.erase(box);
    return changed ? save() : std::string();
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
    const QJsonObject mailboxes = document.object();
    for (auto box = mailboxes.begin(); box != mailboxes.end(); ++box) {
        const QJsonObject games = box.value().toObject();
        for (auto game = games.begin(); game != games.end(); ++game)
            for (const QJsonValue& uid : game.value().toArray())
                if (uid.isString())
                    m_mailboxes[box.key().toStdString()][game.key().toStdString()].insert(
                        uid.toString().toStdString());
    }
}

std::string FiledMessages::save() const {
    if (m_path.empty())
        return {};
    QJsonObject mailboxes;
    for (const auto& [mailbox, games] : m_mailboxes) {
        QJsonObject byGame;
        for (const auto& [game, uids] : games) {
            QJsonArray list;
            for (const std::string& uid : uids)
                list.append(QString::fromStdString(uid));
            byGame.insert(QString::fromStdString(game), list);
        }
        mailboxes.insert(QString::fromStdString(mailbox), byGame);
    }
    const QByteArray bytes = QJsonDocument(mailboxes).toJson(QJsonDocument::Indented);
    makePrivateFolder(folderPart(m_path));
    const std::string failure = writeFileAtomically(m_path, {bytes.data(), size_t(bytes.size())});
    return failure.empty() ? failure : "Cannot write " + m_path + ": " + failure;
}
