/*
 * Turns push message variants into MessagePack arrays and back. On the way out, the position of
 * the held alternative picks the opcode, an overload writes the array header, and FieldPacker
 * writes the fields. On the way in, UnpackMessage checks the envelope, ReadAlternative creates the
 * alternative that the opcode names, and a ReadFields overload fills it through a FieldReader that
 * keeps the first fault. Packing, counting and reading are three separate lists per message, and
 * they must agree on the fields and their order. Text maps also have a form of their own, without
 * an opcode.
 */
#include "sdk/wire/PushWire.h"

#include <limits>
#include <msgpack.hpp>

#include "sdk/wire/Unpack.h"

namespace varn::push {
namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;

// Header and body are separate calls, and the header's length must equal the bytes that follow, or
// a decoder takes the rest of the message from the wrong place.
void PackStr(Packer& pk, const std::string& s) {
    pk.pack_str(static_cast<std::uint32_t>(s.size()));
    pk.pack_str_body(s.data(), static_cast<std::uint32_t>(s.size()));
}
// The header counts pairs, not strings: a map of two entries writes 2 and then four strings.
// std::map iterates in key order, so equal maps give equal bytes.
void PackTextMap(Packer& pk, const TextMap& map) {
    pk.pack_map(static_cast<std::uint32_t>(map.size()));
    for (const auto& [k, v] : map) {
        PackStr(pk, k);
        PackStr(pk, v);
    }
}
// msgpack picks the shortest form for the value, so id 5 takes one byte despite the 64-bit call.
// Readers must therefore go by value and not by encoded width.
void PackIds(Packer& pk, const std::vector<std::uint64_t>& ids) {
    pk.pack_array(static_cast<std::uint32_t>(ids.size()));
    for (auto id : ids) pk.pack_uint64(id);
}

// One overload per message, chosen by std::visit at compile time; an alternative without one does
// not build. The order of the calls is the wire order, and ReadFields for the same type has to
// follow it.
struct FieldPacker {
    Packer& pk;
    void operator()(const Register& m) {
        pk.pack(m.protocol);
        PackStr(pk, m.ticket);
        PackStr(pk, m.deviceId);
        PackStr(pk, m.appId);
    }
    void operator()(const PostNotification& m) {
        pk.pack_uint32(m.requestId);
        PackTextMap(pk, m.contents);
        PackTextMap(pk, m.data);
        // The whole list is one field with its own array header, so it adds one to FieldCount
        // however many recipients it holds.
        pk.pack_array(static_cast<std::uint32_t>(m.includePlayerIds.size()));
        for (const auto& id : m.includePlayerIds) PackStr(pk, id);
    }
    void operator()(const Acknowledge& m) { PackIds(pk, m.ids); }
    void operator()(const Registered& m) {
        PackStr(pk, m.pushId);
        PackStr(pk, m.accountId);
    }
    void operator()(const PostResult& m) {
        pk.pack_uint32(m.requestId);
        pk.pack(m.code);
        PackStr(pk, m.message);
        PackIds(pk, m.notificationIds);
    }
    void operator()(const Notification& m) {
        pk.pack_uint64(m.id);
        PackStr(pk, m.senderAccountId);
        PackStr(pk, m.senderPushId);
        PackTextMap(pk, m.contents);
        PackTextMap(pk, m.data);
        pk.pack_int64(m.sentAtMs);
    }
    void operator()(const Refused& m) {
        pk.pack(m.code);
        PackStr(pk, m.message);
    }
};

// Number of fields of each message, after the opcode.
constexpr std::uint32_t FieldCount(const Register&) {
    return 4;
}
constexpr std::uint32_t FieldCount(const PostNotification&) {
    return 4;
}
constexpr std::uint32_t FieldCount(const Acknowledge&) {
    return 1;
}
constexpr std::uint32_t FieldCount(const Registered&) {
    return 2;
}
constexpr std::uint32_t FieldCount(const PostResult&) {
    return 4;
}
constexpr std::uint32_t FieldCount(const Notification&) {
    return 6;
}
constexpr std::uint32_t FieldCount(const Refused&) {
    return 2;
}

template <typename Variant>
wire::Bytes EncodeVariant(const Variant& message, std::uint8_t firstOp) {
    msgpack::sbuffer buffer;
    Packer pk(buffer);
    std::visit(
        [&](const auto& m) {
            // The extra one is the opcode, which shares the array with the fields: a Notification
            // has a header of 7.
            pk.pack_array(1 + FieldCount(m));
            pk.pack_uint8(static_cast<std::uint8_t>(firstOp + message.index()));
            FieldPacker{pk}(m);
        },
        message);
    // The bytes are copied because the sbuffer frees its memory when this function returns.
    return wire::Bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                       reinterpret_cast<const std::uint8_t*>(buffer.data()) + buffer.size());
}

