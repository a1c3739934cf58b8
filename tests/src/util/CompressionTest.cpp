// Member property values: round trips of the four kinds, the exact stream inside the gzip
// wrapper, the hand-made streams a peer may send, and the refusals.
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "src/util/Compression.h"
#include "tests/support/HexBytes.h"

namespace varn {
namespace {

using varn::testing::Ascii;
using varn::testing::Bytes;
using varn::testing::Cat;
using varn::testing::Hex;

// Inflates with zlib directly, independent of the code under test.
Bytes PlainGunzip(const Bytes& gz) {
    // 31 is 15 for the largest window plus 16 for the gzip wrapper alone, so a stream in the zlib
    // wrapper fails here.
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 31), Z_OK);
    // One call with Z_FINISH must find room for the whole result, so this helper serves streams of
    // up to 1 MiB.
    Bytes out(1 << 20);
    z.next_in = const_cast<Bytef*>(gz.data());
    z.avail_in = static_cast<uInt>(gz.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // zlib reports the end only after the checksum and length in the trailer have matched, so this
    // also verifies the wrapper.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Deflates with zlib directly in the gzip wrapper, at any level.
Bytes PlainGzip(const Bytes& data, int level = 9) {
    // Lets a test pack streams that Compression::Zip would not write itself: another level, a
    // broken stream or plain garbage in a sound wrapper.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst case for these settings, so a single deflate call can finish
    // even with data that does not shrink.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// These 17 bytes open the streams of all four kinds. Numbers in the stream are little-endian, so
// 01000000 is 1.
const Bytes kHeader = Hex("00 01000000 ffffffff 01000000 00000000");
const std::string kLibrary(CompressionOptions::kDefaultProfileLibraryName);

// Wraps the four member values in the record of a profile: the library first, then the class with
// its member names, each name led by its length, such as 0f for the 15 letters of PlayerProfileCC.
// The values must come in the order of the names: name, backend id, avatar, coins. The library's
// length is written as a single byte, which the format allows up to 127.
Bytes CardStream(const Bytes& values, const std::string& library = kLibrary) {
    return Cat({kHeader, Hex("0c 02000000"), Bytes{static_cast<std::uint8_t>(library.size())}, Ascii(library),
                Hex("05 01000000 0f"), Ascii("PlayerProfileCC"), Hex("04000000 0a"), Ascii("playerName"),
                Hex("09"), Ascii("backendID"), Hex("08"), Ascii("avatarID"), Hex("0a"), Ascii("totalCoins"),
                Hex("01 01 00 00 08 08 02000000"), values, Hex("0b")});
}

TEST(CompressionZip, EachKindRoundTrips) {
    const std::string longName(3000, 'n');
    // Chosen for the edges: both ends of int, empty strings, letters of two to four bytes, and
    // lengths above 127, which need more than one length byte. The text with a zero inside is
    // given its length of 17, because it would otherwise end at that zero.
    const std::vector<AnyValue> values{
        AnyValue(42),
        AnyValue(0),
        AnyValue(-7),
        AnyValue(INT_MIN),
        AnyValue(INT_MAX),
        AnyValue(true),
        AnyValue(false),
        AnyValue(std::string()),
        AnyValue(std::string("Ann")),
        AnyValue(std::string("Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x83\x8f")),
        AnyValue(std::string("line\nbreak\0inside", 17)),
        AnyValue(PlayerProfileCC("Ann", "4F2A9C", 3, 250)),
        AnyValue(PlayerProfileCC("", "", 0, 0)),
        AnyValue(PlayerProfileCC(longName, std::string(500, 'b'), INT_MAX, INT_MIN)),
    };
    for (const AnyValue& value : values) {
        const Bytes zipped = Compression::Zip(value).value();
        const auto back = Compression::UnzipAny(zipped);
        // Stops before value() is taken from a failed result.
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(back.value(), value) << Compression::KindName(value);
    }
}

TEST(CompressionZip, TypedZipAndUnzipAgree) {
    // An int or a bool is zipped straight to bytes, while a string or a profile gives a Result
    // that can fail, hence the extra value() on those.
    EXPECT_EQ(Compression::Unzip<int>(Compression::Zip(42)).value(), 42);
    EXPECT_EQ(Compression::Unzip<bool>(Compression::Zip(true)).value(), true);
    EXPECT_EQ(Compression::Unzip<std::string>(Compression::Zip(std::string("Ann")).value()).value(), "Ann");
    const PlayerProfileCC card("Ann", "4F2A9C", 3, 250);
    EXPECT_EQ(Compression::Unzip<PlayerProfileCC>(Compression::Zip(card).value()).value(), card);
    // A literal must be written as a string, not converted to a bool.
    EXPECT_EQ(Compression::Unzip<std::string>(Compression::Zip("Ann").value()).value(), "Ann");
}

TEST(CompressionZip, WritesTheStreamInAGzipWrapper) {
    // The expected streams are written out by hand. A text follows its length, as in 0c for
    // System.Int32, and an int takes four bytes with the lowest first: 42 is 2a000000, -2 is
    // feffffff and 250 is fa000000. In the profile the object has id 1 and the library id 2, so
    // its two strings carry 3 and 4.
    const struct {
        const char* name;
        Bytes zipped;
        Bytes stream;
    } cases[] = {
        {"int", Compression::Zip(42),
         Cat({kHeader, Hex("04 01000000 0c"), Ascii("System.Int32"), Hex("01000000 07"), Ascii("m_value"),
              Hex("00 08 2a000000 0b")})},
        {"negative int", Compression::Zip(-2),
         Cat({kHeader, Hex("04 01000000 0c"), Ascii("System.Int32"), Hex("01000000 07"), Ascii("m_value"),
              Hex("00 08 feffffff 0b")})},
        {"bool", Compression::Zip(true),
         Cat({kHeader, Hex("04 01000000 0e"), Ascii("System.Boolean"), Hex("01000000 07"), Ascii("m_value"),
              Hex("00 01 01 0b")})},
        {"string", Compression::Zip(std::string("Ann")).value(),
         Cat({kHeader, Hex("06 01000000 03"), Ascii("Ann"), Hex("0b")})},
        {"profile", Compression::Zip(PlayerProfileCC("Ann", "b-7", 3, 250)).value(),
         CardStream(Cat({Hex("06 03000000 03"), Ascii("Ann"), Hex("06 04000000 03"), Ascii("b-7"),
                         Hex("03000000 fa000000")}))},
    };
    for (const auto& c : cases) {
        // 18 is the 10-byte gzip header plus the 8-byte trailer. Anything shorter could not be
        // indexed below.
        ASSERT_GE(c.zipped.size(), 18u) << c.name;
        // RFC 1952 member header: magic, deflate, and the maximum-compression flag of level 9.
        EXPECT_EQ(c.zipped[0], 0x1f) << c.name;
        EXPECT_EQ(c.zipped[1], 0x8b) << c.name;
        EXPECT_EQ(c.zipped[2], 0x08) << c.name;
        EXPECT_EQ(c.zipped[8], 0x02) << c.name;
        // Inflated by zlib alone, so a mistake that Zip and Unzip share could not cancel itself
        // out.
        EXPECT_EQ(PlainGunzip(c.zipped), c.stream) << c.name;
        // Reading the value and serializing it again must give the same bytes, which ties the
        // reader to the exact format as well.
        EXPECT_EQ(Compression::Serialize(Compression::UnzipAny(c.zipped).value()), c.stream) << c.name;
    }
}

TEST(CompressionZip, LargeValuesCrossTheBufferBoundaries) {
    // Several 4096-byte pieces in and out; random-looking text so deflate cannot shrink it much.
    std::string text;
    // A fixed start gives the same text on every run, and the unsigned state wraps around without
    // undefined behaviour.
    std::uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245 + 12345;
        // Uses the upper 16 bits, because the low bits of such a generator repeat after a short
        // period.
        text += static_cast<char>('a' + (state >> 16) % 26);
    }
    const Bytes zipped = Compression::Zip(text).value();
    // Makes sure that the test does what its name says: above three buffers the compressed side
    // needs at least four pieces, and the 20000 letters need five.
    EXPECT_GT(zipped.size(), 3 * Compression::kBufferSize);
    EXPECT_EQ(Compression::Unzip<std::string>(zipped).value(), text);
}

TEST(CompressionZip, RefusesWhatNoReaderWouldAccept) {
    // The string stream carries a few bytes of framing beside the text.
    const std::size_t limit = CompressionOptions::kDefaultMaxUnzippedBytes;
    // 64 bytes leave ample room: the framing is 17 bytes of header, 5 for record and id, at most 5
    // for the length and 1 for the end, so 28 at most.
    auto fits = Compression::Zip(std::string(limit - 64, 'a'));
    ASSERT_TRUE(fits) << fits.error().message;
    // Zip and Unzip must agree on the limit, so that what one writes the other can read.
    EXPECT_TRUE(Compression::Unzip<std::string>(fits.value()));
    // The limit applies to the size before compression. A small result does not help, because a
    // reader would have to inflate it again.
    auto over = Compression::Zip(std::string(limit + 1, 'a'));  // deflates to a few hundred bytes
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, static_cast<int>(CompressionError::TooLarge));
    CompressionOptions small;
    // Low enough for a name of 200 letters to break it, both in a profile and as a plain string.
    small.maxUnzippedBytes = 100;
    EXPECT_FALSE(Compression::Zip(PlayerProfileCC(std::string(200, 'n'), "b", 1, 2), small));
    EXPECT_FALSE(Compression::Zip(AnyValue(std::string(200, 'n')), small));
    // An int takes 54 bytes as a stream, so it still fits under the limit of 100.
    EXPECT_TRUE(Compression::Zip(AnyValue(7), small));
}

TEST(CompressionUnzip, ReadsWhatAPeerMayWrite) {
    // Zip writes both strings in full, but a peer may refer back to an earlier one: 09 03000000
    // points to the string with id 3, so the second field is "Ann" too. A null string, 0a, has no
    // counterpart in the profile and becomes an empty one. The last int, ffffffff, is -1.
    const struct {
        const char* name;
        Bytes stream;
        PlayerProfileCC expected;
    } cases[] = {
        {"both strings inline",
         Cat({Hex("06 03000000 03"), Ascii("Ann"), Hex("06 04000000 01"), Ascii("7"),
              Hex("01000000 02000000")}),
         PlayerProfileCC("Ann", "7", 1, 2)},
        {"the same string referenced",
         Cat({Hex("06 03000000 03"), Ascii("Ann"), Hex("09 03000000"), Hex("01000000 02000000")}),
         PlayerProfileCC("Ann", "Ann", 1, 2)},
        {"null strings read as empty", Hex("0a 0a 05000000 ffffffff"), PlayerProfileCC("", "", 5, -1)},
    };
    for (const auto& c : cases) {
        // Packed at level 6, while Zip uses 9, so the reader must not depend on the flag that
        // level 9 leaves in the header.
        const auto read = Compression::Unzip<PlayerProfileCC>(PlainGzip(CardStream(c.stream), 6));
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().message;
        EXPECT_EQ(read.value(), c.expected) << c.name;
    }
}

TEST(CompressionUnzip, ProfileLibraryNameIsASetting) {
    // Sets the library name only; the size limit keeps its default.
    const CompressionOptions other{"OtherGame, Version=2.0.0.0, Culture=neutral, PublicKeyToken=null"};
    const PlayerProfileCC card("Ann", "7", 1, 2);
    const Bytes zipped = Compression::Zip(card, other).value();
    EXPECT_EQ(Compression::Unzip<PlayerProfileCC>(zipped, other).value(), card);
    // Read with the default settings, the same bytes belong to a foreign library. The message must
    // name the library that was found, so that a wrong setting can be recognised.
    const auto refused = Compression::Unzip<PlayerProfileCC>(zipped);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("OtherGame"), std::string::npos);
}

