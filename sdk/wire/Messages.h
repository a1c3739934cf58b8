// The messages of the room protocol between a realtime client and the room service. Each one
// travels as a MessagePack array whose first element is its opcode; docs/rooms-protocol.md is
// the reference for peers. These are plain data: Codec turns them into bytes and back.
//
// Every message (and every composite field) lists its fields once, in wire order, in
// `Fields(self, visit)`: the encoder, the decoder and the field count all walk that list.
// `visit(field, name)` names a field; `visit(field, name, min, max)` is an integer the decoder
// refuses outside [min, max]. Enums are bounded by their `LastValue`. `kOpcode` is the number
// peers speak and `kName` the name logs and the protocol document use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "sdk/wire/ResultCodes.h"
#include "sdk/wire/Value.h"

namespace varn::wire {

// 2: the client follows GameServerAssigned to the game server that holds its room. A service
// still serves clients of 1 wherever they connect, and never sends them that message.
inline constexpr std::uint32_t kProtocolVersion = 2;
inline constexpr std::uint32_t kOldestProtocolVersion = 1;

enum class RpcTarget : std::uint8_t { All = 0, Others = 1, One = 2 };
enum class EventReceivers : std::uint8_t { Others = 0, All = 1, MasterClient = 2 };
enum class EventCaching : std::uint8_t { DoNotCache = 0, AddToRoomCache = 1 };
// The highest value a decoder accepts for each enum on the wire.
constexpr RpcTarget LastValue(RpcTarget) {
    return RpcTarget::One;
}
constexpr EventReceivers LastValue(EventReceivers) {
    return EventReceivers::MasterClient;
}
constexpr EventCaching LastValue(EventCaching) {
    return EventCaching::AddToRoomCache;
}

struct RoomOptionsData {
    static constexpr const char* kName = "room options";
    std::uint8_t maxPlayers = 0;  // 0: no limit
    bool isVisible = true;        // listed in the lobby (random join finds it)
    bool isOpen = true;
    std::int32_t playerTtlMs = 0;     // how long a disconnected member stays inactive; <0 forever
    std::int32_t emptyRoomTtlMs = 0;  // how long a room without active members is kept
    bool publishUserId = false;
    bool broadcastPropsChangeToAll = true;
    bool cleanupCacheOnLeave = true;
    ValueMap customProperties;
    std::vector<std::string> lobbyProperties;  // names of custom properties random join may filter on

    static void Fields(auto& self, auto& visit) {
        visit(self.maxPlayers, "maxPlayers");
        visit(self.isVisible, "isVisible");
        visit(self.isOpen, "isOpen");
        visit(self.playerTtlMs, "playerTtl");
        visit(self.emptyRoomTtlMs, "emptyRoomTtl");
        visit(self.publishUserId, "publishUserId");
        visit(self.broadcastPropsChangeToAll, "broadcastPropsChangeToAll");
        visit(self.cleanupCacheOnLeave, "cleanupCacheOnLeave");
        visit(self.customProperties, "customProperties");
        visit(self.lobbyProperties, "lobbyProperties");
    }
};

struct MemberData {
    static constexpr const char* kName = "member";
    std::int32_t actorNumber = 0;
    std::string userId;  // empty unless the room publishes user ids
    std::string nickname;
    bool isInactive = false;
    PropertyTable properties;

    static void Fields(auto& self, auto& visit) {
        visit(self.actorNumber, "actorNumber");
        visit(self.userId, "userId");
        visit(self.nickname, "nickname");
        visit(self.isInactive, "isInactive");
        visit(self.properties, "properties");
    }
};

struct RoomData {
    static constexpr const char* kName = "room";
    std::string name;
    RoomOptionsData options;
    std::int32_t masterActor = 0;
    std::vector<MemberData> members;  // ascending actor number

    static void Fields(auto& self, auto& visit) {
        visit(self.name, "name");
        visit(self.options, "room options");
        visit(self.masterActor, "masterActor");
        visit(self.members, "members");
    }
};

// Client to service.
struct Hello {
    static constexpr std::uint8_t kOpcode = 1;
    static constexpr const char* kName = "Hello";
    std::uint32_t protocol = kProtocolVersion;
    std::string appId, gameVersion, userId, nickname;

