// RoomMembers: the room as the match sees it: whether this device is in a room and is its master
// client, the room's name, how many members it has, how many seats are left for computer
// players, whether this device is the only member still active, which seat a member holds (its
// "PlayerID" property) and whether a seat's member is in the background.
//
// Limits: a part of VarnNetworkManager, which owns it; main thread only. Out of a room every
// answer is the empty one (false, 0, no seat).
#pragma once

#include <string>

namespace varn {

class VarnNetworkManager;

class RoomMembers {
  public:
    explicit RoomMembers(const VarnNetworkManager& net) : _net(net) {}

    bool IsMasterClient() const;
    bool IsInRoom() const;
    std::string GetRoomName() const;
    int MemberCount() const;
    int GetNumberOfFakePlayers() const;
    bool IsOnlyPlayerInRoom() const;
    bool IsSeatAway(int seat) const;
    // The seat of a member by actor number, -1 when it has none or is not in the room.
    int SeatOf(int actorNumber) const;

  private:
    const VarnNetworkManager& _net;
};

}  // namespace varn
