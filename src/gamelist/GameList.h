#pragma once

#include "TTRNData.h"

#include <cstdint>
#include <string>
#include <vector>

// The game list: slots addressed by index. A slot below TRNSlots is live when its
// TRNFile is set and emptied otherwise; slots are never reused or moved during a run.
// The rows of the list view carry slot indices; keeping them in step is the caller's.
class TGameList {
public:
    std::vector<TTRNData> TRNData; // length is TRNCapacity
    std::int32_t TRNSlots = 0;
    std::int32_t TRNCapacity = 0;
    std::int32_t TRNCount = 0;

    // Empties the array and sets all counters to 0.
    void clear();

    // Hands out slot TRNSlots for a new entry with the given TRN path and the account
    // settings of the slot before it. The caller then keeps or drops it.
    std::int32_t AppendEntry(const std::string& trnPath);
    // Keeping: the entry counts as live. Dropping: its TRNFile is emptied. Both raise
    // TRNSlots afterwards.
    void keepNewEntry();
    void dropNewEntry();

    // Empties slot s (the Delete command); TRNSlots and TRNCapacity stay.
    void removeEntry(std::int32_t s);

    // True when a live entry has this TRN path, ASCII letters compared without case.
    bool FindTRN(const std::string& path) const;

    // True when any live entry has a new turn waiting to be sent.
    bool TRNPending() const;

    // True when a live entry holds a POP3 password, opened or stored.
    bool holdsPasswords() const;

    // Slot indices of the live entries, in walk order.
    std::vector<std::int32_t> liveSlots() const;

    // A valid slot index below TRNSlots, or nullptr.
    TTRNData* slot(std::int32_t s);
    const TTRNData* slot(std::int32_t s) const;
};

// A turn is new when it was never sent or the TRN file's age is strictly later than
// LastSent. False when the TRN file does not exist as a file.
bool turnIsNew(const TTRNData& entry);
// The same rule for a TRN file of the given age.
inline bool turnIsNewer(TDateTime fileAge, TDateTime lastSent) {
    return lastSent == 0 || fileAge > lastSent;
}

// The entry's password in clear. A sealed one is opened now, on its first need; one that
// cannot be opened (another user or machine, a lost key) reads as empty and stays sealed,
// so a save keeps it as it was.
const std::string& openPassword(TTRNData& entry);

// True when the folder (given with or without a final "/") holds an entry of any kind
// matching "*.rst".
bool RSTWaiting(const std::string& folder);
