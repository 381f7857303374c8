#pragma once

#include "GameEntry.h"
#include "Keyring.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <string>
#include <vector>

// The game list: slots addressed by index. A slot below usedSlots is live when its
// turnFile is set and emptied otherwise; slots are never reused or moved during a run.
// The rows of the list view carry slot indices; keeping them in step is the caller's.
class GameList {
public:
    std::vector<GameEntry> entries; // length is capacity
    std::int32_t usedSlots = 0;
    std::int32_t capacity = 0;
    std::int32_t liveCount = 0;

    // Empties the array and sets all counters to 0.
    void clear();

    // Hands out slot usedSlots for a new entry with the given TRN path and the account
    // settings of the slot before it. The caller then keeps or drops it.
    std::int32_t appendEntry(const std::string& trnPath);
    // Keeping: the entry counts as live. Dropping: its turnFile is emptied. Both raise
    // usedSlots afterwards.
    void keepNewEntry();
    void dropNewEntry();

    // Empties slot s (the Delete command); usedSlots and capacity stay.
    void removeEntry(std::int32_t s);

    // True when a live entry has this TRN path, ASCII letters compared without case.
    bool hasTurnFile(const std::string& path) const;

    // True when any live entry has a new turn waiting to be sent.
    bool turnPending() const;

    // True when a live entry holds a POP3 password, opened or stored.
    bool holdsPasswords() const;

    // Slot indices of the live entries, in walk order.
    std::vector<std::int32_t> liveSlots() const;

    // A valid slot index below usedSlots, or nullptr.
    GameEntry* slot(std::int32_t s);
    const GameEntry* slot(std::int32_t s) const;
    // Any slot of the array, also the new entry not yet kept or dropped, or nullptr.
    GameEntry* entryAt(std::int32_t s);
};

// A turn is new when it was never sent or the TRN file's age is strictly later than
// lastSent. False when the TRN file does not exist as a file.
bool turnIsNew(const GameEntry& entry);
// The same rule for a TRN file of the given age.
inline bool turnIsNewer(SerialDateTime fileAge, SerialDateTime lastSent) {
    return lastSent == 0 || fileAge > lastSent;
}

// The entry's password in clear. A sealed one is opened now, on its first need; one that
// cannot be opened (another user or machine, a lost key) reads as empty and stays sealed,
// so a save keeps it as it was. One kept in the keyring is read from it (the wait as
// KeyringWait says).
QCoro::Task<std::string> openPassword(GameEntry& entry, KeyringWait wait = {});

// True when the folder (given with or without a final "/") holds an entry of any kind
// matching "*.rst".
bool resultsWaiting(const std::string& folder);
