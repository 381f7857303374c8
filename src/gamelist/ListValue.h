#pragma once

#include "ValueStream.h"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// The bytes of a list file as they were read, kept until the program ends: the values of
// the entries read from them view these bytes instead of each holding a copy. The two
// functions below may be called from any thread.

// Keeps a copy of the bytes and hands back a view of it.
std::string_view keepListFileBytes(std::string_view bytes);
// Kept room for `size` bytes, for a list file to be read straight into.
std::span<char> keptRoomForListFile(size_t size);

// Frees every kept list file's bytes. Only for a caller that reads list after list and
// has destroyed every value made from them (a fuzzing loop): the program itself never
// calls it, so a value viewing kept bytes stays valid whatever copies of it are made.
void releaseKeptListFileBytes();

// A text value of the game list: eight bytes. A value read from a list file points at its
// tagged form in that file's kept bytes (tag, length, text), so reading a list allocates
// nothing per value; a value set in the program owns a block of its own holding the same
// text. Both read alike: as a std::string_view, compared with any text, and converted to a
// std::string where a caller needs one.
class ListValue {
public:
    ListValue() = default;
    ListValue(std::string_view text) { setOwned(text); }
    ListValue(const char* text) : ListValue(std::string_view(text)) {}
    ListValue(const std::string& text) : ListValue(std::string_view(text)) {}
    ListValue(const ListValue& other);
    ListValue(ListValue&& other) noexcept : m_at(other.m_at) { other.m_at = nullptr; }
    ~ListValue() { release(); }

    ListValue& operator=(const ListValue& other);
    ListValue& operator=(ListValue&& other) noexcept {
        if (this != &other) {
            release();
            m_at = other.m_at;
            other.m_at = nullptr;
        }
        return *this;
    }
    ListValue& operator=(std::string_view text);
    ListValue& operator=(const char* text) { return *this = std::string_view(text); }
    ListValue& operator=(const std::string& text) { return *this = std::string_view(text); }

    // A value viewing the string `encoded` holds in the tagged form, as the value reader
    // took it from kept list file bytes (keepListFileBytes): its tag, its length and as
    // many bytes of text as that length says. The reader has checked all of them.
    static ListValue viewing(std::string_view encoded) {
        ListValue value;
        const size_t head = encoded[0] == char(ValueTag::String) ? 2 : 5;
        if (encoded.size() > head)
            value.m_at = encoded.data();
        return value;
    }

    std::string_view view() const;
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    operator std::string() const { return str(); }

    bool empty() const { return m_at == nullptr; }
    size_t size() const { return view().size(); }
    const char* data() const { return view().data(); }
    void clear() { release(); }
    bool starts_with(std::string_view s) const { return view().starts_with(s); }
    bool ends_with(std::string_view s) const { return view().ends_with(s); }
    bool ends_with(char c) const { return view().ends_with(c); }
    // True when the value views list file bytes rather than owning its text.
    bool viewsListFile() const;

    ListValue& operator+=(std::string_view text);

    template <typename Text>
    requires std::is_convertible_v<const Text&, std::string_view>
    friend bool operator==(const ListValue& a, const Text& b) {
        return a.view() == std::string_view(b);
    }
    friend auto operator<=>(const ListValue& a, const ListValue& b) {
        return a.view() <=> b.view();
    }

    template <typename Text>
    requires std::is_convertible_v<const Text&, std::string_view>
    friend std::string operator+(const ListValue& a, const Text& b) {
        return a.str().append(std::string_view(b));
    }
    template <typename Text>
    requires(std::is_convertible_v<const Text&, std::string_view> &&
             !std::is_same_v<Text, ListValue>) friend std::string
    operator+(const Text& a, const ListValue& b) {
        return std::string(std::string_view(a)).append(b.view());
    }
    friend std::string operator+(const ListValue& a, char b) { return a.str() + b; }
    friend std::string operator+(std::string&& a, const ListValue& b) {
        return std::move(a.append(b.view()));
    }

private:
    void setOwned(std::string_view text);
    void release() {
        if (m_at)
            releaseOwned();
    }
    // Frees the block when the value owns one.
    void releaseOwned();

    // Null for the empty text; otherwise the first byte of the tagged form, or of an owned
    // block (a mark no list file tag has, the length, the text).
    const char* m_at = nullptr;
};

std::ostream& operator<<(std::ostream& out, const ListValue& value);

static_assert(sizeof(ListValue) == sizeof(const char*), "a list value is one pointer");
