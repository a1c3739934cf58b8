// VoiceRoomMembership: the one question the backend's voice token operation asks the room service
// of this daemon: is this account an active member of that room? The room service installs its
// answerer while it runs; without one (no room service here) nobody is a member, so no channel
// token is issued. Thread-safe.
#pragma once

#include <functional>
#include <string>

namespace varnd {

using RoomMembershipQuery = std::function<bool(const std::string& accountId, const std::string& room)>;

// Installs (or, with an empty function, removes) the room service's answerer.
void SetRoomMembershipQuery(RoomMembershipQuery query);
// Asks it; false when no room service answers.
bool IsActiveRoomMember(const std::string& accountId, const std::string& room);

}  // namespace varnd
