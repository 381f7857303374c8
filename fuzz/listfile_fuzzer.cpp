// Feeds any bytes to the list file's reader. Besides the sanitizers' findings it stops on
// a broken invariant: counters that disagree with the entries read, or a save of what
// was read that does not read back to the same list.
#include "gamelist/ListFile.h"
#include "gamelist/PasswordProtector.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {
void check(bool holds) {
    if (!holds)
        std::abort();
}

void checkInvariants(const GameList& list) {
    check(list.usedSlots == list.capacity);
    check(list.entries.size() == size_t(list.capacity));
    check(list.liveSlots().size() == size_t(list.liveCount));
    for (const GameEntry& e : list.entries) {
        check(e.allyCount == e.allySlots && e.allies.size() == size_t(e.allySlots));
        check(e.clientFolder.ends_with('/'));
        check(e.resultFolder.empty() || e.resultFolder.ends_with('/'));
    }
}

void readAndSave(const std::uint8_t* data, size_t size) {
    // Protected values stay sealed and are written back as they came; with no key a
    // password in clear is written empty, so two saves of the same list give the same bytes.
    PasswordProtector passwords("", "fuzz");
    GameList list;
    readListFile(std::string_view(reinterpret_cast<const char*>(data), size), list);
    checkInvariants(list);

    const std::string saved = writeListFile(list, passwords);
    GameList again;
    check(readListFile(saved, again).outcome == ListFileReadResult::Outcome::Complete);
    checkInvariants(again);
    check(again.liveCount == list.liveCount && again.usedSlots == list.liveCount);
    check(writeListFile(again, passwords) == saved);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    readAndSave(data, size);
    return 0;
}
