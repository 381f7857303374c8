// Feeds any bytes, as everything an IMAP server says, to the IMAP reply parser: lines,
// literals (some of them dropped as over the reader's bound), lists nested at will. Besides
// the sanitizers' findings it stops when a response read without fault breaks what the
// parser promises of it.
#include "mail/ImapResponse.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

void checkValue(const ImapValue& value, int depth) {
    check(depth <= ImapResponseParser::maxDepth);
    check(value.kind == ImapValue::Kind::List || value.items.empty());
    check(!value.elsewhere || value.text.empty());
    if (value.kind == ImapValue::Kind::Number)
        value.number(); // the digits fit
    for (const ImapValue& item : value.items)
        checkValue(item, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const ImapResponse& response : parseImapResponses(bytes, 64)) {
        check(response.line.find('\n') == std::string::npos);
        if (!response.fault.empty()) {
            check(response.values.empty());
            continue;
        }
        check(response.line.find('\r') == std::string::npos);
        check(response.kind != ImapResponse::Kind::Tagged || !response.tag.empty());
        check(response.status.empty() || response.values.empty());
        for (const ImapValue& value : response.values)
            checkValue(value, 0);
    }
    return 0;
}
