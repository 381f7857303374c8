/*
 * Pins the byte format shared by ValueWriter and ValueReader. A value starts with a tag byte, and
 * numbers and string lengths after it are little-endian; a boolean is its tag alone. The writer
 * tests compare exact bytes and then read them back, while the reader tests feed handmade bytes,
 * including wrong tags and data that ends too soon.
 */
#include "gamelist/ValueStream.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds a string from numbers so that zero bytes are kept; a plain literal converted to
// std::string would end at the first one.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

TEST(ValueWriter, PicksTheSmallestIntegerForm) {
    // The cases sit on both sides of each range limit. 127 still fits a signed byte (02 7F), while
    // 128 needs the two-byte form (03 80 00); 32768 in turn needs four bytes.
    const struct {
        std::int32_t value;
        std::string expected;
    } cases[] = {
        {0, bytes({0x02, 0x00})},
        {127, bytes({0x02, 0x7F})},
        {-128, bytes({0x02, 0x80})},
        {128, bytes({0x03, 0x80, 0x00})},
        {-129, bytes({0x03, 0x7F, 0xFF})},
        {32767, bytes({0x03, 0xFF, 0x7F})},
        {-32768, bytes({0x03, 0x00, 0x80})},
        {32768, bytes({0x04, 0x00, 0x80, 0x00, 0x00})},
        {-32769, bytes({0x04, 0xFF, 0x7F, 0xFF, 0xFF})},
        {INT32_MIN, bytes({0x04, 0x00, 0x00, 0x00, 0x80})},
    };
    for (const auto& c : cases) {
        ValueWriter out;
        out.writeInteger(c.value);
        EXPECT_EQ(out.bytes(), c.expected) << c.value;
        ValueReader in(out.bytes());
        EXPECT_EQ(in.readInteger(), c.value);
        // The reader must stop right behind the value, or the next value in a stream would be read
        // from the wrong place.
        EXPECT_EQ(in.position(), c.expected.size());
    }
}

TEST(ValueWriter, StringsUpTo255BytesTakeTheShortForm) {
    // 255 is the largest length one byte can hold. From 256 on, the tag changes to 0x0C and the
    // length takes four bytes: 70000 is 0x00011170, stored as 70 11 01 00.
    const struct {
        size_t length;
        std::string head;
    } cases[] = {
        {0, bytes({0x06, 0x00})},
        {255, bytes({0x06, 0xFF})},
        {256, bytes({0x0C, 0x00, 0x01, 0x00, 0x00})},
        {70000, bytes({0x0C, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const auto& c : cases) {
        const std::string value(c.length, 'x');
        ValueWriter out;
        out.writeString(value);
        EXPECT_EQ(out.bytes(), c.head + value) << c.length;
        ValueReader in(out.bytes());
        EXPECT_EQ(in.readString(), value);
    }
}

TEST(ValueWriter, BooleansAndDates) {
    ValueWriter out;
    out.writeBoolean(true);
    out.writeBoolean(false);
    out.writeDate(0);
    out.writeDate(36953.5);
    // Two one-byte booleans plus a tag and eight bytes for the first date make 11, so the second
    // date starts at offset 11.
    EXPECT_EQ(out.bytes().substr(0, 11), bytes({0x09, 0x08, 0x11, 0, 0, 0, 0, 0, 0, 0, 0}));
    // 36953.5 as a little-endian IEEE double is 0x40E20B3000000000.
    EXPECT_EQ(out.bytes().substr(11), bytes({0x11, 0, 0, 0, 0, 0x30, 0x0B, 0xE2, 0x40}));
    ValueReader in(out.bytes());
    EXPECT_TRUE(in.readBoolean());
    EXPECT_FALSE(in.readBoolean());
    EXPECT_EQ(in.readDate(), 0);
    EXPECT_EQ(in.readDate(), 36953.5);
}

TEST(ValueReader, AnyByteButTrueReadsFalseAndIsConsumed) {
    // The integer at the end shows that each boolean read took exactly one byte: had 0x06 been
    // handled as a string, 02 05 would no longer read as 5.
    const std::string data = bytes({0x09, 0x06, 0x00, 0x02, 0x05});
    ValueReader in(data);
    EXPECT_TRUE(in.readBoolean());
    EXPECT_FALSE(in.readBoolean()); // 0x06, a string's tag
    EXPECT_FALSE(in.readBoolean()); // 0x00
    EXPECT_EQ(in.readInteger(), 5);
}

TEST(ValueReader, DateStoredAsIntegerReadsAsWholeDays) {
    // One date for each integer width: 02 00 is 0, 03 FE FF is -2 and 04 59 90 00 00 is 0x9059, or
    // 36953.
    const std::string data = bytes({0x02, 0x00, 0x03, 0xFE, 0xFF, 0x04, 0x59, 0x90, 0x00, 0x00});
    ValueReader in(data);
    EXPECT_EQ(in.readDate(), 0);
    EXPECT_EQ(in.readDate(), -2);
    EXPECT_EQ(in.readDate(), 36953);
}

TEST(ValueReader, FailsWithTheDesignedTexts) {
    using Read = std::function<void(ValueReader&)>;
    const Read string = [](ValueReader& in) { in.readString(); };
    const Read integer = [](ValueReader& in) { in.readInteger(); };
    const Read boolean = [](ValueReader& in) { in.readBoolean(); };
    const Read date = [](ValueReader& in) { in.readDate(); };
    const char* invalid = "Invalid property value";
    const char* early = "Stream read error";
    // A wrong tag gives the "invalid" text, a missing tag or a cut payload the "early" one.
    // Booleans appear only with empty data because they accept any tag. The length FF FF FF FF
    // checks that a huge claimed size ends in the same read error.
    const struct {
        const char* what;
        std::string data;
        Read read;
        const char* error;
    } cases[] = {
        {"string from an integer", bytes({0x02, 0x01}), string, invalid},
        {"string from true", bytes({0x09}), string, invalid},
        {"integer from a string", bytes({0x06, 0x00}), integer, invalid},
        {"integer from a date", bytes({0x11, 0, 0, 0, 0, 0, 0, 0, 0}), integer, invalid},
        {"date from a string", bytes({0x06, 0x00}), date, invalid},
        {"date from false", bytes({0x08}), date, invalid},
        {"nothing for a string", "", string, early},
        {"nothing for an integer", "", integer, early},
        {"nothing for a boolean", "", boolean, early},
        {"nothing for a date", "", date, early},
        {"short string cut", bytes({0x06, 0x05, 'a', 'b'}), string, early},
        {"short string length missing", bytes({0x06}), string, early},
        {"long string length cut", bytes({0x0C, 0x01, 0x00}), string, early},
        {"long string longer than the data", bytes({0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}), string,
         early},
        {"middle integer cut", bytes({0x03, 0x01}), integer, early},
        {"long integer cut", bytes({0x04, 0x01, 0x02, 0x03}), integer, early},
        {"date cut", bytes({0x11, 0, 0, 0}), date, early},
        {"date's integer fallback cut", bytes({0x04, 0x01}), date, early},
    };
    for (const auto& c : cases) {
        ValueReader in(c.data);
        try {
            c.read(in);
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const ValueReadError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.what;
        }
    }
}

} // namespace
