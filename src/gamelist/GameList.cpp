/*
 * Keeps the game entries in a growing array whose indices stay fixed, because other code holds on
 * to them. A new entry is first written to the slot at usedSlots, beyond what the walks over live
 * slots reach, and joins them once keepNewEntry raises the counter. Removal only blanks turnFile,
 * so the searches go through liveSlots to skip such slots. Passwords stay sealed until
 * openPassword fetches one from the keyring or unseals it.
 */
#include "GameList.h"

#include "Keyring.h"
#include "PasswordProtector.h"

#include "platform/Ascii.h"
#include "platform/DirectoryEntries.h"
#include "platform/FileSystem.h"

void GameList::clear() {
    entries.clear();
    usedSlots = capacity = liveCount = 0;
}

std::int32_t GameList::appendEntry(const std::string& trnPath) {
    // With usedSlots and capacity both 4, the array grows to 8 and the new entry takes slot 4.
    // Growing may move the entries, so pointers from slot or entryAt must not be held across this
    // call.
    if (usedSlots == capacity) {
        capacity += 4;
        entries.resize(size_t(capacity));
    }
    const std::int32_t s = usedSlots;
    GameEntry& entry = entries[size_t(s)];
    entry = GameEntry{};
    entry.turnFile = trnPath;
    // The slot before may be an emptied one: removal clears just its turnFile, so its account
    // settings can still be copied.
    if (s > 0) {
        const GameEntry& before = entries[size_t(s - 1)];
        entry.smtpServer = before.smtpServer;
        entry.smtpUser = before.smtpUser;
        entry.replyTo = before.replyTo;
        entry.clientFolder = before.clientFolder;
        entry.resultFolder = before.resultFolder;
        entry.pop3Server = before.pop3Server;
        entry.pop3User = before.pop3User;
        entry.password = before.password;
        entry.sealedPassword = before.sealedPassword;
        entry.deleteOnSuccess = before.deleteOnSuccess;
    }
    return s;
}

void GameList::keepNewEntry() {
    ++liveCount;
    ++usedSlots;
}

void GameList::dropNewEntry() {
    entries[size_t(usedSlots)].turnFile.clear();
    ++usedSlots;
}

void GameList::removeEntry(std::int32_t s) {
    GameEntry* entry = slot(s);
    // Without the live check, removing the same slot twice would lower liveCount twice.
    if (!entry || !entry->live())
        return;
    entry->turnFile.clear();
    --liveCount;
}

bool GameList::hasTurnFile(const std::string& path) const {
    for (std::int32_t s : liveSlots())
        if (asciiEqualNoCase(entries[size_t(s)].turnFile, path))
            return true;
    return false;
}

bool GameList::turnPending() const {
    for (std::int32_t s : liveSlots())
        if (turnIsNew(entries[size_t(s)]))
            return true;
    return false;
}

std::vector<std::int32_t> GameList::liveSlots() const {
    std::vector<std::int32_t> out;
    for (std::int32_t s = 0; s < usedSlots && s < std::int32_t(entries.size()); ++s)
        if (entries[size_t(s)].live())
            out.push_back(s);
    return out;
}

GameEntry* GameList::slot(std::int32_t s) {
    return (s >= 0 && s < usedSlots && s < std::int32_t(entries.size())) ? &entries[size_t(s)]
                                                                         : nullptr;
}

const GameEntry* GameList::slot(std::int32_t s) const {
    return const_cast<GameList*>(this)->slot(s);
}

GameEntry* GameList::entryAt(std::int32_t s) {
    // Bounded by the array, not usedSlots: with 4 used of 8, slot(4) gives nullptr while this
    // gives the entry just appended.
    return (s >= 0 && size_t(s) < entries.size()) ? &entries[size_t(s)] : nullptr;
}

bool turnIsNew(const GameEntry& entry) {
    const auto age = fileAge(entry.turnFile);
    return age && turnIsNewer(*age, entry.lastSent);
}

bool GameList::holdsPasswords() const {
    for (std::int32_t s : liveSlots())
        if (!entries[size_t(s)].password.empty() || !entries[size_t(s)].sealedPassword.empty())
            return true;
    return false;
}

QCoro::Task<std::string> openPassword(GameEntry& entry, KeyringWait wait) {
    // A password already in clear skips both branches, so the keyring is not asked again. The
    // entry must stay in place while the read is awaited, as the result is written into it.
    if (Keyring::isReference(entry.sealedPassword) && entry.password.empty()) {
        const std::string game = entry.game.empty() ? entry.turnFile : entry.game;
        if (wait.forWhom.empty())
            wait.forWhom = game;
        std::optional<std::string> kept;
        try {
            kept = co_await Keyring::read(Keyring::accountIn(entry.sealedPassword), wait);
        } catch (const KeyringUnanswered&) {
            throw; // its text names the game already
        } catch (const KeyringError& e) {
            throw KeyringError(e.what() + std::string(" (game ") + game + ")");
        }
        // The reference stays: an entry the user removed in the keyring is asked for.
        entry.password = kept.value_or("");
    } else if (!entry.sealedPassword.empty() && entry.password.empty()) {
        entry.password = PasswordProtector().unprotect(entry.sealedPassword, entry.sealedCopy);
        // An empty result leaves the sealed form, which would otherwise be lost at the next save.
        if (!entry.password.empty())
            entry.sealedPassword.clear();
    }
    co_return std::string(entry.password);
}

bool resultsWaiting(const std::string& folder) {
    return !folder.empty() && folderHoldsSuffix(folder, ".rst");
}
