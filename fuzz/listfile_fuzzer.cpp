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

void checkInvariants(const TGameList& list) {
    check(list.TRNSlots == list.TRNCapacity);
    check(list.TRNData.size() == size_t(list.TRNCapacity));
    check(list.liveSlots().size() == size_t(list.TRNCount));
    for (const TTRNData& e : list.TRNData) {
        check(e.AllyCount == e.AllySlots && e.Allies.size() == size_t(e.AllySlots));
        check(e.WINPLAN.ends_with('/'));
        check(e.RST.empty() || e.RST.ends_with('/'));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    // Protected values stay sealed and are written back as they came; with no key a
    // password in clear is written empty, so two saves of the same list give the same bytes.
    PasswordProtector passwords("", "fuzz");
    TGameList list;
    readListFile(std::string_view(reinterpret_cast<const char*>(data), size), list);
    checkInvariants(list);

    const std::string saved = writeListFile(list, passwords);
    TGameList again;
    check(readListFile(saved, again).outcome == TListFileRead::Outcome::Complete);
    checkInvariants(again);
    check(again.TRNCount == list.TRNCount && again.TRNSlots == list.TRNCount);
    check(writeListFile(again, passwords) == saved);
    return 0;
}
