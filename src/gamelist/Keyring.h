#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/MailStop.h"

#include <functional>

struct GameEntry;
class GameList;

// How a keyring call waits: the stop that ends the wait (Escape; the call then fails
// with KeyringError), what is told while a call is slow to answer (an unlock prompt:
// waiting(true) once it has taken a moment, waiting(false) when it ended), and for whom
// it asks (a game's name), which a failure names.
struct KeyringWait {
    MailStop* stop = nullptr;
    std::function<void(bool waiting)> waiting;
    std::string forWhom;
};

// The desktop's keyring (the Secret Service, or KWallet), reached through QtKeychain. The
// list file then holds a reference naming the keyring entry, never the password. Every call
// is a task that waits on the event loop, bounded by `Keyring::timeOutMs`, so a locked
// keyring's prompt left open or a dead daemon never hangs the program; while it waits the
// status text says so, and a stop requested (Escape) ends the wait.
class KeyringError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The wait ended before the keyring answered: the user stopped it ("Stopped by the user"),
// or the keyring did not answer in time (the text names for whom it asked).
class KeyringUnanswered : public KeyringError {
public:
    using KeyringError::KeyringError;
};

namespace Keyring {
// Long enough to answer the desktop's unlock prompt.
constexpr int timeOutMs = 120'000;
// The limit in force: timeOutMs, or a shorter one a test set (0 restores timeOutMs).
int timeOut();
void setTimeOutForTests(int ms);

// True when the session bus offers a keyring (the Secret Service or KWallet). A session
// without a bus address has none: the key file serves there.
QCoro::Task<bool> available();

// The entry's account: its mailbox, "POP3 user@server".
std::string accountOf(const GameEntry& entry);
// The list file's value for an account kept in the keyring; it starts with a control byte
// no typed password starts with.
std::string reference(const std::string& account);
bool isReference(std::string_view stored);
std::string accountIn(std::string_view reference);

// The password of an account; nothing when the keyring has no entry for it. A refusal (the
// unlock prompt dismissed) or a missing keyring throws KeyringError, a stop or a time-out
// KeyringUnanswered.
QCoro::Task<std::optional<std::string>> read(std::string account, const KeyringWait& wait = {});
QCoro::Task<> write(std::string account, std::string password, const KeyringWait& wait = {});
// Removing an account the keyring does not hold is no error.
QCoro::Task<> remove(std::string account, const KeyringWait& wait = {});
} // namespace Keyring

// What a save stores in place of the passwords it moved into the keyring: the keyring's
// reference, by slot.
using KeyringReferences = std::map<std::int32_t, std::string>;
struct KeyringMove {
    KeyringReferences references;
    std::string refused; // the keyring's refusal, when it refused one
};

// Before a save to a session with a keyring: each live entry's password in clear, or sealed
// with the key file, moves into the keyring, and the save stores the reference in its place;
// one the keyring already holds (read or written by this run) is not written again. When the
// keyring refuses, the rest keep their passwords as they are (sealed with the key file at
// the save), so none is dropped. The list itself is left as it is.
QCoro::Task<KeyringMove> moveToKeyring(const GameList& list, const KeyringWait& wait = {});

// Which store keeps the POP3 passwords, as the event log says it: the key file when the
// session has no keyring or the keyring refused them at the last save.
std::string passwordStoreName(bool keyringAvailable);

// After a game is removed from the list, or its password emptied in the editor: its keyring
// entry goes too, unless another live entry with a password still uses the same mailbox.
QCoro::Task<> forgetKeyringEntry(const GameList& list, const GameEntry& removed,
                                 KeyringWait wait = {});
