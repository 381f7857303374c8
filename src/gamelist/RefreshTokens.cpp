/*
 * Keeps one token per account in the keyring, or in a JSON file of sealed values when no keyring
 * is available. Each call chooses the store afresh and does not look in the other one. Changes to
 * the file read the whole object, alter one entry and write everything back.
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
    // A failed file write is thrown as KeyringError, so callers handle one error type for both
    // stores.
    const std::string failure = writeFileAtomically(path, {bytes.data(), size_t(bytes.size())});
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

// The account is taken by value so that the coroutine owns it across its suspensions.
QCoro::Task<std::optional<std::string>> read(std::string account, KeyringWait wait) {
    const bool keyring = co_await Keyring::available();
    if (keyring)
        co_return co_await Keyring::read(account, wait);
    const QString sealed = readSealed().value(QString::fromStdString(account)).toString();
    // unprotect() returns unmarked text as it stands, so without this test an entry in clear would
    // pass as a token. An unknown account gives an empty string and ends here too.
    if (!PasswordProtector::isProtected(sealed.toStdString()))
        co_return std::nullopt;
    const std::string token = PasswordProtector().unprotect(sealed.toStdString());
    if (token.empty())
        co_return std::nullopt;
    co_return token;
}

QCoro::Task<> write(std::string account, std::string token, KeyringWait wait) {
    const bool keyring = co_await Keyring::available();
    if (keyring) {
        co_await Keyring::write(account, token, wait);
        co_return;
    }
    const std::string sealed = PasswordProtector().protect(token);
    QJsonObject tokens = readSealed();
    // Empty means an empty token or no key. The old entry goes as well, or a later read would
    // return the outdated token.
    if (sealed.empty())
        tokens.remove(QString::fromStdString(account));
    else
        tokens.insert(QString::fromStdString(account), QString::fromStdString(sealed));
    writeSealed(tokens);
}

QCoro::Task<> remove(std::string account, KeyringWait wait) {
    const bool keyring = co_await Keyring::available();
    if (keyring) {
        co_await Keyring::remove(account, wait);
        co_return;
    }
    QJsonObject tokens = readSealed();
    // Without an entry nothing is written, so removing an unknown account does not create the
    // file.
    if (!tokens.contains(QString::fromStdString(account)))
        co_return;
    tokens.remove(QString::fromStdString(account));
    writeSealed(tokens);
}

} // namespace RefreshTokens