    static void Fields(auto& self, auto& visit) {
        visit(self.protocol, "protocol");
        visit(self.appId, "appId");
        visit(self.gameVersion, "gameVersion");
        visit(self.userId, "userId");
        visit(self.nickname, "nickname");
    }
};
struct JoinLobby {
    static constexpr std::uint8_t kOpcode = 2;
    static constexpr const char* kName = "JoinLobby";
    static void Fields(auto&, auto&) {}
};
struct LeaveLobby {
    static constexpr std::uint8_t kOpcode = 3;
    static constexpr const char* kName = "LeaveLobby";
    static void Fields(auto&, auto&) {}
};
struct CreateRoom {
    static constexpr std::uint8_t kOpcode = 4;
    static constexpr const char* kName = "CreateRoom";
    std::string name;  // empty: the service picks a unique one
    RoomOptionsData options;

    static void Fields(auto& self, auto& visit) {
        visit(self.name, "name");
        visit(self.options, "room options");
    }
};
struct JoinRoom {
    static constexpr std::uint8_t kOpcode = 5;
    static constexpr const char* kName = "JoinRoom";
    std::string name;
    std::int32_t rejoinActor = 0;  // non-zero: come back as this inactive member
    std::string rejoinToken;       // the secret the service handed out with that membership

    static void Fields(auto& self, auto& visit) {
        visit(self.name, "name");
        visit(self.rejoinActor, "rejoinActor");
        visit(self.rejoinToken, "rejoinToken");
    }
};
struct JoinRandomRoom {
    static constexpr std::uint8_t kOpcode = 6;
    static constexpr const char* kName = "JoinRandomRoom";
    std::uint8_t expectedMaxPlayers = 0;  // 0: any
    ValueMap filter;                      // equality on lobby-listed properties

    static void Fields(auto& self, auto& visit) {
        visit(self.expectedMaxPlayers, "expectedMaxPlayers");
        visit(self.filter, "filter");
    }
};
struct LeaveRoom {
    static constexpr std::uint8_t kOpcode = 7;
    static constexpr const char* kName = "LeaveRoom";
    bool becomeInactive = false;

    static void Fields(auto& self, auto& visit) { visit(self.becomeInactive, "becomeInactive"); }
};
struct SetMemberProperties {
    static constexpr std::uint8_t kOpcode = 8;
    static constexpr const char* kName = "SetMemberProperties";
    std::int32_t actorNumber = 0;
    PropertyTable properties;

    static void Fields(auto& self, auto& visit) {
        visit(self.actorNumber, "actorNumber");
        visit(self.properties, "properties");
    }
};
struct SetRoomProperties {
    static constexpr std::uint8_t kOpcode = 9;
    static constexpr const char* kName = "SetRoomProperties";
    ValueMap properties;
    std::int8_t setOpen = -1;  // -1 unchanged, 0 closed, 1 open
    std::int8_t setVisible = -1;

    static void Fields(auto& self, auto& visit) {
        visit(self.properties, "properties");
        visit(self.setOpen, "setOpen", -1, 1);
        visit(self.setVisible, "setVisible", -1, 1);
    }
};
struct SendRpc {
    static constexpr std::uint8_t kOpcode = 10;
    static constexpr const char* kName = "Rpc";
    std::int32_t viewId = 0;
    std::string method;
    RpcTarget target = RpcTarget::All;
    std::int32_t targetActor = 0;
    ValueList args;

    static void Fields(auto& self, auto& visit) {
        visit(self.viewId, "viewId");
        visit(self.method, "method");
        visit(self.target, "target");
        visit(self.targetActor, "targetActor");
        visit(self.args, "args");
    }
};
struct RaiseEvent {
    static constexpr std::uint8_t kOpcode = 11;
    static constexpr const char* kName = "RaiseEvent";
    std::uint8_t code = 0;
    Value content;
    EventReceivers receivers = EventReceivers::Others;
    EventCaching caching = EventCaching::DoNotCache;

