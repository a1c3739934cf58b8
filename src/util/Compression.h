// Compression: the encoding of room member property values. A value is written as an MS-NRBF
// binary object stream (sdk/nrbf) and that stream is gzip-compressed (RFC 1952) at level 9; every
// peer of a room reads and writes the same bytes.
//
// Limits: four kinds of value only: int, bool, string and PlayerProfileCC. Unzip refuses anything
// else (other record kinds, other classes, other member lists), refuses trailing bytes after the
// gzip member or the stream, and stops inflating once the output passes
// CompressionOptions::maxUnzippedBytes, so a small hostile input cannot make it allocate much.
// Strings are UTF-8; ill-formed sequences come back as U+FFFD. A null string member of a
// profile card reads as an empty string. Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Result.h"
#include "sdk/nrbf/NrbfTypes.h"
#include "src/player/PlayerProfileCC.h"

namespace varn {

// Error codes of Compression's results, beside the stream reader's (varn::nrbf::ErrorCode).
enum class CompressionError : int {
    BadGzip = 100,    // not a complete, intact gzip stream
    TooLarge = 101,   // inflates past maxUnzippedBytes
    WrongType = 102,  // a valid value of another kind than the one asked for
};

struct CompressionOptions {
    static constexpr std::string_view kDefaultProfileLibraryName =
        "VarnGame, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
    static constexpr std::size_t kDefaultMaxUnzippedBytes = 64 * 1024;

    // Library (assembly) name under which the profile card's class is written and accepted;
    // every peer of a room must use the same.
    std::string profileLibraryName{kDefaultProfileLibraryName};
    std::size_t maxUnzippedBytes = kDefaultMaxUnzippedBytes;
};

using AnyValue = std::variant<int, bool, std::string, PlayerProfileCC>;

class Compression {
  public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::string_view kProfileClassName = "PlayerProfileCC";
    static constexpr int kGzipLevel = 9;
    static constexpr std::size_t kBufferSize = 4096;

    static Bytes Zip(int value);
    static Bytes Zip(bool value);
    // A value whose stream is over maxUnzippedBytes (the default limit for a plain string) is
    // refused with TooLarge, since no peer's Unzip would read it back.
    static Result<Bytes> Zip(const std::string& value);
    // Without these a string literal would convert to bool.
    static Result<Bytes> Zip(std::string_view value) { return Zip(std::string(value)); }
    static Result<Bytes> Zip(const char* value) { return Zip(std::string(value)); }
    static Result<Bytes> Zip(const PlayerProfileCC& value, const CompressionOptions& options = {});
    static Result<Bytes> Zip(const AnyValue& value, const CompressionOptions& options = {});

    // The value back, when the bytes hold a value of kind T (int, bool, std::string or
    // PlayerProfileCC); a value of another kind is a WrongType error.
    template <typename T>
    static Result<T> Unzip(std::span<const std::uint8_t> bytes, const CompressionOptions& options = {});
    static Result<AnyValue> UnzipAny(std::span<const std::uint8_t> bytes,
                                     const CompressionOptions& options = {});

    // The two layers on their own: the uncompressed stream, and gzip.
    static Bytes Serialize(const AnyValue& value, const CompressionOptions& options = {});
    static Result<AnyValue> Deserialize(std::span<const std::uint8_t> stream,
                                        const CompressionOptions& options = {});
    static Bytes Gzip(std::span<const std::uint8_t> bytes);
    static Result<Bytes> GzipWithin(const Bytes& stream, std::size_t maxBytes);
    static Result<Bytes> Gunzip(std::span<const std::uint8_t> bytes, std::size_t maxBytes);

    // "int", "bool", "string" or "profile": how errors and tools name the kinds.
    static std::string_view KindName(const AnyValue& value);
};

}  // namespace varn
