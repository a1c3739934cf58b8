// The messages of the room protocol between a realtime client and the room service. Each one
// travels as a MessagePack array whose first element is its opcode; docs/rooms-protocol.md is
// the reference for peers. These are plain data: Codec turns them into bytes and back.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "sdk/wire/ResultCodes.h"
#include "sdk/wire/Value.h"

namespace varn::wire {

inline constexpr std::uint32_t kProtocolVersion = 1;

enum class RpcTarget : std::uint8_t { All = 0, Others = 1, One = 2 };
enum class EventReceivers : std::uint8_t { Others = 0, All = 1, MasterClient = 2 };
enum class EventCaching : std::uint8_t { DoNotCache = 0, AddToRoomCache = 1 };

struct RoomOptionsData {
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
};

struct MemberData {
    std::int32_t actorNumber = 0;
    std::string userId;  // empty unless the room publishes user ids
    std::string nickname;
    bool isInactive = false;
    PropertyTable properties;
};

struct RoomData {
    std::string name;
    RoomOptionsData options;
    std::int32_t masterActor = 0;
    std::vector<MemberData> members;  // ascending actor number
};

// Client to service.
struct Hello {
    std::uint32_t protocol = kProtocolVersion;
    std::string appId, gameVersion, userId, nickname;
};
struct JoinLobby {};
struct LeaveLobby {};
struct CreateRoom {
    std::string name;  // empty: the service picks a unique one
    RoomOptionsData options;
};
struct JoinRoom {
    std::string name;
    std::int32_t rejoinActor = 0;  // non-zero: come back as this inactive member
    std::string rejoinToken;       // the secret the service handed out with that membership
};
struct JoinRandomRoom {
    std::uint8_t expectedMaxPlayers = 0;  // 0: any
    ValueMap filter;                      // equality on lobby-listed properties
};
struct LeaveRoom {
    bool becomeInactive = false;
};
struct SetMemberProperties {
    std::int32_t actorNumber = 0;
    PropertyTable properties;
};
struct SetRoomProperties {
    ValueMap properties;
    std::int8_t setOpen = -1;  // -1 unchanged, 0 closed, 1 open
    std::int8_t setVisible = -1;
};
struct SendRpc {
    std::int32_t viewId = 0;
    std::string method;
    RpcTarget target = RpcTarget::All;
    std::int32_t targetActor = 0;
    ValueList args;
};
struct RaiseEvent {
    std::uint8_t code = 0;
    Value content;
    EventReceivers receivers = EventReceivers::Others;
    EventCaching caching = EventCaching::DoNotCache;
};
struct SetMaster {
    std::int32_t actorNumber = 0;
};
struct Ping {
    std::int64_t clientTimeMs = 0;
};
struct Bye {};
struct SetNickname {
    std::string nickname;
};

using ClientMessage = std::variant<Hello, JoinLobby, LeaveLobby, CreateRoom, JoinRoom, JoinRandomRoom,
                                   LeaveRoom, SetMemberProperties, SetRoomProperties, SendRpc, RaiseEvent,
                                   SetMaster, Ping, Bye, SetNickname>;

// Service to client.
struct Welcome {
    std::int64_t serverTimeMs = 0;
};
struct OpFailed {
    std::uint8_t requestOp = 0;  // the opcode of the refused request
    std::int32_t code = 0;
    std::string message;
};
struct JoinedLobby {};
struct LeftLobby {};
struct JoinedRoom {
    RoomData room;
    std::int32_t localActor = 0;
    std::string rejoinToken;
    bool created = false;
    bool rejoined = false;
};
struct LeftRoom {};
struct MemberJoined {
    MemberData member;
    bool returned = false;  // an inactive member came back
};
struct MemberLeft {
    std::int32_t actorNumber = 0;
    bool becameInactive = false;
};
struct MemberPropertiesChanged {
    std::int32_t actorNumber = 0;
    PropertyTable changed;
};
struct RoomPropertiesChanged {
    ValueMap changed;
    bool isOpen = true, isVisible = true;
};
struct MasterChanged {
    std::int32_t actorNumber = 0;
};
struct RpcCall {
    std::int32_t sender = 0;
    std::int32_t viewId = 0;
    std::string method;
    ValueList args;
};
struct EventData {
    std::int32_t sender = 0;
    std::uint8_t code = 0;
    Value content;
};
struct Pong {
    std::int64_t clientTimeMs = 0, serverTimeMs = 0;
};
struct Disconnect {
    DisconnectCause cause = DisconnectCause::None;
    std::string message;
};
struct NicknameChanged {
    std::int32_t actorNumber = 0;
    std::string nickname;
};

using ServerMessage = std::variant<Welcome, OpFailed, JoinedLobby, LeftLobby, JoinedRoom, LeftRoom,
                                   MemberJoined, MemberLeft, MemberPropertiesChanged, RoomPropertiesChanged,
                                   MasterChanged, RpcCall, EventData, Pong, Disconnect, NicknameChanged>;

// Opcodes: client messages are 1 + their index, service messages 64 + theirs.
inline std::uint8_t OpcodeOf(const ClientMessage& m) {
    return static_cast<std::uint8_t>(1 + m.index());
}
inline std::uint8_t OpcodeOf(const ServerMessage& m) {
    return static_cast<std::uint8_t>(64 + m.index());
}
const char* ClientOpName(std::uint8_t opcode);

}  // namespace varn::wire
