/*
 * Decodes and encodes values made of a tag byte and a payload, with numbers in little-endian
 * order. The reader's inline methods handle the short forms and pass the tag they have already
 * consumed to the functions here; a failed read therefore leaves the position inside the value.
 * The writer appends whole values to a buffer and hands it to the sink once it is full, so the
 * caller must call flush() for the last piece.
 */
#include "ValueStream.h"

#include <bit>
#include <utility>

namespace {
const char* const streamReadError = "Stream read error";
const char* const invalidPropertyValue = "Invalid property value";

// char may be signed: without the cast, 0xFF would widen to -1 and set all the upper bits.
std::uint8_t byteAt(std::string_view bytes, size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

std::uint16_t readUInt16LE(std::string_view b) {
    return std::uint16_t(byteAt(b, 0) | byteAt(b, 1) << 8);
}

// Each half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
std::uint64_t readUInt64LE(std::string_view b) {
    return std::uint64_t(readUInt32LE(b)) | std::uint64_t(readUInt32LE(b.substr(4))) << 32;
}

void appendUInt16LE(std::string& out, std::uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}

void appendUInt32LE(std::string& out, std::uint32_t v) {
    appendUInt16LE(out, std::uint16_t(v & 0xFFFF));
    appendUInt16LE(out, std::uint16_t(v >> 16));
}

void appendUInt64LE(std::string& out, std::uint64_t v) {
    appendUInt32LE(out, std::uint32_t(v & 0xFFFFFFFFu));
    appendUInt32LE(out, std::uint32_t(v >> 32));
}
} // namespace

void ValueReader::throwEndOfData() {
    throw DataEndError(streamReadError);
}

// For any other tag, neither the value nor the position changes, and the caller picks the error.
// The signed casts extend the sign: the 8-bit payload 0xFE reads as -2.
bool ValueReader::readIntegerOf(std::uint8_t tag, std::int32_t& value) {
    switch (tag) {
    case ValueTag::Int8:
        value = std::int8_t(byteAt(take(1), 0));
        return true;
    case ValueTag::Int16:
        value = std::int16_t(readUInt16LE(take(2)));
        return true;
    case ValueTag::Int32:
        value = std::int32_t(readUInt32LE(take(4)));
        return true;
    default:
        return false;
    }
}

std::string_view ValueReader::readLongStringTagged(std::uint8_t tag) {
    if (tag != ValueTag::LongString)
        throw ValueReadError(invalidPropertyValue);
    // The inner take reads the four length bytes, the outer one that many characters; a length
    // past the end throws before anything is copied.
    return take(readUInt32LE(take(4)));
}

std::int32_t ValueReader::readWiderInteger(std::uint8_t tag) {
    std::int32_t value = 0;
    if (!readIntegerOf(tag, value))
        throw ValueReadError(invalidPropertyValue);
    return value;
}

bool ValueReader::readBoolean() {
    return readTag() == ValueTag::True;
}

SerialDateTime ValueReader::readDate() {
    const std::uint8_t tag = readTag();
    if (tag == ValueTag::Date)
        return std::bit_cast<double>(readUInt64LE(take(8)));
    std::int32_t days = 0;
    if (!readIntegerOf(tag, days))
        throw ValueReadError(invalidPropertyValue);
    return days;
}

ValueWriter::ValueWriter(Sink sink, size_t pieceBytes)
    : m_sink(std::move(sink)), m_pieceBytes(pieceBytes) {
    // With pieces of 4096 bytes, at most 4095 wait before a value, so one of up to 4097 encoded
    // bytes fits without growing the buffer.
    m_bytes.reserve(2 * pieceBytes); // a piece ends with the value that filled it
}

// After a refusal the sink is not called again, but the buffer is still emptied so that it does
// not grow. Waiting bytes need a sink to go to.
bool ValueWriter::flush() {
    if (!m_refused && !m_bytes.empty())
        m_refused = !m_sink(m_bytes);
    m_bytes.clear(); // the buffer's memory stays for the next piece
    return !m_refused;
}

// Runs after a complete value, so no value is split between pieces. Without a sink the bytes stay
// for bytes() or takeBytes().
void ValueWriter::handOnWhenFull() {
    if (m_sink && m_bytes.size() >= m_pieceBytes)
        flush();
}

void ValueWriter::writeString(std::string_view value) {
    // A single length byte reaches 255; a string of 256 takes the long form, with the length
    // stored as 00 01 00 00.
    if (value.size() <= 255) {
        m_bytes += char(ValueTag::String);
        m_bytes += char(value.size());
    } else {
        m_bytes += char(ValueTag::LongString);
        appendUInt32LE(m_bytes, std::uint32_t(value.size()));
    }
    m_bytes += value;
    handOnWhenFull();
}

// The ranges are signed: 127 takes one payload byte, while 200 needs the 16-bit form, C8 00.
void ValueWriter::writeInteger(std::int32_t value) {
    if (value >= -128 && value <= 127) {
        m_bytes += char(ValueTag::Int8);
        m_bytes += char(std::uint8_t(value));
    } else if (value >= -32768 && value <= 32767) {
        m_bytes += char(ValueTag::Int16);
        appendUInt16LE(m_bytes, std::uint16_t(value));
    } else {
        m_bytes += char(ValueTag::Int32);
        appendUInt32LE(m_bytes, std::uint32_t(value));
    }
    handOnWhenFull();
}

void ValueWriter::writeBoolean(bool value) {
    m_bytes += char(value ? ValueTag::True : ValueTag::False);
    handOnWhenFull();
}

// Whole days keep the eight-byte form as well; the integer form is only accepted when reading.
void ValueWriter::writeDate(SerialDateTime value) {
    m_bytes += char(ValueTag::Date);
    appendUInt64LE(m_bytes, std::bit_cast<std::uint64_t>(value));
    handOnWhenFull();
}
