/*
 * Converts chat messages to and from MessagePack by handing visitors to each message's Fields().
 * Encoding walks the fields twice, first to count them and then to pack them after the opcode.
 * Decoding unpacks the array under the limits, uses the opcode to pick the variant alternative,
 * and lets a FieldReader fill its fields in the same order. The reader keeps the first fault,
 * which DecodeMessage turns into the returned error, so a partly filled message is not handed out.
 */
#include "sdk/wire/ChatCodec.h"

#include <limits>
#include <msgpack.hpp>
#include <type_traits>

#include "sdk/wire/Unpack.h"

namespace varn::wire::chat {
namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;

// A MessagePack array states its length before its elements, so the fields are counted in a pass
// of their own.
struct FieldCounter {
    std::uint32_t count = 0;
    template <typename T>
    void operator()(const T&, const char*) {
        ++count;
    }
};

struct FieldPacker {
    Packer& pk;
    void operator()(const std::string& s, const char*) {
        pk.pack_str(static_cast<std::uint32_t>(s.size()));
        pk.pack_str_body(s.data(), static_cast<std::uint32_t>(s.size()));
    }
    void operator()(const std::vector<std::string>& list, const char* what) {
        pk.pack_array(static_cast<std::uint32_t>(list.size()));
        for (const auto& s : list) (*this)(s, what);
    }
    void operator()(bool b, const char*) { b ? pk.pack_true() : pk.pack_false(); }
    // Sent as a plain integer of one byte's range, which the reader checks against the known
    // causes.
    void operator()(DisconnectCause c, const char*) { pk.pack(static_cast<std::uint8_t>(c)); }
    // Takes the integer fields; the overloads above win for the types they name.
    template <typename Int>
    void operator()(Int v, const char*) {
        pk.pack(v);
    }
};

// Reads the fields of one message in order, remembering the first fault.
class FieldReader : public FieldCursor {
  public:
    using FieldCursor::FieldCursor;

    void operator()(std::string& out, const char* what) {
        if (const msgpack::object* o = Next(what)) StringFrom(*o, out, what);
    }
    void operator()(std::vector<std::string>& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (!o) return;
        if (o->type != msgpack::type::ARRAY) return Fail(std::string(what) + " must be an array");
        out.resize(o->via.array.size);
        // Stops at the first bad element, so the error names that fault and the rest of the list
        // stays empty strings.
        for (std::uint32_t i = 0; i < o->via.array.size && !failed(); ++i)
            StringFrom(o->via.array.ptr[i], out[i], what);
    }
    void operator()(bool& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (!o) return;
        if (o->type != msgpack::type::BOOLEAN) return Fail(std::string(what) + " must be a bool");
        out = o->via.boolean;
    }
    void operator()(DisconnectCause& out, const char* what) {
        std::uint8_t raw = 0;
        (*this)(raw, what);
        // After a fault `raw` is still 0, which must not be taken for a cause that was received.
        if (failed()) return;
        // InvalidClient serves as the highest known value; a cause added after it is refused until
        // this bound moves.
        if (raw > static_cast<std::uint8_t>(DisconnectCause::InvalidClient))
            return Fail(std::string(what) + " has an unknown value");
        out = static_cast<DisconnectCause>(raw);
    }
    // The constraint makes a field of an unsupported type a compile error instead of sending it to
    // IntFrom.
    template <typename Int>
    requires std::is_integral_v<Int>
    void operator()(Int& out, const char* what) {
        if (const msgpack::object* o = Next(what)) IntFrom(*o, out, what);
    }
};

// Ping with time 5 has one field, so it becomes an array of 2 holding opcode 9 and 5: bytes 92 09
// 05. Bye has no fields and is an array of 1.
template <typename Variant>
Bytes EncodeMessage(const Variant& message, std::uint8_t opcode) {
    msgpack::sbuffer buffer(128);
    Packer pk(buffer);
    std::visit(
        [&](const auto& m) {
            auto& fields = const_cast<std::remove_cvref_t<decltype(m)>&>(m);  // Fields() only reads here
            FieldCounter counter;
            fields.Fields(counter);
            pk.pack_array(counter.count + 1);
            pk.pack(opcode);
            FieldPacker packer{pk};
            fields.Fields(packer);
        },
        message);
    const auto* p = reinterpret_cast<const std::uint8_t*>(buffer.data());
    return Bytes(p, p + buffer.size());
}

// Turns the runtime index into a compile-time type by trying each alternative in turn. Opcode 66
// from the service is index 2, so a Subscribed is built, filled and moved into `out`. An index
// past the end leaves `out` unchanged.
template <typename Variant, std::size_t I = 0>
void DecodeAlternative(std::size_t index, FieldReader& r, Variant& out) {
    if constexpr (I < std::variant_size_v<Variant>) {
        if (index != I) return DecodeAlternative<Variant, I + 1>(index, r, out);
        std::variant_alternative_t<I, Variant> m;
        m.Fields(r);
        out = std::move(m);
    }
}

template <typename Variant>
Result<Variant> DecodeMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits,
                              std::uint8_t firstOp) {
    auto unpacked = UnpackMessage(bytes, limits, firstOp, std::variant_size_v<Variant>);
    if (!unpacked) return unpacked.error();
    const std::uint64_t opcode = unpacked.value().opcode;
    FieldReader reader(unpacked.value().fields, unpacked.value().fieldCount);
    Variant message;
    DecodeAlternative(static_cast<std::size_t>(opcode - firstOp), reader, message);
    // Checked only if all fields were read, so that "extra fields" does not replace an earlier,
    // more exact fault.
    if (!reader.failed() && !reader.AtEnd()) reader.Fail("extra fields");
    if (reader.failed())
        return Result<Variant>::Fail(ResultCode::InvalidOperation,
                                     "opcode " + std::to_string(opcode) + ": " + reader.error());
    return message;
}

}  // namespace

Bytes Encode(const ClientMessage& message) {
    return EncodeMessage(message, OpcodeOf(message));
}
Bytes Encode(const ServerMessage& message) {
    return EncodeMessage(message, OpcodeOf(message));
}
Result<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits) {
    // The first opcode must match OpcodeOf: client messages take 1 to 10, service messages 64 to
    // 72, so neither decoder accepts the other's range.
    return DecodeMessage<ClientMessage>(bytes, limits, 1);
}
Result<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits) {
    return DecodeMessage<ServerMessage>(bytes, limits, 64);
}

const char* ClientOpName(std::uint8_t opcode) {
    // Must follow the order of the ClientMessage alternatives, as nothing here ties the two
    // together: opcode 9 gives "Ping", while 0 and 11 give "Unknown".
    static const char* const names[] = {"Hello",     "Subscribe",  "Unsubscribe",   "Publish", "SendPrivate",
                                        "SetStatus", "AddFriends", "RemoveFriends", "Ping",    "Bye"};
    if (opcode < 1 || opcode > std::size(names)) return "Unknown";
    return names[opcode - 1];
}

}  // namespace varn::wire::chat
