/*
 * Seals a password with libsodium's secretbox into a marker plus base64 text, and opens such text
 * again. Both directions get their key from key(), which hashes the secret file's bytes with the
 * machine id once and then serves the result from the object. Sealing may create the secret file;
 * opening does not. The overloads taking `kept` reuse an earlier sealed form while password and
 * key mark still match. key() must have succeeded before m_keyMark means anything, and it also
 * initialises the library.
 */
#include "PasswordProtector.h"

#include "platform/Ascii.h"

#include <QByteArray>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

// The header declares the nonce as a plain 24-byte array so that it need not include sodium; the
// build stops here if the sizes ever differ.
static_assert(crypto_secretbox_NONCEBYTES == 24);

namespace {
// A control byte no one types, then a name and a scheme version.
const std::string marker = "\x01"
                           "corvane-secretbox-1:";
// Mixed into the key so it serves this purpose only.
const std::string keyContext = "corvane list file POP3 password\n";
// Mixed into the key's mark, so the mark says nothing of the key.
const std::string markContext = "corvane sealed copy mark\n";
constexpr size_t secretSize = 32;

// An unreadable file gives an empty line just as an empty file does, so machineId() moves on to
// its next source either way.
std::string firstLineOf(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
        line.pop_back();
    return line;
}

// Creates each missing folder of the path with mode 0700.
bool makePrivateFolders(const std::string& folder) {
    // Stops at each slash and at the end: "/home/u/.config" makes "/home", "/home/u", then the
    // whole path. Starting at 1 passes over the leading slash, so mkdir is not given an empty
    // path.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/')
            continue;
        const std::string part = folder.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // mkdir reports EEXIST for a plain file of that name too, so stat has to confirm a folder. An
    // empty path skips the loop and fails here.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> readSecret(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Asks for one byte more than a secret holds, so that a longer file shows itself: 33 bytes
    // read is refused, as is anything short of 32.
    std::string secret(secretSize + 1, '\0');
    in.read(secret.data(), std::streamsize(secret.size()));
    if (size_t(in.gcount()) != secretSize)
        return std::nullopt;
    secret.resize(secretSize);
    return secret;
}

// Writes a fresh random secret, mode 0600, in one step: the secret appears whole or not
// at all, and one made meanwhile by another process is kept.
void createSecret(const std::string& path) {
    if (!makePrivateFolders(folderPart(path)))
        return;
    // The temporary file lies beside the target because link() and rename() work only within one
    // file system.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return;
    unsigned char secret[secretSize];
    randombytes_buf(secret, sizeof secret);
    // The bytes are synced before the file gets its final name. A short write counts as failure,
    // and then the temporary file is only removed.
    const bool written = ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, secret, sizeof secret) == ssize_t(sizeof secret) &&
                         ::fsync(fd) == 0;
    // Unlike a plain memset, this wipe is not dropped by the optimiser when the buffer is not read
    // again.
    sodium_memzero(secret, sizeof secret);
    ::close(fd);
    // link() never replaces an existing secret; rename() serves file systems without links.
    if (written && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        ::rename(temp.c_str(), path.c_str());
    ::unlink(temp.c_str());
}
} // namespace

// Only an absolute XDG_CONFIG_HOME counts. With neither variable usable the result is empty, and
// key() then yields no key.
std::string PasswordProtector::defaultKeyFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config && config[0] == '/')
        folder = config;
    else if (const char* home = std::getenv("HOME"); home && home[0])
        folder = std::string(home) + "/.config";
    else
        return {};
    return folder + "/corvane/key";
}

std::string PasswordProtector::machineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
        if (std::string id = firstLineOf(path); !id.empty())
            return id;
    // Zeroed, and offered one byte short, so the name ends in a null even when it is cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

PasswordProtector::PasswordProtector(std::string keyFile, std::string machine)
    : m_keyFile(std::move(keyFile)), m_machine(std::move(machine)) {}

PasswordProtector::~PasswordProtector() {
    if (m_key)
        sodium_memzero(m_key->data(), m_key->size());
}

bool PasswordProtector::isProtected(std::string_view stored) {
    return stored.starts_with(marker);
}

