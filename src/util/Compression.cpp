/*
 * Packs an int, a bool, a string or a profile card into a gzipped NRBF stream and unpacks it
 * again. On the way out, Serialize writes the stream and Gzip compresses it; on the way in, Gunzip
 * inflates, Deserialize parses, and Unzip checks that the value has the kind the caller asked for.
 * ProfileSpec describes the card to both the writer and the reader, so the two directions share
 * one layout. The string, card and AnyValue paths check the uncompressed size before compressing,
 * and Gunzip applies its limit while inflating. Calls share no state: each has its own zlib
 * stream.
 */
#include "src/util/Compression.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>
#include <new>
#include <type_traits>

#include "sdk/nrbf/NrbfReader.h"
#include "sdk/nrbf/NrbfWriter.h"

namespace varn {

namespace {

constexpr int kGzipWindowBits = 15 + 16;  // 32 KiB window, gzip wrapper only
// zlib's default. A change may alter the compressed bytes but not what they inflate to.
constexpr int kMemLevel = 8;

// The member order is a contract: Serialize supplies the values in this order and FromStream reads
// them back by index, 0 for playerName up to 3 for totalCoins. Adding or moving a member means
// changing all three together.
nrbf::ClassSpec ProfileSpec(const CompressionOptions& options) {
    return nrbf::ClassSpec{options.profileLibraryName,
                           std::string(Compression::kProfileClassName),
                           {{"playerName", nrbf::MemberKind::String},
                            {"backendID", nrbf::MemberKind::String},
                            {"avatarID", nrbf::MemberKind::Int32},
                            {"totalCoins", nrbf::MemberKind::Int32}}};
}

std::string TextOf(const nrbf::MemberValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return {};  // a null string member: the card's strings are never null on our side
}

// Maps the reader's variant to AnyValue by position, so the cases depend on the order of
// alternatives in both types. Naming the index explicitly keeps overload resolution from choosing
// an alternative by conversion.
AnyValue FromStream(const nrbf::RootValue& root) {
    switch (root.index()) {
        case 0:
            return AnyValue(std::in_place_index<0>, static_cast<int>(std::get<0>(root)));
        case 1:
            return AnyValue(std::in_place_index<1>, std::get<1>(root));
        case 2:
            return AnyValue(std::in_place_index<2>, std::get<2>(root));
        default:
            break;
    }
    // The reader only lets the profile card's class through, with its members checked.
    const auto& object = std::get<nrbf::ClassValue>(root);
    return AnyValue(std::in_place_index<3>, TextOf(object.values[0]), TextOf(object.values[1]),
                    std::get<std::int32_t>(object.values[2]), std::get<std::int32_t>(object.values[3]));
}

// These words must match those of KindName, since Unzip puts one from each in the same message.
template <typename T>
constexpr std::string_view KindOf() {
    if constexpr (std::is_same_v<T, int>) return "int";
    if constexpr (std::is_same_v<T, bool>) return "bool";
    if constexpr (std::is_same_v<T, std::string>) return "string";
    if constexpr (std::is_same_v<T, PlayerProfileCC>) return "profile";
}

Result<Compression::Bytes> GzipFail(std::string message) {
    return Result<Compression::Bytes>::Fail(static_cast<int>(CompressionError::BadGzip), std::move(message));
}

}  // namespace

// The int and bool overloads return plain bytes with no size check; those that can carry text
// return a Result, because their size depends on the value.
Compression::Bytes Compression::Zip(int value) {
    return Gzip(nrbf::NrbfWriter::WriteInt32(value));
}

Compression::Bytes Compression::Zip(bool value) {
    return Gzip(nrbf::NrbfWriter::WriteBoolean(value));
}

// Takes no options, so the default limit applies. A reader set to a lower maxUnzippedBytes can
// still refuse the result.
Result<Compression::Bytes> Compression::Zip(const std::string& value) {
    return GzipWithin(nrbf::NrbfWriter::WriteString(value), CompressionOptions::kDefaultMaxUnzippedBytes);
}

Result<Compression::Bytes> Compression::Zip(const PlayerProfileCC& value, const CompressionOptions& options) {
    return GzipWithin(Serialize(AnyValue(value), options), options.maxUnzippedBytes);
}

Result<Compression::Bytes> Compression::Zip(const AnyValue& value, const CompressionOptions& options) {
    return GzipWithin(Serialize(value, options), options.maxUnzippedBytes);
}

// Compares the size before compression, because Gunzip counts inflated bytes. With a limit of
// 1000, a stream of 1000 bytes passes both checks and one of 1001 fails both.
Result<Compression::Bytes> Compression::GzipWithin(const Bytes& stream, std::size_t maxBytes) {
    if (stream.size() > maxBytes) {
        return Result<Bytes>::Fail(static_cast<int>(CompressionError::TooLarge),
                                   "the value is " + std::to_string(stream.size()) + " bytes, over the " +
                                       std::to_string(maxBytes) + " that a reader accepts");
    }
    return Gzip(stream);
}

Compression::Bytes Compression::Serialize(const AnyValue& value, const CompressionOptions& options) {
    if (const auto* number = std::get_if<int>(&value)) return nrbf::NrbfWriter::WriteInt32(*number);
    if (const auto* flag = std::get_if<bool>(&value)) return nrbf::NrbfWriter::WriteBoolean(*flag);
    if (const auto* text = std::get_if<std::string>(&value)) return nrbf::NrbfWriter::WriteString(*text);
    const auto& card = std::get<PlayerProfileCC>(value);
    // The order follows ProfileSpec. Brace initialisation makes the compiler reject a card field
    // too wide for 32 bits instead of cutting it short.
    const std::array<nrbf::MemberValue, 4> members{
        nrbf::MemberValue(card.playerName), nrbf::MemberValue(card.backendID),
        nrbf::MemberValue(std::int32_t{card.avatarID}), nrbf::MemberValue(std::int32_t{card.totalCoins})};
    Result<Bytes> stream = nrbf::NrbfWriter::WriteObject(ProfileSpec(options), members);
    // The members above are built from the class description's own kinds, so this cannot fail.
    assert(stream.ok() && "profile card members do not match their class spec");
    return std::move(stream).value();
}

Result<AnyValue> Compression::Deserialize(std::span<const std::uint8_t> stream,
                                          const CompressionOptions& options) {
    // The card's class is the only one given to the reader. Its errors go back to the caller
    // unchanged.
    const nrbf::NrbfReader reader({ProfileSpec(options)});
    Result<nrbf::RootValue> root = reader.Read(stream);
    if (!root) return root.error();
    return Result<AnyValue>(FromStream(root.value()));
}

Compression::Bytes Compression::Gzip(std::span<const std::uint8_t> bytes) {
    z_stream z{};
    const int init = deflateInit2(&z, kGzipLevel, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
    // Only fails on bad parameters or when out of memory; neither can be handled here.
    assert(init == Z_OK && "deflateInit2 failed");
    // The assert disappears in builds with NDEBUG, so this check still stops the code from using a
    // stream that was not set up.
    if (init != Z_OK) throw std::bad_alloc();
    Bytes out;
    std::array<std::uint8_t, kBufferSize> buffer{};
    // Feed the input in buffer-sized pieces, as the peers' stream copy does.
    std::size_t fed = 0;
    int status = Z_OK;
    do {
        const std::size_t piece = std::min(kBufferSize, bytes.size() - fed);
        z.next_in = const_cast<Bytef*>(bytes.data() + fed);  // zlib's API is not const-correct
        z.avail_in = static_cast<uInt>(piece);
        fed += piece;
        // Z_FINISH goes with the last piece. An input of two and a half buffers takes three passes
        // and finishes on the third; one of exactly two finishes on the second. Empty input
        // finishes at once and still gives a complete gzip stream.
        const int flush = fed == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer may mean that zlib holds more, so it is drained before next_in
        // moves to the next piece. If nothing was left after all, the extra call writes nothing
        // and the loop ends.
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            status = deflate(&z, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (fed < bytes.size() || status != Z_STREAM_END);
    deflateEnd(&z);
    return out;
}

Result<Compression::Bytes> Compression::Gunzip(std::span<const std::uint8_t> bytes, std::size_t maxBytes) {
    if (bytes.empty()) return GzipFail("the value is empty, not a gzip stream");
    // avail_in is a uInt, so a larger size would be cut by the cast below and only part of the
    // input read.
    if (bytes.size() > std::numeric_limits<uInt>::max())
        return GzipFail("the value is too large to be a gzip stream");
    z_stream z{};
    if (inflateInit2(&z, kGzipWindowBits) != Z_OK) return GzipFail("the gzip decoder could not be started");
    z.next_in = const_cast<Bytef*>(bytes.data());  // zlib's API is not const-correct
    z.avail_in = static_cast<uInt>(bytes.size());
    Bytes out;
    std::array<std::uint8_t, kBufferSize> buffer{};
    int status = Z_OK;
    // The whole input is handed over once and only the output buffer is renewed. Z_STREAM_END
    // comes after zlib has checked the gzip trailer's checksum and length, so leaving this loop
    // normally means the data is intact.
    while (status != Z_STREAM_END) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR means no progress was possible. The output buffer is empty on each call, so
        // the cause is input that ran out before the end of the stream.
        if (status != Z_OK && status != Z_STREAM_END) {
            const std::string reason = status == Z_BUF_ERROR ? "the gzip stream ends early"
                                       : z.msg ? std::string("the gzip stream is damaged: ") + z.msg
                                               : "the gzip stream is damaged";
            inflateEnd(&z);
            return GzipFail(reason);
        }
        const std::size_t produced = buffer.size() - z.avail_out;
        // Checked before keeping the piece: a bomb costs at most one buffer beyond the limit.
        if (out.size() + produced > maxBytes) {
            inflateEnd(&z);
            return Result<Bytes>::Fail(
                static_cast<int>(CompressionError::TooLarge),
                "the value inflates to more than " + std::to_string(maxBytes) + " bytes");
        }
        out.insert(out.end(), buffer.data(), buffer.data() + produced);
    }
    // inflate stops at the end of the first gzip member, so avail_in counts what lies beyond it.
    // Padding or a second concatenated member is therefore refused, not ignored.
    const std::size_t trailing = z.avail_in;
    inflateEnd(&z);
    if (trailing > 0) return GzipFail(std::to_string(trailing) + " bytes follow the gzip stream");
    return out;
}

Result<AnyValue> Compression::UnzipAny(std::span<const std::uint8_t> bytes,
                                       const CompressionOptions& options) {
    // The limit is enforced here, so the parser never sees more than maxUnzippedBytes.
    Result<Bytes> stream = Gunzip(bytes, options.maxUnzippedBytes);
    if (!stream) return stream.error();
    return Deserialize(stream.value(), options);
}

// The kind must match exactly, with no conversion: asking for an int when the stream holds a bool
// gives "expected int but the value is bool". Errors from inflating or parsing are passed on as
// they are.
template <typename T>
Result<T> Compression::Unzip(std::span<const std::uint8_t> bytes, const CompressionOptions& options) {
    Result<AnyValue> any = UnzipAny(bytes, options);
    if (!any) return any.error();
    if (auto* value = std::get_if<T>(&any.value())) return std::move(*value);
    return Result<T>::Fail(
        static_cast<int>(CompressionError::WrongType),
        "expected " + std::string(KindOf<T>()) + " but the value is " + std::string(KindName(any.value())));
}

// The template's body is in this source file, so other files can link only against the kinds
// instantiated here. A new kind needs its own line, plus a branch in KindOf.
template Result<int> Compression::Unzip<int>(std::span<const std::uint8_t>, const CompressionOptions&);
template Result<bool> Compression::Unzip<bool>(std::span<const std::uint8_t>, const CompressionOptions&);
template Result<std::string> Compression::Unzip<std::string>(std::span<const std::uint8_t>,
                                                             const CompressionOptions&);
template Result<PlayerProfileCC> Compression::Unzip<PlayerProfileCC>(std::span<const std::uint8_t>,
                                                                     const CompressionOptions&);

// Goes by the variant's index, so the cases must follow the order of AnyValue's alternatives. An
// alternative added after the card would also be reported as "profile" until it gets a case.
std::string_view Compression::KindName(const AnyValue& value) {
    switch (value.index()) {
        case 0:
            return "int";
        case 1:
            return "bool";
        case 2:
            return "string";
        default:
            return "profile";
    }
}

}  // namespace varn
