// Room: the state of one room of the room service: its options and properties, its members by
// actor number (active and inactive), the master client and the event cache. Plain state with
// the small queries the core needs; RoomsCore applies the rules. A room belongs to one app id
// and game version, so rooms can be spread over daemons by that key and name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sdk/wire/Messages.h"
#include "services/rooms/ConnectionSink.h"

namespace varn::rooms {

struct RoomMember {
    int actorNumber = 0;
    ConnectionId connection = 0;  // 0 while inactive
    std::string userId;
    std::string nickname;
    bool isInactive = false;
    std::int64_t inactiveSinceMs = 0;
    wire::PropertyTable properties;
    std::size_t propertyBytes = 0;
    std::string rejoinToken;  // secret: never logged, never sent to other members
};

struct CachedEvent {
    int sender = 0;
    std::uint8_t code = 0;
    wire::Value content;
};

class Room {
  public:
    Room(std::string space, std::string name, wire::RoomOptionsData options, std::uint64_t sequence,
         std::int64_t nowMs)
        : _space(std::move(space)),
          _name(std::move(name)),
          _options(std::move(options)),
          _sequence(sequence),
          _emptySinceMs(nowMs) {}

    const std::string& space() const { return _space; }
    const std::string& name() const { return _name; }
    const wire::RoomOptionsData& options() const { return _options; }
    wire::RoomOptionsData& options() { return _options; }
    std::uint64_t sequence() const { return _sequence; }

    int masterActor() const { return _masterActor; }
    void SetMasterActor(int actor) { _masterActor = actor; }

    std::map<int, RoomMember>& members() { return _members; }
    const std::map<int, RoomMember>& members() const { return _members; }
    RoomMember* Find(int actor) {
        auto it = _members.find(actor);
        return it == _members.end() ? nullptr : &it->second;
    }
    int ActiveCount() const;
    bool IsFull() const { return _options.maxPlayers != 0 && _members.size() >= _options.maxPlayers; }
    int TakeActorNumber() { return _nextActor++; }

    // The active member that follows `afterActor` in actor order, wrapping; 0 when none.
    int NextActiveAfter(int afterActor) const;

    std::vector<CachedEvent>& eventCache() { return _eventCache; }
    std::int64_t emptySinceMs() const { return _emptySinceMs; }
    void SetEmptySinceMs(std::int64_t ms) { _emptySinceMs = ms; }
    std::size_t propertyBytes() const { return _propertyBytes; }
    void SetPropertyBytes(std::size_t bytes) { _propertyBytes = bytes; }
    // Bytes held for the room, as the core counts them against its limits: the room itself,
    // its members, their properties, its own properties and its cached events.
    std::size_t bytes() const { return _bytes; }
    void AddBytes(std::ptrdiff_t delta) {
        _bytes = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(_bytes) + delta);
    }
    // The connection that created the room (connection ids are never reused).
    ConnectionId creator() const { return _creator; }
    void SetCreator(ConnectionId id) { _creator = id; }

    // As the directory offers it to random joins: whether it is listed there, with which
    // lobby-listed properties, and its place in the list (when it was created).
    bool listed = false;
    wire::ValueMap listedLobby;
    double listOrder = 0;

    wire::MemberData Describe(const RoomMember& member) const;
    wire::RoomData Describe() const;

  private:
    std::string _space;
    std::string _name;
    wire::RoomOptionsData _options;
    std::uint64_t _sequence;
    int _masterActor = 0;
    int _nextActor = 1;
    std::map<int, RoomMember> _members;
    std::vector<CachedEvent> _eventCache;
    std::int64_t _emptySinceMs;
    std::size_t _propertyBytes = 0;
    std::size_t _bytes = 0;
    ConnectionId _creator = 0;
};

}  // namespace varn::rooms