// Reads the fields of one message in order, remembering the first fault.
class FieldReader : public wire::FieldCursor {
  public:
    using FieldCursor::FieldCursor;

    template <typename T>
    void Int(T& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (o && IntFrom(*o, out) != IntFault::None) Fail(std::string(what) + " must be an integer in range");
    }
    void Str(std::string& out, const char* what) {
        if (const msgpack::object* o = Next(what)) StringFrom(*o, out, what);
    }
    // Entries are added as they are checked, so a fault halfway leaves `out` partly filled; the
    // decoders return the error and drop the map.
    void Texts(TextMap& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (!o) return;
        if (o->type != msgpack::type::MAP) return Fail(std::string(what) + " must be a map of strings");
        for (std::uint32_t i = 0; i < o->via.map.size; ++i) {
            const auto& kv = o->via.map.ptr[i];
            if (kv.key.type != msgpack::type::STR || kv.val.type != msgpack::type::STR)
                return Fail(std::string(what) + " must map strings to strings");
            // Assignment through operator[] lets the last of several equal keys win. The strings
            // are copies, so they outlive the unpacked objects.
            out[std::string(kv.key.via.str.ptr, kv.key.via.str.size)] =
                std::string(kv.val.via.str.ptr, kv.val.via.str.size);
        }
    }
    void Strings(std::vector<std::string>& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (!o) return;
        if (o->type != msgpack::type::ARRAY) return Fail(std::string(what) + " must be an array of strings");
        for (std::uint32_t i = 0; i < o->via.array.size; ++i) {
            const auto& s = o->via.array.ptr[i];
            if (s.type != msgpack::type::STR) return Fail(std::string(what) + " must hold strings only");
            out.emplace_back(s.via.str.ptr, s.via.str.size);
        }
    }
    // Ids are unsigned 64-bit, so IntFrom refuses negative numbers while the full positive range
    // passes. An empty array is valid and adds nothing.
    void Ids(std::vector<std::uint64_t>& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (!o) return;
        if (o->type != msgpack::type::ARRAY) return Fail(std::string(what) + " must be an array of ids");
        for (std::uint32_t i = 0; i < o->via.array.size; ++i) {
            std::uint64_t id = 0;
            if (IntFrom(o->via.array.ptr[i], id) != IntFault::None)
                return Fail(std::string(what) + " must hold ids only");
            out.push_back(id);
        }
    }
};

// The reads in each ReadFields run in wire order, because the cursor knows fields by position
// only; the names serve the error texts. No check is needed between calls: after the first fault
// Next returns null and the remaining reads do nothing.
void ReadFields(FieldReader& r, Register& m) {
    r.Int(m.protocol, "protocol");
    r.Str(m.ticket, "ticket");
    r.Str(m.deviceId, "device id");
    r.Str(m.appId, "app id");
}
void ReadFields(FieldReader& r, PostNotification& m) {
    r.Int(m.requestId, "request id");
    r.Texts(m.contents, "contents");
    r.Texts(m.data, "data");
    r.Strings(m.includePlayerIds, "include_player_ids");
}
void ReadFields(FieldReader& r, Acknowledge& m) {
    r.Ids(m.ids, "ids");
}
void ReadFields(FieldReader& r, Registered& m) {
    r.Str(m.pushId, "push id");
    r.Str(m.accountId, "account id");
}
void ReadFields(FieldReader& r, PostResult& m) {
    r.Int(m.requestId, "request id");
    r.Int(m.code, "code");
    r.Str(m.message, "message");
    r.Ids(m.notificationIds, "notification ids");
}
void ReadFields(FieldReader& r, Notification& m) {
    r.Int(m.id, "id");
    r.Str(m.senderAccountId, "sender account id");
    r.Str(m.senderPushId, "sender push id");
    r.Texts(m.contents, "contents");
    r.Texts(m.data, "data");
    r.Int(m.sentAtMs, "sent at");
}
void ReadFields(FieldReader& r, Refused& m) {
    r.Int(m.code, "code");
    r.Str(m.message, "message");
}

