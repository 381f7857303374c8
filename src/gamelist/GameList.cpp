#include "GameList.h"

#include "Keyring.h"
#include "PasswordProtector.h"

#include "platform/Ascii.h"
#include "platform/DirectoryEntries.h"
#include "platform/FileSystem.h"

void TGameList::clear() {
    TRNData.clear();
    TRNSlots = TRNCapacity = TRNCount = 0;
}

std::int32_t TGameList::AppendEntry(const std::string& trnPath) {
    if (TRNSlots == TRNCapacity) {
        TRNCapacity += 4;
        TRNData.resize(size_t(TRNCapacity));
    }
    const std::int32_t s = TRNSlots;
    TTRNData& entry = TRNData[size_t(s)];
    entry = TTRNData{};
    entry.TRNFile = trnPath;
    if (s > 0) {
        const TTRNData& before = TRNData[size_t(s - 1)];
        entry.SMTP = before.SMTP;
        entry.SMTPID = before.SMTPID;
        entry.Replyto = before.Replyto;
        entry.WINPLAN = before.WINPLAN;
        entry.RST = before.RST;
        entry.POP3 = before.POP3;
        entry.POP3ID = before.POP3ID;
        entry.Psswrd = before.Psswrd;
        entry.sealedPassword = before.sealedPassword;
        entry.DeleteOnSuccess = before.DeleteOnSuccess;
    }
    return s;
}

void TGameList::keepNewEntry() {
    ++TRNCount;
    ++TRNSlots;
}

void TGameList::dropNewEntry() {
    TRNData[size_t(TRNSlots)].TRNFile.clear();
    ++TRNSlots;
}

void TGameList::removeEntry(std::int32_t s) {
    TTRNData* entry = slot(s);
    if (!entry || !entry->live())
        return;
    entry->TRNFile.clear();
    --TRNCount;
}

bool TGameList::FindTRN(const std::string& path) const {
    for (std::int32_t s : liveSlots())
        if (asciiEqualNoCase(TRNData[size_t(s)].TRNFile, path))
            return true;
    return false;
}

bool TGameList::TRNPending() const {
    for (std::int32_t s : liveSlots())
        if (turnIsNew(TRNData[size_t(s)]))
            return true;
    return false;
}

std::vector<std::int32_t> TGameList::liveSlots() const {
    std::vector<std::int32_t> out;
    for (std::int32_t s = 0; s < TRNSlots && s < std::int32_t(TRNData.size()); ++s)
        if (TRNData[size_t(s)].live())
            out.push_back(s);
    return out;
}

TTRNData* TGameList::slot(std::int32_t s) {
    return (s >= 0 && s < TRNSlots && s < std::int32_t(TRNData.size())) ? &TRNData[size_t(s)]
                                                                        : nullptr;
}

const TTRNData* TGameList::slot(std::int32_t s) const {
    return const_cast<TGameList*>(this)->slot(s);
}

bool turnIsNew(const TTRNData& entry) {
    const auto age = fileAge(entry.TRNFile);
    return age && turnIsNewer(*age, entry.LastSent);
}

bool TGameList::holdsPasswords() const {
    for (std::int32_t s : liveSlots())
        if (!TRNData[size_t(s)].Psswrd.empty() || !TRNData[size_t(s)].sealedPassword.empty())
            return true;
    return false;
}

const std::string& openPassword(TTRNData& entry) {
    if (Keyring::isReference(entry.sealedPassword) && entry.Psswrd.empty()) {
        try {
            entry.Psswrd = Keyring::read(Keyring::accountIn(entry.sealedPassword)).value_or("");
        } catch (const KeyringError& e) {
            throw KeyringError(e.what() + std::string(" (game ") +
                               (entry.Game.empty() ? entry.TRNFile : entry.Game) + ")");
        }
        // The reference stays: an entry the user removed in the keyring is asked for.
    } else if (!entry.sealedPassword.empty() && entry.Psswrd.empty()) {
        entry.Psswrd = PasswordProtector().unprotect(entry.sealedPassword);
        if (!entry.Psswrd.empty())
            entry.sealedPassword.clear();
    }
    return entry.Psswrd;
}

bool RSTWaiting(const std::string& folder) {
    return !folder.empty() && folderHoldsSuffix(folder, ".rst");
}
