// RoomsConfig: the operator's settings of one room service core. The defaults suit a single
// daemon on one machine; the daemon maps each field to a flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "sdk/wire/WireLimits.h"
#include "services/rooms/RoomDirectory.h"

namespace varn::rooms {

struct RoomsConfig {
    int maxCcu = 5000;                     // connected clients past their hello; 0: no limit
    std::int64_t serverTimeoutMs = 10000;  // silence after which a client counts as gone
    wire::WireLimits limits;
    double rateMessagesPerSecond = 200;              // sustained per connection
    double rateBurst = 400;                          // bucket size
    std::size_t maxCachedEvents = 512;               // per room
    std::size_t maxMemberPropertyBytes = 64 * 1024;  // per member, all keys together
    std::size_t maxRoomPropertyBytes = 64 * 1024;
    // Memory, counted in bytes held for rooms: one room's cached events and properties (its
    // own and its members'), and every room together. New rooms are refused once a room more
    // could take the service past its budget.
    std::size_t maxRoomBytes = 1024 * 1024;
    std::size_t memoryBudgetBytes = std::size_t{512} * 1024 * 1024;
    int maxRoomsPerConnection = 4;  // rooms a connection created that still live
    // Joins by name that find nothing (a guessed code, a wrong rejoin token): a few are free,
    // then each more waits twice as long as the one before, per connection and per address.
    int joinFailuresFree = 3;             // per connection
    int joinFailuresFreePerAddress = 10;  // per address: players behind one router share it
    std::int64_t joinBackoffMs = 500;
    std::int64_t joinBackoffMaxMs = 60 * 1000;
    std::int32_t maxTtlMs = 5 * 60 * 1000;  // cap of member and empty-room time-to-live
    std::size_t maxNameLength = 128;        // room names, app ids, versions, user ids, nicknames
    std::size_t maxMethodLength = 128;
    // Shared with the game servers of other daemons (`--rooms-directory`); none: this
    // service's rooms are all there is.
    std::shared_ptr<RoomDirectory> directory;
    // Set on a master: it holds no rooms itself and places each new room on the game server
    // this names (host:port), sending the client there; empty when none can take one. A master
    // needs the directory, where it finds rooms by name and for random joins.
    std::function<std::string()> placeNewRooms;
};

}  // namespace varn::rooms
