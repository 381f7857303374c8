#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// A failure of the tagged-value reader: "Stream read error" when the data ends before a
// value is complete, "Invalid property value" when a value has a tag of the wrong kind.
class ValueReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The data ended before a value was complete: more data may complete it.
class DataEndError : public ValueReadError {
public:
    using ValueReadError::ValueReadError;
};

// The little-endian 32-bit number in the first four bytes of b, as every length and
// integer of the encoding is stored.
inline std::uint32_t readUInt32LE(std::string_view b) {
    const auto byte = [&](size_t i) { return std::uint32_t(static_cast<std::uint8_t>(b[i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// Tags of the tagged-value encoding.
namespace ValueTag {
constexpr std::uint8_t Int8 = 0x02;
constexpr std::uint8_t Int16 = 0x03;
constexpr std::uint8_t Int32 = 0x04;
constexpr std::uint8_t String = 0x06;
constexpr std::uint8_t False = 0x08;
constexpr std::uint8_t True = 0x09;
constexpr std::uint8_t LongString = 0x0C;
constexpr std::uint8_t Date = 0x11;
} // namespace ValueTag

// Reads tagged values from bytes held in memory. Every length is checked against the
// bytes that remain before anything is taken, so hostile data cannot make it allocate
// more than the data itself holds.
class ValueReader {
public:
    explicit ValueReader(std::string_view bytes) : m_bytes(bytes) {}
    // The reader only views its bytes: a temporary string would be gone before the reads.
    explicit ValueReader(std::string&&) = delete;

    // Accepts the short and long string forms.
    std::string readString() { return std::string(readStringView()); }
    // The same, as a view of the reader's bytes: no copy is made. Inline for the short
    // form, which most values of a list file take.
    std::string_view readStringView() {
        const std::uint8_t tag = readTag();
        if (tag == ValueTag::String)
            return take(static_cast<std::uint8_t>(take(1)[0]));
        return readLongStringTagged(tag);
    }
    // Accepts the three integer forms, sign-extended to 32 bits.
    std::int32_t readInteger() {
        const std::uint8_t tag = readTag();
        if (tag == ValueTag::Int8)
            return std::int8_t(take(1)[0]);
        return readWiderInteger(tag);
    }
    // 0x09 reads true; any other byte reads false and is consumed all the same.
    bool readBoolean();
    // A date-time value, or an integer read as that many whole days.
    SerialDateTime readDate();

    size_t position() const { return m_pos; }
    size_t remaining() const { return m_bytes.size() - m_pos; }

private:
    // Inline: they run for every value of a list file.
    std::uint8_t readTag() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::string_view take(size_t count) {
        if (count > remaining())
            throwEndOfData();
        const std::string_view out(m_bytes.data() + m_pos, count);
        m_pos += count;
        return out;
    }
    [[noreturn]] static void throwEndOfData();
    // The rest of a string whose tag was read: the long form's, or any other tag's error.
    std::string_view readLongStringTagged(std::uint8_t tag);
    // The rest of an integer whose tag was read, when it is not the 8-bit form.
    std::int32_t readWiderInteger(std::uint8_t tag);
    // The integer payload of an integer tag; false when the tag is not an integer's.
    bool readIntegerOf(std::uint8_t tag, std::int32_t& value);

    std::string_view m_bytes;
    size_t m_pos = 0;
};

// Writes tagged values, always in the smallest form that holds them: into bytes of its
// own, or through one buffer reused for every piece handed to a sink.
class ValueWriter {
public:
    // Takes the next piece of the bytes; false when it could not (the writing then stops).
    using Sink = std::function<bool(std::string_view)>;

    ValueWriter() = default;
    // Hands the bytes to sink in pieces of about pieceBytes.
    ValueWriter(Sink sink, size_t pieceBytes);

    void writeString(std::string_view value);
    void writeInteger(std::int32_t value);
    void writeBoolean(bool value);
    void writeDate(SerialDateTime value);

    const std::string& bytes() const { return m_bytes; }
    // Hands the bytes written over, leaving the writer empty.
    std::string takeBytes() { return std::move(m_bytes); }
    // Hands what waits in the buffer to the sink; false once the sink refused a piece.
    bool flush();

private:
    void handOnWhenFull();

    std::string m_bytes;
    Sink m_sink;
    size_t m_pieceBytes = 0;
    bool m_refused = false;
};
