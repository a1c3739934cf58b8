/*
 * Converts the room protocol's message variants to MessagePack arrays and back by walking each
 * message's `Fields` list with a visitor. Encoding goes through `EncodeMessage`, which writes the
 * opcode and lets `FieldPacker` and `PackField` write each field, recursing into composites and
 * lists. Decoding unpacks the bytes first, picks a decoder from a table indexed by opcode, and
 * lets `Reader` fill the message from the same list. `PackField` and `Reader::From` choose the
 * wire form by field type and must stay mirror images. The first fault stays in the reader and
 * becomes the error result.
 */
#include "sdk/wire/Codec.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <msgpack.hpp>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "sdk/wire/Unpack.h"

namespace varn::wire {
namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;
// Written by `PackValue` and checked by `ValueFrom`; peers see this number, so changing it breaks
// them.
constexpr std::int8_t kMemberRefExt = 1;

// `ValueFrom` is the inverse, so a new value type needs a case in both. Integers take the shortest
// MessagePack form that holds them, so 5 is a single byte and the width is not kept.
void PackValue(Packer& pk, const Value& v) {
    switch (v.type()) {
        case ValueType::Nil:
            pk.pack_nil();
            break;
        case ValueType::Bool:
            v.asBool() ? pk.pack_true() : pk.pack_false();
            break;
        case ValueType::Int:
            pk.pack_int32(v.asInt());
            break;
        case ValueType::Float: {
            // The packer writes a float without a fractional part as an integer, which would
            // turn a timer of 30.0 into the int 30 on the other side (and 3e9 into an integer
            // no peer accepts): always write the 32-bit float form, big-endian after 0xca.
            const float f = v.asFloat();
            std::uint32_t bits = 0;
            // Copies the bit pattern, since reading a float through an integer pointer is
            // undefined. 30.0 has the bits 0x41f00000 and goes out as ca 41 f0 00 00.
            std::memcpy(&bits, &f, sizeof bits);
            const char raw[5] = {static_cast<char>(0xca), static_cast<char>(bits >> 24),
                                 static_cast<char>(bits >> 16), static_cast<char>(bits >> 8),
                                 static_cast<char>(bits)};
            pk.pack_str_body(raw, sizeof raw);  // appends the bytes as they are
            break;
        }
        case ValueType::String:
            pk.pack_str(static_cast<std::uint32_t>(v.asString().size()));
            pk.pack_str_body(v.asString().data(), static_cast<std::uint32_t>(v.asString().size()));
            break;
        case ValueType::Binary:
            pk.pack_bin(static_cast<std::uint32_t>(v.asBytes().size()));
            pk.pack_bin_body(reinterpret_cast<const char*>(v.asBytes().data()),
                             static_cast<std::uint32_t>(v.asBytes().size()));
            break;
        case ValueType::Member: {
            // Made unsigned so that the shifts below are plain bit moves. Actor 258 becomes the
            // four bytes 00 00 01 02.
            auto a = static_cast<std::uint32_t>(v.asMember().actorNumber);
            const char be[4] = {static_cast<char>(a >> 24), static_cast<char>(a >> 16),
                                static_cast<char>(a >> 8), static_cast<char>(a)};
            pk.pack_ext(4, kMemberRefExt);
            pk.pack_ext_body(be, 4);
            break;
        }
    }
}

void PackStr(Packer& pk, const std::string& s) {
    pk.pack_str(static_cast<std::uint32_t>(s.size()));
    pk.pack_str_body(s.data(), static_cast<std::uint32_t>(s.size()));
}

void PackValueMap(Packer& pk, const ValueMap& map) {
    pk.pack_map(static_cast<std::uint32_t>(map.size()));
    for (const auto& [k, v] : map) {
        PackStr(pk, k);
        PackValue(pk, v);
    }
}

// Property values go out as raw binary and are not interpreted here; `PropsFrom` accepts no other
// form for them.
void PackProps(Packer& pk, const PropertyTable& props) {
    pk.pack_map(static_cast<std::uint32_t>(props.size()));
    for (const auto& [k, v] : props) {
        PackStr(pk, k);
        pk.pack_bin(static_cast<std::uint32_t>(v.size()));
        pk.pack_bin_body(reinterpret_cast<const char*>(v.data()), static_cast<std::uint32_t>(v.size()));
    }
}

// Counts the fields of a field list; the encoder writes the count before the fields.
struct FieldCounter {
    // A field with bounds counts once, like one without, because the bounds never reach the wire.
    std::uint32_t count = 0;
    void operator()(const auto&, const char*) { ++count; }
    void operator()(const auto&, const char*, int, int) { ++count; }
};
// Types with a field list of their own: every message and every composite field.
template <typename T>
concept Described = requires(const T& t, FieldCounter& counter) {
    // Only the call has to be well formed. Strings, maps and numbers have no `Fields` and so fall
    // to the other branches.
    T::Fields(t, counter);
};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
// A byte string is no list of small integers: as a field it would need a form of its own.
template <>
struct IsVector<Bytes> : std::false_type {};

// Depends on T so that the assertion is judged only when a branch is instantiated for a real type;
// a plain false could stop every build.
template <typename T>
[[maybe_unused]] inline constexpr bool kNoWireForm =
    false;  // read only by static_asserts of branches never instantiated

// Counts the top level only: `RoomData` gives 4, although its options hold 10 fields of their own,
// because a nested composite writes its own header.
template <Described T>
std::uint32_t FieldCount(const T& t) {
    FieldCounter counter;
    T::Fields(t, counter);
    return counter.count;
}

// Declared ahead because `FieldPacker` calls it while its composite branch creates a
// `FieldPacker`.
void PackField(Packer& pk, const auto& v);

// Writes each field it visits; the bounds are the decoder's business.
struct FieldPacker {
    Packer& pk;
    void operator()(const auto& v, const char*) { PackField(pk, v); }
    void operator()(const auto& v, const char*, int, int) { PackField(pk, v); }
};

// A composite field is a nested array of its fields; a list is an array of its items.
void PackField(Packer& pk, const auto& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, bool>) {
        pk.pack(v);
    } else if constexpr (std::is_enum_v<T>) {
        // Enums travel as an unsigned 8-bit number, which `From` reads back into the same type
        // before checking it.
        pk.pack(static_cast<std::uint8_t>(v));
    } else if constexpr (std::is_integral_v<T>) {
        pk.pack(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        PackStr(pk, v);
    } else if constexpr (std::is_same_v<T, Value>) {
        PackValue(pk, v);
    } else if constexpr (std::is_same_v<T, ValueMap>) {
        PackValueMap(pk, v);
    } else if constexpr (std::is_same_v<T, PropertyTable>) {
        PackProps(pk, v);
    } else if constexpr (Described<T>) {
        // The header must equal the number of fields that follow. Unlike a message, a nested
        // composite carries no opcode, so nothing is added to the count.
        pk.pack_array(FieldCount(v));
        FieldPacker packer{pk};
        T::Fields(v, packer);
    } else if constexpr (IsVector<T>::value) {
        pk.pack_array(static_cast<std::uint32_t>(v.size()));
        for (const auto& item : v) PackField(pk, item);
    } else {
        static_assert(kNoWireForm<T>, "a field of a type the codec has no wire form for");
    }
}

// Reads the fields of one decoded message in order, remembering the first fault. It is the
// visitor of a message's field list.
class Reader : public FieldCursor {
  public:
    using FieldCursor::FieldCursor;

