// The stream layout we write and accept, checked against hand-made byte vectors, and the
// reader's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/nrbf/NrbfReader.h"
#include "sdk/nrbf/NrbfWriter.h"
#include "tests/support/HexBytes.h"

namespace varn::nrbf {
namespace {

using varn::testing::Ascii;
using varn::testing::Bytes;
using varn::testing::Cat;
using varn::testing::Hex;

// The refusal cases below patch fixed offsets that lie behind this text, and CardClassRecord
// states its length as 0x3c, so a change of length here moves those offsets and breaks the prefix.
const std::string kLibrary = "Cards, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";  // 60 bytes

// Member order counts: WriteObject takes bare values, so the value vectors below have to follow
// this list position by position.
const ClassSpec kCard{kLibrary,
                      "PlayerProfileCC",
                      {{"playerName", MemberKind::String},
                       {"backendID", MemberKind::String},
                       {"avatarID", MemberKind::Int32},
                       {"totalCoins", MemberKind::Int32}}};

// Seventeen bytes, little-endian: record kind 0, root id 1, header id -1, then version 1.0 as two
// Int32s. The root id sits at offset 1 and the major version at offset 9, where the refusal cases
// patch them.
const Bytes kHeader = Hex("00 01000000 ffffffff 01000000 00000000");

// A boxed Int32 is a system class record with the single member m_value. After the names come the
// type bytes 00 (primitive) and 08 (Int32), then 42 as 2a000000, then the end record 0b. The byte
// 08 is at offset 48.
const Bytes kInt42 = Cat({kHeader, Hex("04 01000000 0c"), Ascii("System.Int32"), Hex("01000000 07"),
                          Ascii("m_value"), Hex("00 08 2a000000 0b")});
const Bytes kIntMin = Cat({kHeader, Hex("04 01000000 0c"), Ascii("System.Int32"), Hex("01000000 07"),
                           Ascii("m_value"), Hex("00 08 00000080 0b")});
// Same shape as the Int32 streams, but the primitive type is 01 and the value takes one byte,
// which puts it second from the end.
const Bytes kTrue = Cat({kHeader, Hex("04 01000000 0e"), Ascii("System.Boolean"), Hex("01000000 07"),
                         Ascii("m_value"), Hex("00 01 01 0b")});
const Bytes kFalse = Cat({kHeader, Hex("04 01000000 0e"), Ascii("System.Boolean"), Hex("01000000 07"),
                          Ascii("m_value"), Hex("00 01 00 0b")});
// A string root needs no class: record kind 06, the id that the header names as root, a length
// prefix at offset 22, the bytes, and the end record.
const Bytes kAnn = Cat({kHeader, Hex("06 01000000 03"), Ascii("Ann"), Hex("0b")});
// An empty string still gets its own record with length 0; null is a different record, 0a.
const Bytes kEmpty = Cat({kHeader, Hex("06 01000000 00 0b")});
// "Zoë" is four bytes of UTF-8.
const Bytes kZoe = Cat({kHeader, Hex("06 01000000 04 5a 6f c3 ab 0b")});

// Library record, class record with names and types, then the values: two inline strings (ids 3
// and 4) and two raw Int32s.
Bytes CardClassRecord() {
    // The member types come as one group (01 string twice, 00 primitive twice). An extra type byte
    // follows for the two primitives only, and then library id 2, which must match the id in the
    // 0c record up front.
    return Cat({Hex("0c 02000000 3c"), Ascii(kLibrary), Hex("05 01000000 0f"), Ascii("PlayerProfileCC"),
                Hex("04000000 0a"), Ascii("playerName"), Hex("09"), Ascii("backendID"), Hex("08"),
                Ascii("avatarID"), Hex("0a"), Ascii("totalCoins"), Hex("01 01 00 00 08 08 02000000")});
}
// The Int32 values carry no tag of their own, so only their position tells them apart: 3 is
// 03000000 and 250 is fa000000.
const Bytes kCardAnn = Cat({kHeader, CardClassRecord(), Hex("06 03000000 03"), Ascii("Ann"),
                            Hex("06 04000000 03"), Ascii("b-7"), Hex("03000000 fa000000 0b")});

TEST(NrbfWriter, WritesTheFormattersLayoutForEachKind) {
    EXPECT_EQ(NrbfWriter::WriteInt32(42), kInt42);
    EXPECT_EQ(NrbfWriter::WriteInt32(INT32_MIN), kIntMin);
    EXPECT_EQ(NrbfWriter::WriteBoolean(true), kTrue);
    EXPECT_EQ(NrbfWriter::WriteBoolean(false), kFalse);
    EXPECT_EQ(NrbfWriter::WriteString("Ann"), kAnn);
    EXPECT_EQ(NrbfWriter::WriteString(""), kEmpty);
    EXPECT_EQ(NrbfWriter::WriteString("Zo\xc3\xab"), kZoe);
    const std::vector<MemberValue> card{std::string("Ann"), std::string("b-7"), 3, 250};
    const auto written = NrbfWriter::WriteObject(kCard, card);
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(written.value(), kCardAnn);
}

TEST(NrbfWriter, LengthPrefixUsesSevenBitGroups) {
    const std::string long200(200, 'x');  // 200 = 0xc8: low group 0x48 with the high bit, then 0x01
    const Bytes expected = Cat({kHeader, Hex("06 01000000 c8 01"), Ascii(long200), Hex("0b")});
    EXPECT_EQ(NrbfWriter::WriteString(long200), expected);
    const std::string long16384(16384, 'y');  // 2^14: three groups 80 80 01
    const Bytes bytes = NrbfWriter::WriteString(long16384);
    // The prefix starts at 22: 17 header bytes, one kind byte and four id bytes. The only set bit
    // of 16384 is bit 14, so the two lower groups are empty and carry just the continue bit.
    EXPECT_EQ(Bytes(bytes.begin() + 22, bytes.begin() + 25), Hex("80 80 01"));
    const auto read = NrbfReader().Read(bytes);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(std::get<std::string>(read.value()), long16384);
}

// Three ways to miss kCard: one value short, text in avatarID, and null in avatarID. The reader
// does give Null for string members, but an Int32 has no way to be absent.
TEST(NrbfWriter, ObjectValuesMustFitTheClass) {
    const std::vector<MemberValue> tooFew{std::string("Ann"), std::string("b-7"), 3};
    const std::vector<MemberValue> wrongKind{std::string("Ann"), std::string("b-7"), std::string("3"), 250};
    const std::vector<MemberValue> nullInt{std::string("Ann"), std::string("b-7"), Null{}, 250};
    for (const auto* values : {&tooFew, &wrongKind, &nullInt}) {
        const auto written = NrbfWriter::WriteObject(kCard, *values);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().code, static_cast<int>(ErrorCode::MemberMismatch));
    }
}

// In the reference case, record 06 defines id 3 as the empty string and record 09 points back at
// 3, so both string members come out equal.
TEST(NrbfReader, ReadsEachHandMadeStream) {
    // One const reader serves the whole table, so ids met in one stream must not carry over into
    // the next, where 1 and 3 are used again.
    const NrbfReader reader({kCard});
    const struct {
        const char* name;
        Bytes bytes;
        RootValue expected;
    } cases[] = {
        {"int", kInt42, RootValue(std::int32_t{42})},
        {"int min", kIntMin, RootValue(std::int32_t{INT32_MIN})},
        {"true", kTrue, RootValue(true)},
        {"false", kFalse, RootValue(false)},
        {"string", kAnn, RootValue(std::string("Ann"))},
        {"empty string", kEmpty, RootValue(std::string())},
        {"utf-8 string", kZoe, RootValue(std::string("Zo\xc3\xab"))},
        {"card", kCardAnn,
         RootValue(
             ClassValue{kLibrary, "PlayerProfileCC", {std::string("Ann"), std::string("b-7"), 3, 250}})},
        // The formatter writes a string it has already written as a reference to the first record.
        {"card with a reference",
         Cat({kHeader, CardClassRecord(), Hex("06 03000000 00 09 03000000 00000000 00000000 0b")}),
         RootValue(ClassValue{kLibrary, "PlayerProfileCC", {std::string(), std::string(), 0, 0}})},
        {"card with nulls", Cat({kHeader, CardClassRecord(), Hex("0a 0a ffffffff 01000000 0b")}),
         RootValue(ClassValue{kLibrary, "PlayerProfileCC", {Null{}, Null{}, -1, 1}})},
        // Other ids and header id than ours are fine as long as they are consistent.
        {"other ids",
         Cat({Hex("00 07000000 00000000 01000000 00000000 06 07000000 01"), Ascii("A"), Hex("0b")}),
         RootValue(std::string("A"))},
    };
    for (const auto& c : cases) {
        const auto read = reader.Read(c.bytes);
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().message;
        EXPECT_EQ(read.value(), c.expected) << c.name;
    }
}

// Overwrites bytes in place and never changes the length, so the offset plus the size of the patch
// must stay within the stream. The stream comes in by value, which leaves the shared constants
// untouched.
Bytes Replace(Bytes bytes, std::size_t at, const Bytes& with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// Many cases change one field of a stream the reader accepts, which ties the expected code to that
// field. For example, offset 22 of kAnn is the string length, and 7f there claims 127 bytes where
// four remain.
TEST(NrbfReader, RefusesEverythingElse) {
    const NrbfReader reader({kCard});
    // Offset where the member values start: 17 + 142 = 159. Counting back from it reaches the tail
    // of the class record: -4 is the library id, -6 the first Int32 type byte, -10 the first
    // string type byte.
    const std::size_t cardValues = kHeader.size() + CardClassRecord().size();
    const struct {
        const char* name;
        Bytes bytes;
        ErrorCode code;
    } cases[] = {
        {"empty", {}, ErrorCode::BadHeader},
        {"no header", Hex("06 01000000 01 41 0b"), ErrorCode::BadHeader},
        {"version 2.0", Replace(kAnn, 9, Hex("02")), ErrorCode::BadHeader},
        {"root id 0", Replace(kAnn, 1, Hex("00")), ErrorCode::BadHeader},
        {"header only", kHeader, ErrorCode::Truncated},
        {"no end record", Bytes(kAnn.begin(), kAnn.end() - 1), ErrorCode::Truncated},
        {"string longer than the stream", Replace(kAnn, 22, Hex("7f")), ErrorCode::Truncated},
        {"length prefix of six groups", Cat({kHeader, Hex("06 01000000 ff ff ff ff ff 01")}),
         ErrorCode::BadValue},
        {"length prefix above Int32", Cat({kHeader, Hex("06 01000000 ff ff ff ff 0f")}), ErrorCode::BadValue},
        {"trailing bytes", Cat({kAnn, Hex("00")}), ErrorCode::TrailingBytes},
        {"two roots", Cat({Bytes(kAnn.begin(), kAnn.end() - 1), Hex("06 02000000 00 0b")}),
         ErrorCode::UnexpectedRecord},
        {"root id mismatch", Replace(kAnn, 18, Hex("02")), ErrorCode::BadReference},
        {"boolean 2", Replace(kTrue, kTrue.size() - 2, Hex("02")), ErrorCode::BadValue},
        {"array record", Cat({kHeader, Hex("11 01000000 00000000 0b")}), ErrorCode::UnexpectedRecord},
        {"method call", Cat({kHeader, Hex("15 00 00 00 00 0b")}), ErrorCode::UnexpectedRecord},
        {"null root", Cat({kHeader, Hex("0a 0b")}), ErrorCode::UnexpectedRecord},
        {"unknown record kind", Cat({kHeader, Hex("7f 0b")}), ErrorCode::UnexpectedRecord},
        {"other system class",
         Cat({kHeader, Hex("04 01000000 0b"), Ascii("System.Type"), Hex("01000000 07"), Ascii("m_value"),
              Hex("00 08 2a000000 0b")}),
         ErrorCode::UnknownClass},
        {"Int32 member typed Int64", Replace(kInt42, 48, Hex("09")), ErrorCode::MemberMismatch},
        {"Int32 with a renamed member", Replace(kInt42, 44, Hex("6e")), ErrorCode::MemberMismatch},
        {"unknown class", Replace(kCardAnn, 89, Hex("51")), ErrorCode::UnknownClass},  // "QlayerProfileCC"
        {"other library", Replace(kCardAnn, 23, Hex("44")), ErrorCode::UnknownClass},
        {"renamed member", Replace(kCardAnn, 109, Hex("51")), ErrorCode::MemberMismatch},
        {"member typed object", Replace(kCardAnn, cardValues - 10, Hex("02")), ErrorCode::MemberMismatch},
        {"int member typed bool", Replace(kCardAnn, cardValues - 6, Hex("01")), ErrorCode::MemberMismatch},
        {"huge member count", Replace(kCardAnn, 104, Hex("ffffff7f")), ErrorCode::Truncated},
        {"negative member count", Replace(kCardAnn, 104, Hex("ffffffff")), ErrorCode::Truncated},
        {"class naming another library", Replace(kCardAnn, cardValues - 4, Hex("05")),
         ErrorCode::BadReference},
        {"reference to nothing",
         Cat({kHeader, CardClassRecord(), Hex("09 03000000 0a 00000000 00000000 0b")}),
         ErrorCode::BadReference},
        {"reference to the class itself",
         Cat({kHeader, CardClassRecord(), Hex("09 01000000 0a 00000000 00000000 0b")}),
         ErrorCode::BadReference},
        {"string id reused", Cat({kHeader, CardClassRecord(), Hex("06 01000000 00 0a 00000000 00000000 0b")}),
         ErrorCode::BadReference},
        {"int where a string member belongs",
         Cat({kHeader, CardClassRecord(), Hex("08 08 01000000 0a 00000000 00000000 0b")}),
         ErrorCode::UnexpectedRecord},
        {"card cut inside a value", Bytes(kCardAnn.begin(), kCardAnn.end() - 3), ErrorCode::Truncated},
        {"library without a class",
         Cat({kHeader, Hex("0c 02000000 01 41"), Bytes(kAnn.begin() + 17, kAnn.end())}),
         ErrorCode::UnexpectedRecord},
    };
    for (const auto& c : cases) {
        const auto read = reader.Read(c.bytes);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error().code, static_cast<int>(c.code)) << c.name << ": " << read.error().message;
        EXPECT_FALSE(read.error().message.empty()) << c.name;
    }
}

TEST(NrbfReader, AcceptsOnlyTheClassesItIsGiven) {
    // ReadsEachHandMadeStream accepts these same bytes when kCard is registered, so the refusal
    // comes from the empty class list alone.
    const auto read = NrbfReader().Read(kCardAnn);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, static_cast<int>(ErrorCode::UnknownClass));
    EXPECT_NE(read.error().message.find("PlayerProfileCC"), std::string::npos);
}

