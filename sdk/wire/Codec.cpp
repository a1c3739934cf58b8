#include "sdk/wire/Codec.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <msgpack.hpp>

#include "sdk/wire/Unpack.h"

namespace varn::wire {
namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;
constexpr std::int8_t kMemberRefExt = 1;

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

void PackValueList(Packer& pk, const ValueList& list) {
    pk.pack_array(static_cast<std::uint32_t>(list.size()));
    for (const auto& v : list) PackValue(pk, v);
}

void PackValueMap(Packer& pk, const ValueMap& map) {
    pk.pack_map(static_cast<std::uint32_t>(map.size()));
    for (const auto& [k, v] : map) {
        PackStr(pk, k);
        PackValue(pk, v);
    }
}

void PackProps(Packer& pk, const PropertyTable& props) {
    pk.pack_map(static_cast<std::uint32_t>(props.size()));
    for (const auto& [k, v] : props) {
        PackStr(pk, k);
        pk.pack_bin(static_cast<std::uint32_t>(v.size()));
        pk.pack_bin_body(reinterpret_cast<const char*>(v.data()), static_cast<std::uint32_t>(v.size()));
    }
}

void PackOptions(Packer& pk, const RoomOptionsData& o) {
    pk.pack_array(10);
    pk.pack(o.maxPlayers);
    pk.pack(o.isVisible);
    pk.pack(o.isOpen);
    pk.pack(o.playerTtlMs);
    pk.pack(o.emptyRoomTtlMs);
    pk.pack(o.publishUserId);
    pk.pack(o.broadcastPropsChangeToAll);
    pk.pack(o.cleanupCacheOnLeave);
    PackValueMap(pk, o.customProperties);
    pk.pack_array(static_cast<std::uint32_t>(o.lobbyProperties.size()));
    for (const auto& s : o.lobbyProperties) PackStr(pk, s);
}

void PackMember(Packer& pk, const MemberData& m) {
    pk.pack_array(5);
    pk.pack(m.actorNumber);
    PackStr(pk, m.userId);
    PackStr(pk, m.nickname);
    pk.pack(m.isInactive);
    PackProps(pk, m.properties);
}

void PackRoom(Packer& pk, const RoomData& r) {
    pk.pack_array(4);
    PackStr(pk, r.name);
    PackOptions(pk, r.options);
    pk.pack(r.masterActor);
    pk.pack_array(static_cast<std::uint32_t>(r.members.size()));
    for (const auto& m : r.members) PackMember(pk, m);
}

// One packing function per message; each writes the opcode then its fields.
struct ClientPacker {
    Packer& pk;
    void operator()(const Hello& m) {
        pk.pack(m.protocol);
        PackStr(pk, m.appId);
        PackStr(pk, m.gameVersion);
        PackStr(pk, m.userId);
        PackStr(pk, m.nickname);
    }
    void operator()(const JoinLobby&) {}
    void operator()(const LeaveLobby&) {}
    void operator()(const CreateRoom& m) {
        PackStr(pk, m.name);
        PackOptions(pk, m.options);
    }
    void operator()(const JoinRoom& m) {
        PackStr(pk, m.name);
        pk.pack(m.rejoinActor);
        PackStr(pk, m.rejoinToken);
    }
    void operator()(const JoinRandomRoom& m) {
        pk.pack(m.expectedMaxPlayers);
        PackValueMap(pk, m.filter);
    }
    void operator()(const LeaveRoom& m) { pk.pack(m.becomeInactive); }
    void operator()(const SetMemberProperties& m) {
        pk.pack(m.actorNumber);
        PackProps(pk, m.properties);
    }
    void operator()(const SetRoomProperties& m) {
        PackValueMap(pk, m.properties);
        pk.pack(m.setOpen);
        pk.pack(m.setVisible);
    }
    void operator()(const SendRpc& m) {
        pk.pack(m.viewId);
        PackStr(pk, m.method);
        pk.pack(static_cast<std::uint8_t>(m.target));
        pk.pack(m.targetActor);
        PackValueList(pk, m.args);
    }
    void operator()(const RaiseEvent& m) {
        pk.pack(m.code);
        PackValue(pk, m.content);
        pk.pack(static_cast<std::uint8_t>(m.receivers));
        pk.pack(static_cast<std::uint8_t>(m.caching));
    }
    void operator()(const SetMaster& m) { pk.pack(m.actorNumber); }
    void operator()(const Ping& m) { pk.pack(m.clientTimeMs); }
    void operator()(const Bye&) {}
    void operator()(const SetNickname& m) { PackStr(pk, m.nickname); }
};

struct ServerPacker {
    Packer& pk;
    void operator()(const Welcome& m) { pk.pack(m.serverTimeMs); }
    void operator()(const OpFailed& m) {
        pk.pack(m.requestOp);
        pk.pack(m.code);
        PackStr(pk, m.message);
    }
    void operator()(const JoinedLobby&) {}
    void operator()(const LeftLobby&) {}
    void operator()(const JoinedRoom& m) {
        PackRoom(pk, m.room);
        pk.pack(m.localActor);
        PackStr(pk, m.rejoinToken);
        pk.pack(m.created);
        pk.pack(m.rejoined);
    }
    void operator()(const LeftRoom&) {}
    void operator()(const MemberJoined& m) {
        PackMember(pk, m.member);
        pk.pack(m.returned);
    }
    void operator()(const MemberLeft& m) {
        pk.pack(m.actorNumber);
        pk.pack(m.becameInactive);
    }
    void operator()(const MemberPropertiesChanged& m) {
        pk.pack(m.actorNumber);
        PackProps(pk, m.changed);
    }
    void operator()(const RoomPropertiesChanged& m) {
        PackValueMap(pk, m.changed);
        pk.pack(m.isOpen);
        pk.pack(m.isVisible);
    }
    void operator()(const MasterChanged& m) { pk.pack(m.actorNumber); }
    void operator()(const RpcCall& m) {
        pk.pack(m.sender);
        pk.pack(m.viewId);
        PackStr(pk, m.method);
        PackValueList(pk, m.args);
    }
    void operator()(const EventData& m) {
        pk.pack(m.sender);
        pk.pack(m.code);
        PackValue(pk, m.content);
    }
    void operator()(const Pong& m) {
        pk.pack(m.clientTimeMs);
        pk.pack(m.serverTimeMs);
    }
    void operator()(const Disconnect& m) {
        pk.pack(static_cast<std::uint8_t>(m.cause));
        PackStr(pk, m.message);
    }
    void operator()(const NicknameChanged& m) {
        pk.pack(m.actorNumber);
        PackStr(pk, m.nickname);
    }
};

// Reads the fields of one decoded message in order, remembering the first fault.
class Reader {
  public:
    Reader(const msgpack::object* items, std::uint32_t count) : _items(items), _count(count) {}