    // When there is no object to read, the field keeps the value it had. `Fields` cannot stop
    // early, so the remaining fields are still visited after a fault.
    template <typename T>
    void operator()(T& out, const char* what) {
        if (const msgpack::object* o = Next(what)) From(*o, out, what);
    }
    template <typename Int>
    void operator()(Int& out, const char* what, int min, int max) {
        static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>, "bounds are for integers");
        (*this)(out, what);
        // The bounds are checked only after a successful read, so an earlier fault is not replaced
        // by a misleading range message. A `setOpen` of 2 gives "setOpen must be from -1 to 1".
        if (!failed() && (out < min || out > max))
            Fail(std::string(what) + " must be from " + std::to_string(min) + " to " + std::to_string(max));
    }

  private:
    template <typename T>
    void From(const msgpack::object& o, T& out, const char* what) {
        // Tested ahead of the integral branch because bool is an integral type in C++ and would
        // otherwise be read as a number.
        if constexpr (std::is_same_v<T, bool>) {
            if (o.type != msgpack::type::BOOLEAN) return Fail(std::string(what) + " must be a bool");
            out = o.via.boolean;
        } else if constexpr (std::is_enum_v<T>) {
            std::uint8_t raw = 0;
            IntFrom(o, raw, what);
            if (failed()) return;
            // `LastValue` is chosen by the enum's type. `RpcTarget` ends at 2, so 3 is refused
            // before the cast. Only the upper end is checked, which suffices for enums numbered
            // from 0 without gaps; a new last enumerator must also be returned by `LastValue`.
            if (raw > static_cast<std::uint8_t>(LastValue(T{})))
                return Fail(std::string(what) + " has an unknown value");
            out = static_cast<T>(raw);
        } else if constexpr (std::is_integral_v<T>) {
            IntFrom(o, out, what);
        } else if constexpr (std::is_same_v<T, std::string>) {
            StringFrom(o, out, what);
        } else if constexpr (std::is_same_v<T, Value>) {
            ValueFrom(o, out, what);
        } else if constexpr (std::is_same_v<T, ValueMap>) {
            if (o.type != msgpack::type::MAP) return Fail(std::string(what) + " must be a map");
            for (std::uint32_t i = 0; i < o.via.map.size && !failed(); ++i) {
                std::string key;
                From(o.via.map.ptr[i].key, key, what);
                if (failed()) return;
                // A repeated key lands in the same entry, so the last value wins. The entry exists
                // even if its value is then refused, but a failed message is never returned.
                ValueFrom(o.via.map.ptr[i].val, out[key], what);
            }
        } else if constexpr (std::is_same_v<T, PropertyTable>) {
            PropsFrom(o, out, what);
        } else if constexpr (Described<T>) {
            // A nested array, read with a fresh reader that must be used up.
            if (o.type != msgpack::type::ARRAY) return Fail(std::string(what) + " must be an array");
            // The inner reader keeps its own position, so the outer one moves on by a single
            // element however many fields the composite has.
            Reader inner(o.via.array.ptr, o.via.array.size);
            T::Fields(out, inner);
            if (!inner.failed() && !inner.AtEnd()) inner.Fail(std::string("extra fields in ") + what);
            // Each level puts its name in front, building a path such as "room: room options:
            // isOpen must be a bool".
            if (inner.failed()) Fail(std::string(what) + ": " + inner.error());
        } else if constexpr (IsVector<T>::value) {
            using Item = typename T::value_type;
            const char* itemName = what;
            // Faults in a composite item are reported under the item's own name, so a bad entry in
            // `members` reads "member: ...".
            if constexpr (Described<Item>) itemName = Item::kName;
            if (o.type != msgpack::type::ARRAY) return Fail(std::string(what) + " must be an array");
            // The array is already unpacked, so its size matches the objects present and each slot
            // has one to read. Items start with their defaults and are filled in place.
            out.resize(o.via.array.size);
            for (std::uint32_t i = 0; i < o.via.array.size && !failed(); ++i)
                From(o.via.array.ptr[i], out[i], itemName);
        } else {
            static_assert(kNoWireForm<T>, "a field of a type the codec has no wire form for");
        }
    }

