/*
 * Answers questions about a room's members: how many are active, who follows a given actor, and
 * what the wire form of the room holds. Nothing here changes the room.
 */
#include "services/rooms/Room.h"

namespace varn::rooms {

int Room::ActiveCount() const {
    int n = 0;
    for (const auto& [actor, m] : _members) n += m.isInactive ? 0 : 1;
    return n;
}

int Room::NextActiveAfter(int afterActor) const {
    for (auto it = _members.upper_bound(afterActor); it != _members.end(); ++it)
        if (!it->second.isInactive) return it->first;
    // Wraps to the lowest actor: with 1, 3 and 5 active, 1 follows 5. When afterActor alone is
    // active it skips itself, and the answer is 0.
    for (auto it = _members.begin(); it != _members.end() && it->first <= afterActor; ++it)
        if (!it->second.isInactive && it->first != afterActor) return it->first;
    return 0;
}

wire::MemberData Room::Describe(const RoomMember& member) const {
    wire::MemberData d;
    d.actorNumber = member.actorNumber;
    if (_options.publishUserId) d.userId = member.userId;
    d.nickname = member.nickname;
    d.isInactive = member.isInactive;
    d.properties = member.properties;
    return d;
}

wire::RoomData Room::Describe() const {
    wire::RoomData d;
    d.name = _name;
    d.options = _options;
    d.masterActor = _masterActor;
    d.members.reserve(_members.size());
    for (const auto& [actor, m] : _members) d.members.push_back(Describe(m));
    return d;
}

}  // namespace varn::rooms