// Success is remembered, so later changes to the secret file do not affect this object; a failure
// is not, so the next call tries again. The pointer refers to m_key and must not outlive the
// object.
const PasswordProtector::Key* PasswordProtector::key(bool create) {
    if (m_key)
        return &*m_key;
    // sodium_init() may be called repeatedly and returns 1 when already done, so only a negative
    // result is a failure.
    if (m_keyFile.empty() || sodium_init() < 0)
        return nullptr;
    std::optional<std::string> secret = readSecret(m_keyFile);
    if (!secret && create) {
        createSecret(m_keyFile);
        // Read back from the file, because another process may have put its own secret there first
        // and both must use that one.
        secret = readSecret(m_keyFile);
    }
    if (!secret)
        return nullptr;
    const std::string message = keyContext + m_machine;
    Key derived;
    // A hash keyed with the secret: the same secret file with another machine id gives another
    // key.
    crypto_generichash(derived.data(), derived.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(secret->data()), secret->size());
    sodium_memzero(secret->data(), secret->size());
    // Set together with m_key, since protect() compares this mark to decide whether a kept form
    // still belongs to the key.
    crypto_generichash(m_keyMark.data(), m_keyMark.size(),
                       reinterpret_cast<const unsigned char*>(markContext.data()),
                       markContext.size(), derived.data(), derived.size());
    m_key = derived;
    sodium_memzero(derived.data(), derived.size());
    return &*m_key;
}

std::string PasswordProtector::protect(const std::string& password) {
    if (password.empty())
        return {};
    const Key* k = key(true);
    if (!k)
        return {};
    // A nonce must not repeat under one key. Counting keeps those of one object apart, and the
    // random 24-byte start makes a clash with other objects using the same key negligible.
    if (m_nonce)
        sodium_increment(m_nonce->data(), m_nonce->size());
    else
        randombytes_buf(m_nonce.emplace().data(), m_nonce->size());
    // Nonce, authentication tag, then as many bytes as the password: 8 characters give 24 + 16 + 8
    // = 48 bytes, or 64 base64 characters after the marker.
    QByteArray sealed(
        qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size()),
        Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    std::copy(m_nonce->begin(), m_nonce->end(), nonce);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                          nonce, k->data());
    return marker + sealed.toBase64().toStdString();
}

// Stamps the copy with the current mark, so a key must be loaded first; both callers see to that.
std::shared_ptr<const SealedCopy> PasswordProtector::keep(std::string_view password,
                                                          std::string sealed) const {
    return std::make_shared<const SealedCopy>(
        SealedCopy{std::string(password), std::move(sealed), m_keyMark});
}

std::string_view PasswordProtector::protect(std::string_view password,
                                            std::shared_ptr<const SealedCopy>& kept) {
    // The key is fetched before the marks are compared. On failure `kept` stays as it was.
    if (password.empty() || !key(true))
        return {};
    if (!kept || kept->password != password || kept->keyMark != m_keyMark)
        kept = keep(password, protect(std::string(password)));
    return kept->sealed;
}

std::string PasswordProtector::unprotect(const std::string& stored,
                                         std::shared_ptr<const SealedCopy>& kept) {
    std::string password = unprotect(stored);
    // A non-empty result from a protected value means the key was loaded. A password in clear is
    // not kept, so the next protect() seals it.
    if (!password.empty() && isProtected(stored))
        kept = keep(password, stored);
    return password;
}

std::string PasswordProtector::unprotect(const std::string& stored) {
    if (!isProtected(stored))
        return stored;
    const std::string_view encoded = std::string_view(stored).substr(marker.size());
    // The raw-data wrapper copies nothing, which holds because decoding ends within this statement
    // while `stored` is alive.
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(encoded.data(), qsizetype(encoded.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& sealed = decoded.decoded;
    // Keeps the subtractions below from wrapping around: fewer than 40 bytes cannot hold a nonce
    // and a tag.
    if (!decoded || size_t(sealed.size()) < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return {};
    // Asks for no new secret, as a fresh one could not open a value sealed earlier.
    const Key* k = key(false);
    if (!k)
        return {};
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const size_t boxSize = size_t(sealed.size()) - crypto_secretbox_NONCEBYTES;
    std::string password(boxSize - crypto_secretbox_MACBYTES, '\0');
    // The tag is checked as part of opening, so a wrong key or a changed byte fails instead of
    // giving garbage.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, boxSize, nonce,
                                   k->data()) != 0)
        return {};
    return password;
}
