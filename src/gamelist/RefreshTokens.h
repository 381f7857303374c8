#pragma once

#include "Keyring.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

// The OAuth2 refresh tokens, kept where the POP3 passwords are: in the desktop's keyring
// when the session offers one, else sealed with the key file (PasswordProtector) in
// $XDG_CONFIG_HOME/corvane/oauth2-tokens, one sealed value per account. A token is never
// written in clear; when neither store can keep it, it is not kept, and the next run
// signs in again.
namespace RefreshTokens {
// The keyring account of a user at a provider: "OAuth2 user at Provider".
std::string accountOf(const std::string& user, const std::string& provider);
// Nothing when no token is stored. A keyring failure throws KeyringError; the keyring is
// waited for as `wait` says.
QCoro::Task<std::optional<std::string>> read(std::string account, KeyringWait wait = {});
QCoro::Task<> write(std::string account, std::string token, KeyringWait wait = {});
QCoro::Task<> remove(std::string account, KeyringWait wait = {});
// The sealed file used where there is no keyring.
std::string sealedFile();
} // namespace RefreshTokens