    static void Fields(auto& self, auto& visit) {
        visit(self.code, "code");
        visit(self.content, "content");
        visit(self.receivers, "receivers");
        visit(self.caching, "caching");
    }
};
struct SetMaster {
    static constexpr std::uint8_t kOpcode = 12;
    static constexpr const char* kName = "SetMaster";
    std::int32_t actorNumber = 0;

    static void Fields(auto& self, auto& visit) { visit(self.actorNumber, "actorNumber"); }
};
struct Ping {
    static constexpr std::uint8_t kOpcode = 13;
    static constexpr const char* kName = "Ping";
    std::int64_t clientTimeMs = 0;

    static void Fields(auto& self, auto& visit) { visit(self.clientTimeMs, "clientTime"); }
};
struct Bye {
    static constexpr std::uint8_t kOpcode = 14;
    static constexpr const char* kName = "Bye";
    static void Fields(auto&, auto&) {}
};
struct SetNickname {
    static constexpr std::uint8_t kOpcode = 15;
    static constexpr const char* kName = "SetNickname";
    std::string nickname;

    static void Fields(auto& self, auto& visit) { visit(self.nickname, "nickname"); }
};

// The master role from one member to another, only while `fromActor` still holds it: several
// members may react to one departure, and a late request must not undo a newer hand-over.
struct HandOverMaster {
    static constexpr std::uint8_t kOpcode = 16;
    static constexpr const char* kName = "HandOverMaster";
    std::int32_t fromActor = 0;
    std::int32_t toActor = 0;

    static void Fields(auto& self, auto& visit) {
        visit(self.fromActor, "fromActor");
        visit(self.toActor, "toActor");
    }
};

using ClientMessage = std::variant<Hello, JoinLobby, LeaveLobby, CreateRoom, JoinRoom, JoinRandomRoom,
                                   LeaveRoom, SetMemberProperties, SetRoomProperties, SendRpc, RaiseEvent,
                                   SetMaster, Ping, Bye, SetNickname, HandOverMaster>;

// Service to client.
struct Welcome {
    static constexpr std::uint8_t kOpcode = 64;
    static constexpr const char* kName = "Welcome";
    std::int64_t serverTimeMs = 0;

    static void Fields(auto& self, auto& visit) { visit(self.serverTimeMs, "serverTime"); }
};
struct OpFailed {
    static constexpr std::uint8_t kOpcode = 65;
    static constexpr const char* kName = "OpFailed";
    std::uint8_t requestOp = 0;  // the opcode of the refused request
    std::int32_t code = 0;
    std::string message;

    static void Fields(auto& self, auto& visit) {
        visit(self.requestOp, "requestOp");
        visit(self.code, "code");
        visit(self.message, "message");
    }
};
struct JoinedLobby {
    static constexpr std::uint8_t kOpcode = 66;
    static constexpr const char* kName = "JoinedLobby";
    static void Fields(auto&, auto&) {}
};
struct LeftLobby {
    static constexpr std::uint8_t kOpcode = 67;
    static constexpr const char* kName = "LeftLobby";
    static void Fields(auto&, auto&) {}
};
struct JoinedRoom {
    static constexpr std::uint8_t kOpcode = 68;
    static constexpr const char* kName = "JoinedRoom";
    RoomData room;
    std::int32_t localActor = 0;
    std::string rejoinToken;
    bool created = false;
    bool rejoined = false;

    static void Fields(auto& self, auto& visit) {
        visit(self.room, "room");
        visit(self.localActor, "localActor");
        visit(self.rejoinToken, "rejoinToken");
        visit(self.created, "created");
        visit(self.rejoined, "rejoined");
    }
};
struct LeftRoom {
    static constexpr std::uint8_t kOpcode = 69;
    static constexpr const char* kName = "LeftRoom";
    static void Fields(auto&, auto&) {}
};
struct MemberJoined {
    static constexpr std::uint8_t kOpcode = 70;
    static constexpr const char* kName = "MemberJoined";
    MemberData member;
    bool returned = false;  // an inactive member came back

