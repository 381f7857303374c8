#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A password's protected form kept beside it: what was sealed, and a mark of the key that
// sealed it. While both stand, a save writes the kept form back instead of sealing anew.
struct SealedCopy {
    std::string password;
    std::string sealed;
    std::array<unsigned char, 16> keyMark{};
};

// Turns the stored POP3 password into its protected form and back. A protected value is
// a marker no typed password starts with, then base64 of a random nonce and the
// secretbox of the password. The key is derived from a random per-user secret in the
// user's configuration folder and the machine's id, so only the same user on the same
// machine can open it again.
class PasswordProtector {
public:
    // The per-user secret: $XDG_CONFIG_HOME/corvane/key, else ~/.config/corvane/key.
    static std::string defaultKeyFile();
    // /etc/machine-id, else /var/lib/dbus/machine-id, else the host name.
    static std::string machineId();

    explicit PasswordProtector(std::string keyFile = defaultKeyFile(),
                               std::string machine = machineId());
    ~PasswordProtector();

    // The protected form of a password; empty stays empty. When no key can be had (the
    // secret cannot be created), the password is not stored at all: empty is returned,
    // and a check then asks for it.
    std::string protect(const std::string& password);
    // The same, remembered in `kept`: the form kept there is handed back when it was made
    // of this password with this key, else a new one is made and kept. Valid as long as
    // `kept` holds it.
    std::string_view protect(std::string_view password, std::shared_ptr<const SealedCopy>& kept);

    // The password of a stored value. A value without the marker is a password in clear
    // from an older file and is returned as it stands; a protected value that cannot be
    // opened (another user or machine, a lost key) reads as empty.
    std::string unprotect(const std::string& stored);
    // The same; a protected value opened is kept in `kept` as the sealed form of its
    // password, so a save writes it back as it came.
    std::string unprotect(const std::string& stored, std::shared_ptr<const SealedCopy>& kept);

    static bool isProtected(std::string_view stored);

    // True when passwords can be protected: the key can be had (its secret is created
    // first when missing).
    bool canProtect() { return key(true) != nullptr; }
    const std::string& keyFile() const { return m_keyFile; }

private:
    using Key = std::array<unsigned char, 32>;
    // The key, read from the secret once; the secret is created first when `create`.
    const Key* key(bool create);
    // The kept copy of what `sealed` seals with the key at hand.
    std::shared_ptr<const SealedCopy> keep(std::string_view password, std::string sealed) const;

    std::string m_keyFile;
    std::string m_machine;
    std::optional<Key> m_key;
    // Tells one key from another without holding it (a hash of it).
    std::array<unsigned char, 16> m_keyMark{};
    // Nonces: random at first use, then counted up, so each is used once without a call
    // to the system's random source per password.
    std::optional<std::array<unsigned char, 24>> m_nonce;
};
