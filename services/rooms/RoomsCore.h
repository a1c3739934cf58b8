// RoomsCore: the room service without a transport. A transport reports connections, their
// bytes and their loss; the core decodes each message under the wire limits and the
// per-connection rate limit, applies the room rules (lobby, create / join / random join,
// members and actor numbers, properties, remote calls, raised events and their cache, the master
// client, inactive members and rejoin, time-to-live expiry, ping, the concurrent-user limit) and
// answers through a ConnectionSink. A client that breaks a limit or the protocol is sent the
// reason and closed; nobody else is affected.
//
// Single-threaded: every call must come from the same thread. Time comes from the clock given
// at construction, so tests can run it on a simulated clock. Tick() must be called regularly
// (a few times a second) for timeouts and expiry.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <span>
#include <string>
#include <unordered_map>

#include "sdk/wire/LogSink.h"
#include "sdk/wire/Messages.h"
#include "services/rooms/ConnectionSink.h"
#include "services/rooms/JoinThrottle.h"
#include "services/rooms/Room.h"
#include "services/rooms/RoomsConfig.h"
#include "services/rooms/TokenBucket.h"

namespace varn::rooms {

using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic

struct RoomsStats {
    std::size_t connections = 0;
    std::size_t rooms = 0;
    std::uint64_t messagesIn = 0;
    std::uint64_t deliveries = 0;  // messages handed to the sink, one per recipient
    std::uint64_t dropped = 0;     // connections closed for a protocol or rate fault
    std::size_t roomBytes = 0;     // bytes held for rooms, as counted against the memory budget
};

class RoomsCore {
  public:
    RoomsCore(RoomsConfig config, Clock clock, ConnectionSink& sink, wire::LogSink log = {});
    ~RoomsCore();
    RoomsCore(const RoomsCore&) = delete;
    RoomsCore& operator=(const RoomsCore&) = delete;

    // `source` names where the connection comes from (its address without the port), so limits
    // can hold per address; empty when the transport cannot tell.
    void OnConnected(ConnectionId connection, std::string source = {});
    void OnMessage(ConnectionId connection, std::span<const std::uint8_t> bytes);
    // The transport lost the connection (timeout or the peer went away without a goodbye).
    void OnDisconnected(ConnectionId connection);
    // The transport heard from the connection at `atMs` without a message (a keep-alive).
    void NoteAlive(ConnectionId connection, std::int64_t atMs);
    void Tick();
    // Tells every client the service is going away and closes them all.
    void Shutdown();

    RoomsStats stats() const;
    // Whether an active member of a room of this name (in any app id and version) says it is
    // `userId` in its hello; voice channel tokens are issued only to a room's members.
    bool HasActiveMember(const std::string& roomName, const std::string& userId) const;
    const RoomsConfig& config() const { return _config; }

  private:
    struct Connection {
        ConnectionId id = 0;
        bool greeted = false;
        std::string space{};  // app id and game version: clients of different spaces never meet
        std::string userId{}, nickname{};
        bool inLobby = false;
        std::string roomKey{};  // empty when not in a room
        int actor = 0;
        TokenBucket bucket;
        std::int64_t lastHeardMs = 0;
        std::string source{};  // the address it comes from, when the transport tells
        int liveRoomsCreated = 0;
        std::uint32_t protocol = 0;  // of its hello; from 2 it follows GameServerAssigned
    };

    void Handle(Connection& c, wire::ClientMessage&& message);
    void OnHello(Connection& c, wire::Hello& m);
    void OnCreate(Connection& c, wire::CreateRoom& m);
    void OnJoin(Connection& c, wire::JoinRoom& m);
    void OnJoinRandom(Connection& c, wire::JoinRandomRoom& m);
    void OnLeave(Connection& c, const wire::LeaveRoom& m);
    void OnSetMemberProperties(Connection& c, wire::SetMemberProperties& m);
    void OnSetRoomProperties(Connection& c, wire::SetRoomProperties& m);
    void OnRpc(Connection& c, wire::SendRpc& m);
    void OnRaiseEvent(Connection& c, wire::RaiseEvent& m);
    void OnSetMaster(Connection& c, const wire::SetMaster& m);
    void OnHandOverMaster(Connection& c, const wire::HandOverMaster& m);
    void SwitchMaster(Connection& c, Room& room, std::uint8_t op, int actor);
    // Game servers and masters: rooms that live elsewhere, and the directory's list of open rooms.
    bool IsMaster() const { return static_cast<bool>(_config.placeNewRooms); }
    void SendTo(Connection& c, std::uint8_t op, const std::string& roomName, const std::string& address);
    bool JoinRandomThroughDirectory(Connection& c, const wire::JoinRandomRoom& m);
    void Relist(Room& room);
    void Reannounce();

