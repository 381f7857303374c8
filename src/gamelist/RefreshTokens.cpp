/*
 * Stores, finds and removes one token per account, choosing the store anew on each call: the
 * keyring when it is available, otherwise a JSON file whose values are sealed by
 * PasswordProtector. The two stores are not merged, so a token in the file is not looked up while
 * the keyring is available. Changes to the file read the whole object, alter one entry and write
 * it all back.
 */
#include "RefreshTokens.h"

#include "Keyring.h"
#include "PasswordProtector.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// A missing file or one that is not a JSON object reads as an empty object, so the first write
// needs no special case.
QJsonObject readSealed() {
    QFile file(QString::fromStdString(RefreshTokens::sealedFile()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Atomic, and readable by its owner only.
void writeSealed(const QJsonObject& tokens) {
    const std::string path = RefreshTokens::sealedFile();
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    const QByteArray bytes = QJsonDocument(tokens).toJson();
    const std::string failure =
        writeFileAtomically(path, {bytes.data(), size_t(bytes.size())}, true);
    if (!failure.empty())
        throw KeyringError("Cannot write " + path + ": " + failure);
}

} // namespace

namespace RefreshTokens {

std::string accountOf(const std::string& user, const std::string& provider) {
    return "OAuth2 " + user + " at " + provider;
}

std::string sealedFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
           "/corvane/oauth2-tokens";
}

std::optional<std::string> read(const std::string& account) {
    if (Keyring::available())
        return Keyring::read(account);
    const QString sealed = readSealed().value(QString::fromStdString(account)).toString();
    // unprotect() hands back unmarked text unchanged, so the marker is checked first. An absent
    // account gives an empty string and stops here too.
    if (!PasswordProtector::isProtected(sealed.toStdString()))
        return std::nullopt;
    const std::string token = PasswordProtector().unprotect(sealed.toStdString());
    // Empty means the value could not be opened, for example after the key file was lost; it
    // counts as no token.
    if (token.empty())
        return std::nullopt;
    return token;
}

void write(const std::string& account, const std::string& token) {
    if (Keyring::available())
        return Keyring::write(account, token);
    const std::string sealed = PasswordProtector().protect(token);
    // When sealing fails, the account's earlier entry is removed, so no outdated token stays
    // behind.
    QJsonObject tokens = readSealed();
    if (sealed.empty())
        tokens.remove(QString::fromStdString(account));
    else
        tokens.insert(QString::fromStdString(account), QString::fromStdString(sealed));
    writeSealed(tokens);
}

void remove(const std::string& account) {
    if (Keyring::available())
        return Keyring::remove(account);
    QJsonObject tokens = readSealed();
    // With nothing to remove, the file is neither created nor rewritten.
    if (!tokens.contains(QString::fromStdString(account)))
        return;
    tokens.remove(QString::fromStdString(account));
    writeSealed(tokens);
}

} // namespace RefreshTokens
