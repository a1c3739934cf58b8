/*
 * Answers questions about the room by reading the client's current room afresh on each call, so
 * nothing is cached and a membership or property change shows at the next call.
 */
#include "src/net/match/RoomMembers.h"

#include "src/net/match/VarnNetworkManager.h"
#include "src/net/services/RoomServiceManager.h"

namespace varn {

bool RoomMembers::IsMasterClient() const {
    return _net._rooms && _net.client().isMasterClient();
}

bool RoomMembers::IsInRoom() const {
    return _net._rooms && _net.client().inRoom();
}

std::string RoomMembers::GetRoomName() const {
    const auto* room = IsInRoom() ? _net.client().currentRoom() : nullptr;
    return room ? room->name : std::string();
}

// Needs `_rooms` to be set, since client() dereferences it; IsInRoom and IsMasterClient test that
// first.
int RoomMembers::MemberCount() const {
    const auto* room = _net.client().currentRoom();
    return room ? room->memberCount() : 0;
}

int RoomMembers::GetNumberOfFakePlayers() const {
    const auto* room = _net.client().currentRoom();
    // With 4 places and 3 members, 1 is left.
    return room ? room->maxPlayers() - room->memberCount() : 0;
}

bool RoomMembers::IsOnlyPlayerInRoom() const {
    const auto* room = _net.client().currentRoom();
    if (!room) return false;
    if (room->memberCount() == 1) return true;
    int active = 0;
    // Members who dropped out can still be listed as inactive: of three with two inactive, one is
    // active, giving true.
    for (const auto* member : room->List()) active += member->isInactive ? 0 : 1;
    return active == 1;
}

bool RoomMembers::IsSeatAway(int seat) const {
    const auto* room = _net.client().currentRoom();
    if (!room) return false;
    for (const auto* member : room->List()) {
        // This device's own seat is skipped, so it is never reported away; a member without a seat
        // reads as -1.
        if (member->isLocal ||
            _net.GetCustomProperties<int>(VarnNetworkManager::kPlayerID, *member).value_or(-1) != seat)
            continue;
        return _net.GetCustomProperties<bool>(RoomServiceManager::kWentToBackgroundKey, *member)
            .value_or(false);
    }
    return false;
}

int RoomMembers::SeatOf(int actorNumber) const {
    const auto* room = _net.client().currentRoom();
    const auto* member = room ? room->GetMember(actorNumber) : nullptr;
    if (!member) return -1;
    // The -1 fails IsSeat, which callers check before indexing Players.
    return _net.GetCustomProperties<int>(VarnNetworkManager::kPlayerID, *member).value_or(-1);
}

}  // namespace varn