    Room* RoomOf(const Connection& c);
    void EnterRoom(Connection& c, Room& room, bool created);
    void RemoveFromRoom(Connection& c, bool becomeInactive);
    void ExpireMember(Room& room, int actor);
    void MasterLeaving(Room& room, int actor);
    void ExpireRooms(std::int64_t now);
    void ExpireRoom(const std::string& key, std::int64_t now);
    void ExpireSilent(std::int64_t now);

    // Limits (RoomsLimits.cpp): bytes held for rooms, rooms per connection, failed joins.
    int RefuseNewRoom(const Connection& c, std::string& why);
    bool Fits(const Room& room, std::size_t more) const;
    void ChangeBytes(Room& room, std::ptrdiff_t delta);
    static std::size_t MemberBytes(const RoomMember& member);
    static std::size_t JoinerBytes(const Connection& c);
    static std::size_t RoomBytesAtCreation(const Room& room);
    static std::size_t CachedEventBytes(const CachedEvent& event);
    void CacheEvent(Room& room, CachedEvent event);
    void DropCachedEventsOf(Room& room, int actor);
    void EraseMember(Room& room, int actor);
    void RoomRemoved(Room& room);
    std::int64_t JoinWaitMs(const Connection& c) const;
    void JoinFailed(const Connection& c);

    void Send(ConnectionId to, const wire::ServerMessage& message);
    void Broadcast(Room& room, const wire::ServerMessage& message, int exceptActor);
    void SendShared(ConnectionId to, const SharedBytes& bytes);
    void Fail(Connection& c, std::uint8_t op, int code, std::string message);
    void Drop(ConnectionId id, wire::DisconnectCause cause, const std::string& why);
    std::string NewToken();
    std::string NewRoomName(const std::string& space);
    void Log(wire::LogLevel level, const std::string& line) const;

    RoomsConfig _config;
    Clock _clock;
    ConnectionSink& _sink;
    wire::LogSink _log;
    std::unordered_map<ConnectionId, Connection> _connections;
    std::size_t _greetedCount = 0;
    std::map<std::string, std::unique_ptr<Room>> _rooms;  // key: space + '\n' + name
    std::uint64_t _roomSequence = 0;
    std::mt19937_64 _random;
    std::uint64_t _messagesIn = 0, _deliveries = 0, _dropped = 0;
    std::size_t _roomBytes = 0;
    bool _budgetWarned = false;
    JoinThrottle _connectionJoins, _addressJoins;
    std::int64_t _lastForgetMs = 0;
    std::int64_t _lastRegisterMs = INT64_MIN / 2;  // the first tick registers
    bool _directoryDown = false;
    bool _registered = false;  // the directory has known this server once

    // What the tick has to look at, by when: a room that may have an inactive member to expire
    // or may be removed, a connection that may have gone silent. Each entry is checked against
    // the live state when due (a rejoin or a message may have moved the time on), so the tick
    // costs what falls due instead of a walk over every room and connection.
    template <class Id>
    struct Deadline {
        std::int64_t atMs;
        Id id;
        bool operator>(const Deadline& other) const { return atMs > other.atMs; }
    };
    template <class Id>
    using DeadlineQueue = std::priority_queue<Deadline<Id>, std::vector<Deadline<Id>>, std::greater<>>;
    DeadlineQueue<std::string> _roomDeadlines;  // room keys
    DeadlineQueue<ConnectionId> _silenceDeadlines;
};

}  // namespace varn::rooms