TEST(CompressionUnzip, RefusesBadInputWithAClearError) {
    const Bytes good = Compression::Zip(std::string("Ann")).value();
    const Bytes goodCard = Compression::Zip(PlayerProfileCC("Ann", "7", 1, 2)).value();
    Bytes flipped = good;
    // The middle byte lies in the deflated data, between the 10-byte header and the 8-byte
    // trailer.
    flipped[good.size() / 2] ^= 0x55;
    Bytes badCrc = good;
    // The trailer holds four bytes of checksum and then four of length, so the sixth byte from the
    // end belongs to the checksum while the data itself stays intact.
    badCrc[good.size() - 6] ^= 0x01;
    const Bytes zlibWrapped = [] {
        const Bytes stream = Compression::Serialize(AnyValue(42));
        Bytes out(256);
        // compress2 takes the room available through this variable and leaves the size written in
        // it, hence the resize afterwards.
        uLongf length = static_cast<uLongf>(out.size());
        compress2(out.data(), &length, stream.data(), static_cast<uLong>(stream.size()), 9);
        out.resize(length);
        return out;
    }();
    // The cases follow the order of reading. Faults in the wrapper give BadGzip, and that includes
    // anything after the first member. With a sound wrapper the code comes from the stream reader
    // instead: the cut stream, for example, announces five letters and holds one.
    const struct {
        const char* name;
        Bytes bytes;
        int code;
    } cases[] = {
        {"empty", {}, static_cast<int>(CompressionError::BadGzip)},
        {"garbage", Ascii("not a gzip stream at all"), static_cast<int>(CompressionError::BadGzip)},
        {"gzip header only", Bytes(good.begin(), good.begin() + 10),
         static_cast<int>(CompressionError::BadGzip)},
        {"cut before the trailer", Bytes(good.begin(), good.end() - 8),
         static_cast<int>(CompressionError::BadGzip)},
        {"cut inside the trailer", Bytes(good.begin(), good.end() - 1),
         static_cast<int>(CompressionError::BadGzip)},
        {"damaged data", flipped, static_cast<int>(CompressionError::BadGzip)},
        {"damaged checksum", badCrc, static_cast<int>(CompressionError::BadGzip)},
        {"zlib wrapper instead of gzip", zlibWrapped, static_cast<int>(CompressionError::BadGzip)},
        {"bytes after the gzip stream", Cat({good, Hex("00")}), static_cast<int>(CompressionError::BadGzip)},
        {"two gzip members", Cat({good, good}), static_cast<int>(CompressionError::BadGzip)},
        {"gzip of garbage", PlainGzip(Ascii("hello")), static_cast<int>(nrbf::ErrorCode::BadHeader)},
        {"gzip of a cut stream", PlainGzip(Cat({kHeader, Hex("06 01000000 05 41")})),
         static_cast<int>(nrbf::ErrorCode::Truncated)},
        {"gzip of a stream with trailing bytes",
         PlainGzip(Cat({Compression::Serialize(AnyValue(42)), Hex("0b")})),
         static_cast<int>(nrbf::ErrorCode::TrailingBytes)},
        {"gzip of another class",
         PlainGzip(CardStream(Hex("0a 0a 00000000 00000000"), "Other, Version=1.0.0.0")),
         static_cast<int>(nrbf::ErrorCode::UnknownClass)},
    };
    for (const auto& c : cases) {
        const auto read = Compression::UnzipAny(c.bytes);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error().code, c.code) << c.name << ": " << read.error().message;
        EXPECT_FALSE(read.error().message.empty()) << c.name;
    }
    // Every cut of a valid value is refused, never read as something else.
    for (const Bytes* value : {&good, &goodCard}) {
        // Begins with no bytes at all and stops one short of the full value, which is the only
        // length that may be read.
        for (std::size_t length = 0; length < value->size(); ++length) {
            EXPECT_FALSE(Compression::UnzipAny(std::span(value->data(), length)).ok()) << length;
        }
    }
}