    // Reads a value by the kind found on the wire, since the field itself does not fix one.
    void ValueFrom(const msgpack::object& o, Value& out, const char* what) {
        switch (o.type) {
            case msgpack::type::NIL:
                out = Value();
                return;
            case msgpack::type::BOOLEAN:
                out = Value(o.via.boolean);
                return;
            case msgpack::type::POSITIVE_INTEGER:
                // Non-negative integers arrive in the unsigned member and negative ones in the
                // signed member, so each case checks one end: 2147483647 passes and 2147483648 is
                // refused.
                if (o.via.u64 > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                    return Fail(std::string(what) + ": integer out of the 32-bit range");
                out = Value(static_cast<int>(o.via.u64));
                return;
            case msgpack::type::NEGATIVE_INTEGER:
                if (o.via.i64 < std::numeric_limits<std::int32_t>::min())
                    return Fail(std::string(what) + ": integer out of the 32-bit range");
                out = Value(static_cast<int>(o.via.i64));
                return;
            // The library holds both widths as a double, so one branch serves them. A 64-bit float
            // from a peer is narrowed and may lose precision.
            case msgpack::type::FLOAT32:
            case msgpack::type::FLOAT64:
                out = Value(static_cast<float>(o.via.f64));
                return;
            case msgpack::type::STR:
                out = Value(std::string(o.via.str.ptr, o.via.str.size));
                return;
            case msgpack::type::BIN:
                out = Value(Bytes(reinterpret_cast<const std::uint8_t*>(o.via.bin.ptr),
                                  reinterpret_cast<const std::uint8_t*>(o.via.bin.ptr) + o.via.bin.size));
                return;
            case msgpack::type::EXT:
                // The size counts the payload without the type byte. Both type and length must
                // match, so the four reads below stay inside the payload.
                if (o.via.ext.type() == kMemberRefExt && o.via.ext.size == 4) {
                    // Read as unsigned bytes and widened before shifting, so a byte of 0x80 or
                    // more is not sign-extended. 00 00 01 02 gives actor 258 again.
                    const auto* d = reinterpret_cast<const std::uint8_t*>(o.via.ext.data());
                    std::uint32_t a = (std::uint32_t{d[0]} << 24) | (std::uint32_t{d[1]} << 16) |
                                      (std::uint32_t{d[2]} << 8) | std::uint32_t{d[3]};
                    out = Value(MemberRef{static_cast<int>(a)});
                    return;
                }
                return Fail(std::string(what) + ": unknown extension value");
            default:
                return Fail(std::string(what) + ": arrays and maps are not values");
        }
    }
    void PropsFrom(const msgpack::object& o, PropertyTable& out, const char* what) {
        if (o.type != msgpack::type::MAP) return Fail(std::string(what) + " must be a map");
        for (std::uint32_t i = 0; i < o.via.map.size && !failed(); ++i) {
            std::string key;
            From(o.via.map.ptr[i].key, key, what);
            if (failed()) return;
            const msgpack::object& v = o.via.map.ptr[i].val;
            // The bytes are stored as they came; whether they hold a meaningful value is not
            // checked here.
            if (v.type != msgpack::type::BIN)
                return Fail(std::string(what) + ": property values must be bytes");
            const auto* p = reinterpret_cast<const std::uint8_t*>(v.via.bin.ptr);
            out[key] = Bytes(p, p + v.via.bin.size);
        }
    }
};

// One decoder per opcode, built from the variant: each makes its message and reads its fields.
template <typename Variant>
using DecodeFn = void (*)(Reader&, Variant&);

// `emplace` builds the message with its default member values, and the reader then overwrites them
// in wire order. The uniform signature lets every message share one table.
template <typename Variant, typename M>
void DecodeAs(Reader& reader, Variant& out) {
    M::Fields(out.template emplace<M>(), reader);
}
// Opcodes that no message in the variant uses keep a null entry. Two messages with one opcode
// would overwrite each other here, which the assertions in Messages.h rule out.
template <typename Variant, std::size_t... I>
constexpr std::array<DecodeFn<Variant>, 256> DecodersOf(std::index_sequence<I...>) {
    std::array<DecodeFn<Variant>, 256> table{};
    ((table[std::variant_alternative_t<I, Variant>::kOpcode] =
          &DecodeAs<Variant, std::variant_alternative_t<I, Variant>>),
     ...);
    return table;
}
// Each direction has its own compile-time table, so 64 (`Welcome`) is an unknown opcode when
// decoding client messages.
template <typename Variant>
constexpr auto kDecoders = DecodersOf<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>{});