    bool failed() const { return !_error.empty(); }
    const std::string& error() const { return _error; }
    bool AtEnd() const { return _index == _count; }
    void Fail(std::string what) {
        if (_error.empty()) _error = std::move(what) + " (field " + std::to_string(_index) + ")";
    }

    const msgpack::object* Next(const char* what) {
        if (failed()) return nullptr;
        if (_index >= _count) {
            Fail(std::string("missing ") + what);
            return nullptr;
        }
        return &_items[_index++];
    }

    template <typename Int>
    void ReadInt(Int& out, const char* what) {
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
    template <typename Enum>
    void ReadEnum(Enum& out, std::uint8_t maxValue, const char* what) {
        std::uint8_t raw = 0;
        ReadInt(raw, what);
        if (failed()) return;
        if (raw > maxValue) return Fail(std::string(what) + " has an unknown value");
        out = static_cast<Enum>(raw);
    }
    void ReadBool(bool& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (!o) return;
        if (o->type != msgpack::type::BOOLEAN) return Fail(std::string(what) + " must be a bool");
        out = o->via.boolean;
    }
    void ReadString(std::string& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (o) StringFrom(*o, out, what);
    }
    void StringFrom(const msgpack::object& o, std::string& out, const char* what) {
        if (o.type != msgpack::type::STR) return Fail(std::string(what) + " must be a string");
        out.assign(o.via.str.ptr, o.via.str.size);
    }
    void ValueFrom(const msgpack::object& o, Value& out, const char* what) {
        switch (o.type) {
            case msgpack::type::NIL:
                out = Value();
                return;
            case msgpack::type::BOOLEAN:
                out = Value(o.via.boolean);
                return;
            case msgpack::type::POSITIVE_INTEGER:
                if (o.via.u64 > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                    return Fail(std::string(what) + ": integer out of the 32-bit range");
                out = Value(static_cast<int>(o.via.u64));
                return;
            case msgpack::type::NEGATIVE_INTEGER:
                if (o.via.i64 < std::numeric_limits<std::int32_t>::min())
                    return Fail(std::string(what) + ": integer out of the 32-bit range");
                out = Value(static_cast<int>(o.via.i64));
                return;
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
                if (o.via.ext.type() == kMemberRefExt && o.via.ext.size == 4) {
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
    void ReadValue(Value& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (o) ValueFrom(*o, out, what);
    }
    void ReadValueList(ValueList& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (!o) return;
        if (o->type != msgpack::type::ARRAY) return Fail(std::string(what) + " must be an array");
        out.resize(o->via.array.size);
        for (std::uint32_t i = 0; i < o->via.array.size && !failed(); ++i)
            ValueFrom(o->via.array.ptr[i], out[i], what);
    }
    void ReadValueMap(ValueMap& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (!o) return;
        if (o->type != msgpack::type::MAP) return Fail(std::string(what) + " must be a map");
        for (std::uint32_t i = 0; i < o->via.map.size && !failed(); ++i) {
            std::string key;
            StringFrom(o->via.map.ptr[i].key, key, what);
            if (failed()) return;
            ValueFrom(o->via.map.ptr[i].val, out[key], what);
        }
    }
    void ReadProps(PropertyTable& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (!o) return;
        PropsFrom(*o, out, what);
    }
    void PropsFrom(const msgpack::object& o, PropertyTable& out, const char* what) {
        if (o.type != msgpack::type::MAP) return Fail(std::string(what) + " must be a map");
        for (std::uint32_t i = 0; i < o.via.map.size && !failed(); ++i) {
            std::string key;
            StringFrom(o.via.map.ptr[i].key, key, what);
            if (failed()) return;
            const msgpack::object& v = o.via.map.ptr[i].val;
            if (v.type != msgpack::type::BIN)
                return Fail(std::string(what) + ": property values must be bytes");
            const auto* p = reinterpret_cast<const std::uint8_t*>(v.via.bin.ptr);
            out[key] = Bytes(p, p + v.via.bin.size);
        }
    }
    void ReadStringList(std::vector<std::string>& out, const char* what) {
        const msgpack::object* o = Next(what);
        if (!o) return;
        if (o->type != msgpack::type::ARRAY) return Fail(std::string(what) + " must be an array");
        out.resize(o->via.array.size);
        for (std::uint32_t i = 0; i < o->via.array.size && !failed(); ++i)
            StringFrom(o->via.array.ptr[i], out[i], what);
    }
    // Descends into a nested array and reads it with a fresh reader that must be used up.
    template <typename Fn>
    void ReadNested(const char* what, Fn&& fn) {
        const msgpack::object* o = Next(what);
        if (!o) return;
        NestedFrom(*o, what, fn);
    }
    template <typename Fn>
    void NestedFrom(const msgpack::object& o, const char* what, Fn&& fn) {
        if (o.type != msgpack::type::ARRAY) return Fail(std::string(what) + " must be an array");
        Reader inner(o.via.array.ptr, o.via.array.size);
        fn(inner);
        if (!inner.failed() && !inner.AtEnd()) inner.Fail(std::string("extra fields in ") + what);
        if (inner.failed()) Fail(std::string(what) + ": " + inner.error());
    }
    void ReadOptions(RoomOptionsData& o) {
        ReadNested("room options", [&](Reader& r) {
            r.ReadInt(o.maxPlayers, "maxPlayers");
            r.ReadBool(o.isVisible, "isVisible");
            r.ReadBool(o.isOpen, "isOpen");
            r.ReadInt(o.playerTtlMs, "playerTtl");
            r.ReadInt(o.emptyRoomTtlMs, "emptyRoomTtl");
            r.ReadBool(o.publishUserId, "publishUserId");
            r.ReadBool(o.broadcastPropsChangeToAll, "broadcastPropsChangeToAll");
            r.ReadBool(o.cleanupCacheOnLeave, "cleanupCacheOnLeave");
            r.ReadValueMap(o.customProperties, "customProperties");
            r.ReadStringList(o.lobbyProperties, "lobbyProperties");
        });
    }
    void MemberFrom(Reader& r, MemberData& m) {
        r.ReadInt(m.actorNumber, "actorNumber");
        r.ReadString(m.userId, "userId");
        r.ReadString(m.nickname, "nickname");
        r.ReadBool(m.isInactive, "isInactive");
        r.ReadProps(m.properties, "properties");
    }
    void ReadMember(MemberData& m) {
        ReadNested("member", [&](Reader& r) { MemberFrom(r, m); });
    }
    void ReadRoom(RoomData& room) {
        ReadNested("room", [&](Reader& r) {
            r.ReadString(room.name, "name");
            r.ReadOptions(room.options);
            r.ReadInt(room.masterActor, "masterActor");
            const msgpack::object* list = r.Next("members");
            if (!list) return;
            if (list->type != msgpack::type::ARRAY) return r.Fail("members must be an array");
            room.members.resize(list->via.array.size);
            for (std::uint32_t i = 0; i < list->via.array.size && !r.failed(); ++i)
                r.NestedFrom(list->via.array.ptr[i], "member",
                             [&](Reader& mr) { MemberFrom(mr, room.members[i]); });
        });
    }

  private:
    const msgpack::object* _items;
    std::uint32_t _count;
    std::uint32_t _index = 0;
    std::string _error;
};

void ReadFields(Reader& r, Hello& m) {
    r.ReadInt(m.protocol, "protocol");
    r.ReadString(m.appId, "appId");
    r.ReadString(m.gameVersion, "gameVersion");
    r.ReadString(m.userId, "userId");
    r.ReadString(m.nickname, "nickname");
}
void ReadFields(Reader&, JoinLobby&) {}
void ReadFields(Reader&, LeaveLobby&) {}
void ReadFields(Reader& r, CreateRoom& m) {
    r.ReadString(m.name, "name");
    r.ReadOptions(m.options);
}
void ReadFields(Reader& r, JoinRoom& m) {
    r.ReadString(m.name, "name");
    r.ReadInt(m.rejoinActor, "rejoinActor");
    r.ReadString(m.rejoinToken, "rejoinToken");
}
void ReadFields(Reader& r, JoinRandomRoom& m) {
    r.ReadInt(m.expectedMaxPlayers, "expectedMaxPlayers");
    r.ReadValueMap(m.filter, "filter");
}
void ReadFields(Reader& r, LeaveRoom& m) {
    r.ReadBool(m.becomeInactive, "becomeInactive");
}
void ReadFields(Reader& r, SetMemberProperties& m) {
    r.ReadInt(m.actorNumber, "actorNumber");
    r.ReadProps(m.properties, "properties");
}
void ReadFields(Reader& r, SetRoomProperties& m) {
    r.ReadValueMap(m.properties, "properties");
    r.ReadInt(m.setOpen, "setOpen");
    r.ReadInt(m.setVisible, "setVisible");
    if (!r.failed() && (m.setOpen < -1 || m.setOpen > 1 || m.setVisible < -1 || m.setVisible > 1))
        r.Fail("setOpen and setVisible must be -1, 0 or 1");
}
void ReadFields(Reader& r, SendRpc& m) {
    r.ReadInt(m.viewId, "viewId");
    r.ReadString(m.method, "method");
    r.ReadEnum(m.target, 2, "target");
    r.ReadInt(m.targetActor, "targetActor");
    r.ReadValueList(m.args, "args");
}
void ReadFields(Reader& r, RaiseEvent& m) {
    r.ReadInt(m.code, "code");
    r.ReadValue(m.content, "content");
    r.ReadEnum(m.receivers, 2, "receivers");
    r.ReadEnum(m.caching, 1, "caching");
}
void ReadFields(Reader& r, SetMaster& m) {
    r.ReadInt(m.actorNumber, "actorNumber");
}
void ReadFields(Reader& r, Ping& m) {
    r.ReadInt(m.clientTimeMs, "clientTime");
}
void ReadFields(Reader&, Bye&) {}
void ReadFields(Reader& r, SetNickname& m) {
    r.ReadString(m.nickname, "nickname");
}

void ReadFields(Reader& r, Welcome& m) {
    r.ReadInt(m.serverTimeMs, "serverTime");
}
void ReadFields(Reader& r, OpFailed& m) {
    r.ReadInt(m.requestOp, "requestOp");
    r.ReadInt(m.code, "code");
    r.ReadString(m.message, "message");
}
void ReadFields(Reader&, JoinedLobby&) {}
void ReadFields(Reader&, LeftLobby&) {}
void ReadFields(Reader& r, JoinedRoom& m) {
    r.ReadRoom(m.room);
    r.ReadInt(m.localActor, "localActor");
    r.ReadString(m.rejoinToken, "rejoinToken");
    r.ReadBool(m.created, "created");
    r.ReadBool(m.rejoined, "rejoined");
}
void ReadFields(Reader&, LeftRoom&) {}
void ReadFields(Reader& r, MemberJoined& m) {
    r.ReadMember(m.member);
    r.ReadBool(m.returned, "returned");
}
void ReadFields(Reader& r, MemberLeft& m) {
    r.ReadInt(m.actorNumber, "actorNumber");
    r.ReadBool(m.becameInactive, "becameInactive");
}
void ReadFields(Reader& r, MemberPropertiesChanged& m) {
    r.ReadInt(m.actorNumber, "actorNumber");
    r.ReadProps(m.changed, "changed");
}
void ReadFields(Reader& r, RoomPropertiesChanged& m) {
    r.ReadValueMap(m.changed, "changed");
    r.ReadBool(m.isOpen, "isOpen");
    r.ReadBool(m.isVisible, "isVisible");
}
void ReadFields(Reader& r, MasterChanged& m) {
    r.ReadInt(m.actorNumber, "actorNumber");
}
void ReadFields(Reader& r, RpcCall& m) {
    r.ReadInt(m.sender, "sender");
    r.ReadInt(m.viewId, "viewId");
    r.ReadString(m.method, "method");
    r.ReadValueList(m.args, "args");
}
void ReadFields(Reader& r, EventData& m) {
    r.ReadInt(m.sender, "sender");
    r.ReadInt(m.code, "code");
    r.ReadValue(m.content, "content");
}
void ReadFields(Reader& r, Pong& m) {
    r.ReadInt(m.clientTimeMs, "clientTime");
    r.ReadInt(m.serverTimeMs, "serverTime");
}
void ReadFields(Reader& r, Disconnect& m) {
    r.ReadEnum(m.cause, static_cast<std::uint8_t>(DisconnectCause::InvalidClient), "cause");
    r.ReadString(m.message, "message");
}
void ReadFields(Reader& r, NicknameChanged& m) {
    r.ReadInt(m.actorNumber, "actorNumber");
    r.ReadString(m.nickname, "nickname");
}

// Builds the variant alternative with index i and reads its fields.
template <typename Variant, std::size_t I = 0>
bool DecodeAlternative(std::size_t index, Reader& r, Variant& out) {
    if constexpr (I < std::variant_size_v<Variant>) {
        if (index == I) {
            std::variant_alternative_t<I, Variant> m;
            ReadFields(r, m);
            out = std::move(m);
            return true;
        }
        return DecodeAlternative<Variant, I + 1>(index, r, out);
    } else {
        return false;
    }
}

template <typename Variant>
Result<Variant> DecodeMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits,
                              std::uint8_t firstOp) {
    auto fail = [](std::string what) {
        return Result<Variant>::Fail(ResultCode::InvalidOperation, std::move(what));
    };
    auto unpacked = UnpackMessage(bytes, limits, firstOp, std::variant_size_v<Variant>);
    if (!unpacked) return unpacked.error();
    const std::uint64_t op = unpacked.value().opcode;
    Reader reader(unpacked.value().fields, unpacked.value().fieldCount);
    Variant message;
    DecodeAlternative(static_cast<std::size_t>(op - firstOp), reader, message);
    if (!reader.failed() && !reader.AtEnd()) reader.Fail("extra fields");
    if (reader.failed()) return fail("opcode " + std::to_string(op) + ": " + reader.error());
    return message;
}

// Number of fields per message, opcode excluded; the encoder writes opcode + fields as one array.
constexpr std::uint32_t Fields(const Hello&) {
    return 5;
}
constexpr std::uint32_t Fields(const JoinLobby&) {
    return 0;
}
constexpr std::uint32_t Fields(const LeaveLobby&) {
    return 0;
}
constexpr std::uint32_t Fields(const CreateRoom&) {
    return 2;
}
constexpr std::uint32_t Fields(const JoinRoom&) {
    return 3;
}
constexpr std::uint32_t Fields(const JoinRandomRoom&) {
    return 2;
}
constexpr std::uint32_t Fields(const LeaveRoom&) {
    return 1;
}
constexpr std::uint32_t Fields(const SetMemberProperties&) {
    return 2;
}
constexpr std::uint32_t Fields(const SetRoomProperties&) {
    return 3;
}
constexpr std::uint32_t Fields(const SendRpc&) {
    return 5;
}
constexpr std::uint32_t Fields(const RaiseEvent&) {
    return 4;
}
constexpr std::uint32_t Fields(const SetMaster&) {
    return 1;
}
constexpr std::uint32_t Fields(const Ping&) {
    return 1;
}
constexpr std::uint32_t Fields(const Bye&) {
    return 0;
}
constexpr std::uint32_t Fields(const SetNickname&) {
    return 1;
}
constexpr std::uint32_t Fields(const Welcome&) {
    return 1;
}
constexpr std::uint32_t Fields(const OpFailed&) {
    return 3;
}
constexpr std::uint32_t Fields(const JoinedLobby&) {
    return 0;
}
constexpr std::uint32_t Fields(const LeftLobby&) {
    return 0;
}
constexpr std::uint32_t Fields(const JoinedRoom&) {
    return 5;
}
constexpr std::uint32_t Fields(const LeftRoom&) {
    return 0;
}
constexpr std::uint32_t Fields(const MemberJoined&) {
    return 2;
}
constexpr std::uint32_t Fields(const MemberLeft&) {
    return 2;
}
constexpr std::uint32_t Fields(const MemberPropertiesChanged&) {
    return 2;
}
constexpr std::uint32_t Fields(const RoomPropertiesChanged&) {
    return 3;
}
constexpr std::uint32_t Fields(const MasterChanged&) {
    return 1;
}
constexpr std::uint32_t Fields(const RpcCall&) {
    return 4;
}
constexpr std::uint32_t Fields(const EventData&) {
    return 3;
}
constexpr std::uint32_t Fields(const Pong&) {
    return 2;
}
constexpr std::uint32_t Fields(const Disconnect&) {
    return 2;
}
constexpr std::uint32_t Fields(const NicknameChanged&) {
    return 2;
}

template <typename Variant, typename PackerFn>
Bytes EncodeMessage(const Variant& message, std::uint8_t opcode) {
    msgpack::sbuffer buffer(256);
    Packer pk(buffer);
    std::visit(
        [&](const auto& m) {
            pk.pack_array(Fields(m) + 1);
            pk.pack(opcode);
            PackerFn{pk}(m);
        },
        message);
    const auto* p = reinterpret_cast<const std::uint8_t*>(buffer.data());
    return Bytes(p, p + buffer.size());
}

}  // namespace

Bytes Encode(const ClientMessage& message) {
    return EncodeMessage<ClientMessage, ClientPacker>(message, OpcodeOf(message));
}
Bytes Encode(const ServerMessage& message) {
    return EncodeMessage<ServerMessage, ServerPacker>(message, OpcodeOf(message));
}

Result<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits) {
    return DecodeMessage<ClientMessage>(bytes, limits, 1);
}
Result<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits) {
    return DecodeMessage<ServerMessage>(bytes, limits, 64);
}

const char* ClientOpName(std::uint8_t opcode) {
    static const char* const names[] = {"Hello",
                                        "JoinLobby",
                                        "LeaveLobby",
                                        "CreateRoom",
                                        "JoinRoom",
                                        "JoinRandomRoom",
                                        "LeaveRoom",
                                        "SetMemberProperties",
                                        "SetRoomProperties",
                                        "Rpc",
                                        "RaiseEvent",
                                        "SetMaster",
                                        "Ping",
                                        "Bye",
                                        "SetNickname"};
    if (opcode < 1 || opcode > std::size(names)) return "Unknown";
    return names[opcode - 1];
}

const char* DisconnectCauseName(DisconnectCause cause) {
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
