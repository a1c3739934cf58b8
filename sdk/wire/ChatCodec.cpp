#include "sdk/wire/ChatCodec.h"

#include <limits>
#include <msgpack.hpp>
#include <type_traits>

namespace varn::wire::chat {
namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;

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
    void operator()(DisconnectCause c, const char*) { pk.pack(static_cast<std::uint8_t>(c)); }
    template <typename Int>
    void operator()(Int v, const char*) {
        pk.pack(v);
    }
};

// Reads the fields of one message in order, remembering the first fault.
class FieldReader {
  public:
    FieldReader(const msgpack::object* items, std::uint32_t count) : _items(items), _count(count) {}
    bool failed() const { return !_error.empty(); }
    const std::string& error() const { return _error; }
    bool AtEnd() const { return _index == _count; }
    void Fail(const std::string& what) {
        if (_error.empty()) _error = what + " (field " + std::to_string(_index) + ")";
    }

    void operator()(std::string& out, const char* what) {
        if (const msgpack::object* o = Next(what)) StringFrom(*o, out, what);
    }
    void operator()(std::vector<std::string>& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (!o) return;
        if (o->type != msgpack::type::ARRAY) return Fail(std::string(what) + " must be an array");
        out.resize(o->via.array.size);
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
        if (failed()) return;
        if (raw > static_cast<std::uint8_t>(DisconnectCause::InvalidClient))
            return Fail(std::string(what) + " has an unknown value");
        out = static_cast<DisconnectCause>(raw);
    }
    template <typename Int>
    requires std::is_integral_v<Int>
    void operator()(Int& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (!o) return;
        if (o->type == msgpack::type::POSITIVE_INTEGER) {
            if (o->via.u64 > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
                return Fail(std::string(what) + " out of range");
            out = static_cast<Int>(o->via.u64);
        } else if (o->type == msgpack::type::NEGATIVE_INTEGER) {
            if (!std::numeric_limits<Int>::is_signed ||
                o->via.i64 < static_cast<std::int64_t>(std::numeric_limits<Int>::min()))
                return Fail(std::string(what) + " out of range");
            out = static_cast<Int>(o->via.i64);
        } else {
            Fail(std::string(what) + " must be an integer");
        }
    }

  private:
    const msgpack::object* Next(const char* what) {
        if (failed()) return nullptr;
        if (_index >= _count) {
            Fail(std::string("missing ") + what);
            return nullptr;
        }
        return &_items[_index++];
    }
    void StringFrom(const msgpack::object& o, std::string& out, const char* what) {
        if (o.type != msgpack::type::STR) return Fail(std::string(what) + " must be a string");
        out.assign(o.via.str.ptr, o.via.str.size);
    }

    const msgpack::object* _items;
    std::uint32_t _count;
    std::uint32_t _index = 0;
    std::string _error;
};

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
    auto fail = [](std::string what) {
        return Result<Variant>::Fail(ResultCode::InvalidOperation, std::move(what));
    };
    if (bytes.empty()) return fail("empty message");
    if (bytes.size() > limits.maxMessageBytes)
        return fail("message of " + std::to_string(bytes.size()) + " bytes is over the limit of " +
                    std::to_string(limits.maxMessageBytes));
    msgpack::object_handle handle;
    std::size_t offset = 0;
    try {
        msgpack::unpack_limit unpackLimit(limits.maxArray, limits.maxMap, limits.maxString, limits.maxBin,
                                          limits.maxExt, limits.maxDepth);
        handle = msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size(), offset, nullptr,
                                 nullptr, unpackLimit);
    } catch (const msgpack::insufficient_bytes&) {
        return fail("truncated message");
    } catch (const std::exception& e) {
        return fail(std::string("malformed message: ") + e.what());
    }
    if (offset != bytes.size()) return fail("trailing bytes after the message");
    const msgpack::object& root = handle.get();
    if (root.type != msgpack::type::ARRAY || root.via.array.size == 0)
        return fail("a message must be an array starting with its opcode");
    const msgpack::object& op = root.via.array.ptr[0];
    if (op.type != msgpack::type::POSITIVE_INTEGER || op.via.u64 < firstOp ||
        op.via.u64 >= firstOp + std::variant_size_v<Variant>)
        return fail("unknown opcode");
    FieldReader reader(root.via.array.ptr + 1, root.via.array.size - 1);
    Variant message;
    DecodeAlternative(static_cast<std::size_t>(op.via.u64 - firstOp), reader, message);
    if (!reader.failed() && !reader.AtEnd()) reader.Fail("extra fields");
    if (reader.failed()) return fail("opcode " + std::to_string(op.via.u64) + ": " + reader.error());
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
    return DecodeMessage<ClientMessage>(bytes, limits, 1);
}
Result<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits) {
    return DecodeMessage<ServerMessage>(bytes, limits, 64);
}

const char* ClientOpName(std::uint8_t opcode) {
    static const char* const names[] = {"Hello",     "Subscribe",  "Unsubscribe",   "Publish", "SendPrivate",
                                        "SetStatus", "AddFriends", "RemoveFriends", "Ping",    "Bye"};
    if (opcode < 1 || opcode > std::size(names)) return "Unknown";
    return names[opcode - 1];
}

}  // namespace varn::wire::chat