    static void Fields(auto& self, auto& visit) {
        visit(self.member, "member");
        visit(self.returned, "returned");
    }
};
struct MemberLeft {
    static constexpr std::uint8_t kOpcode = 71;
    static constexpr const char* kName = "MemberLeft";
    std::int32_t actorNumber = 0;
    bool becameInactive = false;

    static void Fields(auto& self, auto& visit) {
        visit(self.actorNumber, "actorNumber");
        visit(self.becameInactive, "becameInactive");
    }
};
struct MemberPropertiesChanged {
    static constexpr std::uint8_t kOpcode = 72;
    static constexpr const char* kName = "MemberPropertiesChanged";
    std::int32_t actorNumber = 0;
    PropertyTable changed;

    static void Fields(auto& self, auto& visit) {
        visit(self.actorNumber, "actorNumber");
        visit(self.changed, "changed");
    }
};
struct RoomPropertiesChanged {
    static constexpr std::uint8_t kOpcode = 73;
    static constexpr const char* kName = "RoomPropertiesChanged";
    ValueMap changed;
    bool isOpen = true, isVisible = true;

    static void Fields(auto& self, auto& visit) {
        visit(self.changed, "changed");
        visit(self.isOpen, "isOpen");
        visit(self.isVisible, "isVisible");
    }
};
struct MasterChanged {
    static constexpr std::uint8_t kOpcode = 74;
    static constexpr const char* kName = "MasterChanged";
    std::int32_t actorNumber = 0;

    static void Fields(auto& self, auto& visit) { visit(self.actorNumber, "actorNumber"); }
};
struct RpcCall {
    static constexpr std::uint8_t kOpcode = 75;
    static constexpr const char* kName = "RpcCall";
    std::int32_t sender = 0;
    std::int32_t viewId = 0;
    std::string method;
    ValueList args;

    static void Fields(auto& self, auto& visit) {
        visit(self.sender, "sender");
        visit(self.viewId, "viewId");
        visit(self.method, "method");
        visit(self.args, "args");
    }
};
struct EventData {
    static constexpr std::uint8_t kOpcode = 76;
    static constexpr const char* kName = "EventData";
    std::int32_t sender = 0;
    std::uint8_t code = 0;
    Value content;

    static void Fields(auto& self, auto& visit) {
        visit(self.sender, "sender");
        visit(self.code, "code");
        visit(self.content, "content");
    }
};
struct Pong {
    static constexpr std::uint8_t kOpcode = 77;
    static constexpr const char* kName = "Pong";
    std::int64_t clientTimeMs = 0, serverTimeMs = 0;

    static void Fields(auto& self, auto& visit) {
        visit(self.clientTimeMs, "clientTime");
        visit(self.serverTimeMs, "serverTime");
    }
};
struct Disconnect {
    static constexpr std::uint8_t kOpcode = 78;
    static constexpr const char* kName = "Disconnect";
    DisconnectCause cause = DisconnectCause::None;
    std::string message;

    static void Fields(auto& self, auto& visit) {
        visit(self.cause, "cause");
        visit(self.message, "message");
    }
};
struct NicknameChanged {
    static constexpr std::uint8_t kOpcode = 79;
    static constexpr const char* kName = "NicknameChanged";
    std::int32_t actorNumber = 0;
    std::string nickname;

    static void Fields(auto& self, auto& visit) {
        visit(self.actorNumber, "actorNumber");
        visit(self.nickname, "nickname");
    }
};

// The answer of a master (or of a game server that does not hold the room) to a room request:
// the game server to connect to and the room to ask it for. The client connects there, says
// hello, and sends CreateRoom or JoinRoom with `roomName`.
struct GameServerAssigned {
    static constexpr std::uint8_t kOpcode = 80;
    static constexpr const char* kName = "GameServerAssigned";
    std::uint8_t requestOp = 0;  // the request answered: CreateRoom, JoinRoom or JoinRandomRoom
    std::string roomName;        // a create without a name gets one here
    std::string host;
    std::int32_t port = 0;

