#include "ListValue.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

// The kept bytes, a block for each list file: the blocks stay where they are while the
// store grows.
struct KeptBytes {
    std::mutex lock;
    std::vector<std::unique_ptr<char[]>> files;
};

KeptBytes& keptBytes() {
    // Made once and never destroyed: values in static objects may be destroyed after any
    // other static object, and still read the bytes they view as they go.
    static KeptBytes* const kept = new KeptBytes;
    return *kept;
}

// An owned block: this mark, the text's length, the text. The mark tells it from a view of
// a list file's bytes, whose first byte is always one of the two string tags.
constexpr char ownedMark = 0;
constexpr size_t ownedHead = 1 + sizeof(std::uint32_t);

std::uint32_t lengthAt(const char* at) {
    std::uint32_t length = 0;
    std::memcpy(&length, at, sizeof length);
    return length;
}

} // namespace

std::span<char> keptRoomForListFile(size_t size) {
    // Left unset: the file's bytes are read into it.
    std::unique_ptr<char[]> file(new char[std::max<size_t>(size, 1)]);
    const std::span<char> room(file.get(), size);
    KeptBytes& kept = keptBytes();
    const std::lock_guard hold(kept.lock);
    kept.files.push_back(std::move(file));
    return room;
}

std::string_view keepListFileBytes(std::string_view bytes) {
    const std::span<char> room = keptRoomForListFile(bytes.size());
    std::memcpy(room.data(), bytes.data(), bytes.size());
    return {room.data(), room.size()};
}

void releaseKeptListFileBytes() {
    KeptBytes& kept = keptBytes();
    const std::lock_guard hold(kept.lock);
    kept.files.clear();
}

std::string_view ListValue::view() const {
    if (!m_at)
        return {};
    switch (*m_at) {
    case char(ValueTag::String):
        return {m_at + 2, size_t(static_cast<unsigned char>(m_at[1]))};
    case char(ValueTag::LongString):
        return {m_at + 5, readUInt32LE({m_at + 1, 4})};
    default:
        return {m_at + ownedHead, lengthAt(m_at + 1)};
    }
}

bool ListValue::viewsListFile() const {
    return m_at && *m_at != ownedMark;
}

ListValue::ListValue(const ListValue& other) {
    if (other.viewsListFile())
        m_at = other.m_at;
    else
        setOwned(other.view());
}

ListValue& ListValue::operator=(const ListValue& other) {
    if (this != &other) {
        if (other.viewsListFile()) {
            release();
            m_at = other.m_at;
        } else {
            *this = other.view();
        }
    }
    return *this;
}

ListValue& ListValue::operator=(std::string_view text) {
    // The text may be this value's own: it is copied before the old block goes.
    ListValue copy(text);
    return *this = std::move(copy);
}

ListValue& ListValue::operator+=(std::string_view text) {
    return *this = str().append(text);
}

void ListValue::setOwned(std::string_view text) {
    if (text.empty()) {
        m_at = nullptr;
        return;
    }
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("list value too long");
    const auto length = std::uint32_t(text.size());
    char* block = new char[ownedHead + length];
    block[0] = ownedMark;
    std::memcpy(block + 1, &length, sizeof length);
    std::memcpy(block + ownedHead, text.data(), length);
    m_at = block;
}

void ListValue::releaseOwned() {
    if (*m_at == ownedMark)
        delete[] m_at;
    m_at = nullptr;
}

std::ostream& operator<<(std::ostream& out, const ListValue& value) {
    return out << value.view();
}