template <typename Variant>
Result<Variant> DecodeMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits) {
    auto fail = [](std::string what) {
        return Result<Variant>::Fail(ResultCode::InvalidOperation, std::move(what));
    };
    // The lookup below does no bounds check of its own; it relies on the table size of 256 passed
    // here.
    auto unpacked = UnpackMessage(bytes, limits, 0, kDecoders<Variant>.size());
    if (!unpacked) return unpacked.error();
    const std::uint64_t op = unpacked.value().opcode;
    if (!kDecoders<Variant>[op]) return fail("unknown opcode");
    // The reader works on fields held by `unpacked`, which must therefore outlive it.
    Reader reader(unpacked.value().fields, unpacked.value().fieldCount);
    Variant message;
    kDecoders<Variant>[op](reader, message);
    // Leftover elements are a fault of their own, but are reported only when nothing failed
    // earlier.
    if (!reader.failed() && !reader.AtEnd()) reader.Fail("extra fields");
    if (reader.failed()) return fail("opcode " + std::to_string(op) + ": " + reader.error());
    return message;
}

// A message is one array: its opcode, then its fields.
template <typename Variant>
Bytes EncodeMessage(const Variant& message) {
    // Packed into a scratch buffer kept per thread (it keeps the largest size it needed), then
    // copied once at its exact size: one allocation per message, and queued messages hold no
    // spare capacity.
    thread_local msgpack::sbuffer scratch(256);
    // Resets the length but keeps the allocation. Without it the previous message's bytes would be
    // sent in front of this one.
    scratch.clear();
    Packer pk(scratch);
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            // The extra element is the opcode. `JoinLobby` becomes 91 02, and a `Ping` with time 5
            // becomes 92 0d 05.
            pk.pack_array(FieldCount(m) + 1);
            pk.pack(M::kOpcode);
            // A named object is needed because `Fields` takes its visitor by non-const reference.
            FieldPacker packer{pk};
            M::Fields(m, packer);
        },
        message);
    const auto* p = reinterpret_cast<const std::uint8_t*>(scratch.data());
    return Bytes(p, p + scratch.size());
}