    static void Fields(auto& self, auto& visit) {
        visit(self.requestOp, "requestOp");
        visit(self.roomName, "roomName");
        visit(self.host, "host");
        visit(self.port, "port", 1, 65535);
    }
};

using ServerMessage =
    std::variant<Welcome, OpFailed, JoinedLobby, LeftLobby, JoinedRoom, LeftRoom, MemberJoined, MemberLeft,
                 MemberPropertiesChanged, RoomPropertiesChanged, MasterChanged, RpcCall, EventData, Pong,
                 Disconnect, NicknameChanged, GameServerAssigned>;

// The opcodes peers speak, as docs/rooms-protocol.md lists them: a deployed client or daemon
// reads them by number, so a message keeps its number for good and a new one takes a free one.
static_assert(Hello::kOpcode == 1);
static_assert(JoinLobby::kOpcode == 2);
static_assert(LeaveLobby::kOpcode == 3);
static_assert(CreateRoom::kOpcode == 4);
static_assert(JoinRoom::kOpcode == 5);
static_assert(JoinRandomRoom::kOpcode == 6);
static_assert(LeaveRoom::kOpcode == 7);
static_assert(SetMemberProperties::kOpcode == 8);
static_assert(SetRoomProperties::kOpcode == 9);
static_assert(SendRpc::kOpcode == 10);
static_assert(RaiseEvent::kOpcode == 11);
static_assert(SetMaster::kOpcode == 12);
static_assert(Ping::kOpcode == 13);
static_assert(Bye::kOpcode == 14);
static_assert(SetNickname::kOpcode == 15);
static_assert(HandOverMaster::kOpcode == 16);
static_assert(Welcome::kOpcode == 64);
static_assert(OpFailed::kOpcode == 65);
static_assert(JoinedLobby::kOpcode == 66);
static_assert(LeftLobby::kOpcode == 67);
static_assert(JoinedRoom::kOpcode == 68);
static_assert(LeftRoom::kOpcode == 69);
static_assert(MemberJoined::kOpcode == 70);
static_assert(MemberLeft::kOpcode == 71);
static_assert(MemberPropertiesChanged::kOpcode == 72);
static_assert(RoomPropertiesChanged::kOpcode == 73);
static_assert(MasterChanged::kOpcode == 74);
static_assert(RpcCall::kOpcode == 75);
static_assert(EventData::kOpcode == 76);
static_assert(Pong::kOpcode == 77);
static_assert(Disconnect::kOpcode == 78);
static_assert(NicknameChanged::kOpcode == 79);
static_assert(GameServerAssigned::kOpcode == 80);

namespace detail {
template <typename Variant, std::size_t... I>
constexpr auto OpcodesOf(std::index_sequence<I...>) {
    return std::array<std::uint8_t, sizeof...(I)>{std::variant_alternative_t<I, Variant>::kOpcode...};
}
template <typename Variant>
inline constexpr auto kOpcodes = OpcodesOf<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>{});

// Client opcodes stay below 64, service opcodes from 64 on, and no two messages share one.
constexpr bool OpcodesAreDistinct() {
    std::array<bool, 256> seen{};
    for (auto op : kOpcodes<ClientMessage>) {
        if (op == 0 || op >= 64 || seen[op]) return false;
        seen[op] = true;
    }
    for (auto op : kOpcodes<ServerMessage>) {
        if (op < 64 || seen[op]) return false;
        seen[op] = true;
    }
    return true;
}
static_assert(OpcodesAreDistinct(), "every message needs an opcode of its own, in its side's range");
}  // namespace detail

inline std::uint8_t OpcodeOf(const ClientMessage& m) {
    return detail::kOpcodes<ClientMessage>[m.index()];
}
inline std::uint8_t OpcodeOf(const ServerMessage& m) {
    return detail::kOpcodes<ServerMessage>[m.index()];
}
// The name of a client request by its opcode ("Unknown" for none), for logs and refusals.
const char* ClientOpName(std::uint8_t opcode);

}  // namespace varn::wire
