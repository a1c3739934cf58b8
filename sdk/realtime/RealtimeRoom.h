// RealtimeRoom and RealtimeMember: the client's copy of the room it is in, kept current from the
// service's notifications. Members are ordered by actor number, which is their order of entry.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sdk/wire/Messages.h"

namespace varn::realtime {

using RoomOptions = wire::RoomOptionsData;

struct RealtimeMember {
    int actorNumber = 0;
    std::string userId;  // empty unless the room publishes user ids
    std::string nickname;
    bool isInactive = false;
    bool isLocal = false;
    wire::PropertyTable customProperties;

    // "#<actor> <nickname>", for logs.
    std::string Describe() const { return "#" + std::to_string(actorNumber) + " " + nickname; }
};

struct RealtimeRoom {
    std::string name;
    RoomOptions options;
    int masterClientActor = 0;
    std::map<int, RealtimeMember> members;

    const RealtimeMember* GetMember(int actor) const {
        auto it = members.find(actor);
        return it == members.end() ? nullptr : &it->second;
    }
    int memberCount() const { return static_cast<int>(members.size()); }
    int maxPlayers() const { return options.maxPlayers; }
    bool isOpen() const { return options.isOpen; }
    bool isVisible() const { return options.isVisible; }
    // Members in actor order (active and inactive).
    std::vector<const RealtimeMember*> List() const {
        std::vector<const RealtimeMember*> out;
        for (const auto& [a, m] : members) out.push_back(&m);
        return out;
    }
};

}  // namespace varn::realtime