TEST(NrbfReader, EveryPrefixOfAValidStreamIsRefused) {
    const NrbfReader reader({kCard});
    for (const Bytes* stream : {&kInt42, &kTrue, &kAnn, &kCardAnn}) {
        // The bound is strict, so lengths run from 0 to one byte short of the whole; for kAnn that
        // is 0 to 26. Even a stream that lacks only its end record is refused.
        for (std::size_t length = 0; length < stream->size(); ++length) {
            const auto read = reader.Read(std::span(stream->data(), length));
            EXPECT_FALSE(read.ok()) << "prefix of " << length << " bytes";
        }
    }
}

TEST(NrbfReader, RepairsIllFormedStrings) {
    // The byte ff cannot occur in UTF-8. The prefix counts the three raw bytes, while the result
    // has five, since ff is replaced by the three bytes of U+FFFD.
    const Bytes stream = Cat({kHeader, Hex("06 01000000 03 41 ff 42 0b")});
    const auto read = NrbfReader().Read(stream);
    ASSERT_TRUE(read.ok()) << read.error().message;
    // The literal is split in two because a hex escape takes in every hex digit after it, so a B
    // right behind \xbd would become part of the escape.
    EXPECT_EQ(std::get<std::string>(read.value()),
              "A\xef\xbf\xbd"
              "B");
}

}  // namespace
}  // namespace varn::nrbf