template <typename Variant, std::size_t I = 0>
void ReadAlternative(std::size_t index, FieldReader& reader, Variant& out) {
    if constexpr (I < std::variant_size_v<Variant>) {
        if (index == I) {
            ReadFields(reader, out.template emplace<I>());
            return;
        }
        ReadAlternative<Variant, I + 1>(index, reader, out);
    }
}

template <typename Variant>
Result<Variant> DecodeVariant(std::span<const std::uint8_t> bytes, const wire::WireLimits& limits,
                              std::uint8_t firstOp) {
    auto fail = [](std::string what) {
        return Result<Variant>::Fail(PushCode::InvalidOperation, std::move(what));
    };
    // The variant's size is the number of opcodes accepted: three client messages give 1 to 3,
    // four server messages give 101 to 104.
    auto unpacked = wire::UnpackMessage(bytes, limits, firstOp, std::variant_size_v<Variant>);
    // This error carries ResultCode::InvalidOperation, which has the same number, -2, as the
    // PushCode used below.
    if (!unpacked) return unpacked.error();
    // The reader points into memory owned by `unpacked`, which has to stay alive until the last
    // field is read.
    FieldReader reader(unpacked.value().fields, unpacked.value().fieldCount);
    Variant message;
    ReadAlternative(static_cast<std::size_t>(unpacked.value().opcode - firstOp), reader, message);
    // Checked only after a faultless read, since a reader that stopped early has not reached the
    // end either.
    if (!reader.failed() && !reader.AtEnd()) reader.Fail("extra fields");
    if (reader.failed()) return fail(reader.error());
    return message;
}

// The two ranges do not overlap, so a message sent in the wrong direction fails as an unknown
// opcode instead of being read as another type.
constexpr std::uint8_t kFirstClientOp = 1;
constexpr std::uint8_t kFirstServerOp = 101;

}  // namespace

// The map is wrapped in an array of one element so that DecodeTextMap can read it as a single
// field with FieldReader.
wire::Bytes EncodeTextMap(const TextMap& map) {
    msgpack::sbuffer buffer;
    Packer pk(buffer);
    pk.pack_array(1);
    PackTextMap(pk, map);
    return wire::Bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                       reinterpret_cast<const std::uint8_t*>(buffer.data()) + buffer.size());
}

Result<TextMap> DecodeTextMap(std::span<const std::uint8_t> bytes) {
    msgpack::object_handle handle;
    std::size_t offset = 0;
    const wire::WireLimits limits;
    if (bytes.size() > limits.maxMessageBytes) return Error{PushCode::InvalidOperation, "text map too large"};
    try {
        // Stored rows are ours, but a damaged file must not make us allocate what a header claims.
        msgpack::unpack_limit unpackLimit(limits.maxArray, limits.maxMap, limits.maxString, 0, 0, 4);
        // Only an array holding a map of strings is expected, hence zero for binary and extension
        // sizes and a small depth. Empty input throws here and is reported as malformed.
        handle = msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size(), offset, nullptr,
                                 nullptr, unpackLimit);
    } catch (const std::exception& e) {
        return Error{PushCode::InvalidOperation, std::string("malformed text map: ") + e.what()};
    }
    const msgpack::object& root = handle.get();
    // unpack stops after the first object and moves `offset` there, so a smaller offset than the
    // size means leftover bytes. The type is tested before the array member of the union is read.
    if (offset != bytes.size() || root.type != msgpack::type::ARRAY || root.via.array.size != 1)
        return Error{PushCode::InvalidOperation, "malformed text map"};
    FieldReader reader(root.via.array.ptr, 1);
    TextMap map;
    reader.Texts(map, "text map");
    if (reader.failed()) return Error{PushCode::InvalidOperation, reader.error()};
    return map;
}

wire::Bytes Encode(const PushClientMessage& message) {
    return EncodeVariant(message, kFirstClientOp);
}
wire::Bytes Encode(const PushServerMessage& message) {
    return EncodeVariant(message, kFirstServerOp);
}
Result<PushClientMessage> DecodePushClientMessage(std::span<const std::uint8_t> bytes,
                                                  const wire::WireLimits& limits) {
    return DecodeVariant<PushClientMessage>(bytes, limits, kFirstClientOp);
}
// A client opcode such as 2 is refused here, as the accepted range starts at 101.
Result<PushServerMessage> DecodePushServerMessage(std::span<const std::uint8_t> bytes,
                                                  const wire::WireLimits& limits) {
    return DecodeVariant<PushServerMessage>(bytes, limits, kFirstServerOp);
}

}  // namespace varn::push