TEST(CompressionUnzip, WrongKindAskedIsAnError) {
    // A kind is never converted on the way out: true does not become 1, and the text "42" is not
    // parsed. The message names the kind asked for and the kind found.
    const struct {
        const char* name;
        Result<int> asInt;
        const char* expected;
    } ints[] = {
        {"bool as int", Compression::Unzip<int>(Compression::Zip(true)),
         "expected int but the value is bool"},
        {"string as int", Compression::Unzip<int>(Compression::Zip("42").value()),
         "expected int but the value is string"},
    };
    for (const auto& c : ints) {
        ASSERT_FALSE(c.asInt.ok()) << c.name;
        EXPECT_EQ(c.asInt.error().code, static_cast<int>(CompressionError::WrongType)) << c.name;
        EXPECT_EQ(c.asInt.error().message, c.expected) << c.name;
    }
    // The other direction is just as strict: 1 is not taken for true.
    EXPECT_FALSE(Compression::Unzip<bool>(Compression::Zip(1)).ok());
    EXPECT_FALSE(Compression::Unzip<std::string>(Compression::Zip(PlayerProfileCC()).value()).ok());
    EXPECT_FALSE(Compression::Unzip<PlayerProfileCC>(Compression::Zip("Ann").value()).ok());
}

TEST(CompressionUnzip, RefusesAGzipBombWithoutInflatingIt) {
    // 16 MiB of zeros compress to about 16 KiB. The trailer is damaged on purpose: reading to
    // the end would report the bad checksum, so a too-large error shows that it stopped early.
    Bytes bomb = PlainGzip(Bytes(16u << 20, 0));
    // The fifth byte from the end is the last byte of the checksum; the length stored after it
    // stays correct.
    bomb[bomb.size() - 5] ^= 0xff;
    const auto read = Compression::UnzipAny(bomb);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, static_cast<int>(CompressionError::TooLarge)) << read.error().message;

    // The bound is exact: a value that inflates to the limit is read, one byte more is refused.
    const Bytes stream = Compression::Serialize(AnyValue(std::string(1000, 'x')));
    const CompressionOptions exact{std::string(CompressionOptions::kDefaultProfileLibraryName),
                                   stream.size()};
    EXPECT_TRUE(Compression::UnzipAny(PlainGzip(stream), exact).ok());
    const CompressionOptions tight{std::string(CompressionOptions::kDefaultProfileLibraryName),
                                   stream.size() - 1};
    // The limit counts the whole stream with its framing, not just the text: 1024 would have been
    // plenty for the 1000 letters alone.
    EXPECT_EQ(Compression::UnzipAny(PlainGzip(stream), tight).error().code,
              static_cast<int>(CompressionError::TooLarge));
}

}  // namespace
}  // namespace varn