// Uses `kName`, which can differ from the type's name: slot 10 holds "Rpc" for `SendRpc`. Service
// opcodes stay null.
template <std::size_t... I>
constexpr std::array<const char*, 256> ClientOpNames(std::index_sequence<I...>) {
    std::array<const char*, 256> names{};
    ((names[std::variant_alternative_t<I, ClientMessage>::kOpcode] =
          std::variant_alternative_t<I, ClientMessage>::kName),
     ...);
    return names;
}
constexpr auto kClientOpNames = ClientOpNames(std::make_index_sequence<std::variant_size_v<ClientMessage>>{});

}  // namespace

Bytes Encode(const ClientMessage& message) {
    return EncodeMessage(message);
}
Bytes Encode(const ServerMessage& message) {
    return EncodeMessage(message);
}

Result<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits) {
    return DecodeMessage<ClientMessage>(bytes, limits);
}
Result<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits) {
    return DecodeMessage<ServerMessage>(bytes, limits);
}

// An 8-bit opcode cannot index past the 256 entries, and a null one becomes "Unknown", so callers
// always get a printable string.
const char* ClientOpName(std::uint8_t opcode) {
    return kClientOpNames[opcode] ? kClientOpNames[opcode] : "Unknown";
}

const char* DisconnectCauseName(DisconnectCause cause) {
    // There is no default case, so compilers can warn when a new cause lacks a name. The return
    // after the switch covers numbers that match no enumerator.
    switch (cause) {
        case DisconnectCause::None:
            return "None";
        case DisconnectCause::ClientTimeout:
            return "ClientTimeout";
        case DisconnectCause::ServerTimeout:
            return "ServerTimeout";
        case DisconnectCause::DisconnectByClientLogic:
            return "DisconnectByClientLogic";
        case DisconnectCause::MaxCcuReached:
            return "MaxCcuReached";
        case DisconnectCause::DisconnectByServerLogic:
            return "DisconnectByServerLogic";
        case DisconnectCause::ProtocolViolation:
            return "ProtocolViolation";
        case DisconnectCause::RateLimited:
            return "RateLimited";
        case DisconnectCause::ExceptionOnConnect:
            return "ExceptionOnConnect";
        case DisconnectCause::InvalidClient:
            return "InvalidClient";
    }
    return "Unknown";
}

}  // namespace varn::wire
