// PlayerProfileCC: the profile card a player publishes to the other members of a room (name,
// backend account id, avatar index, coin balance). A plain value; Compression writes it to peers
// with its members in this declaration order, which peers rely on.
#pragma once

#include <string>
#include <utility>

namespace varn {

struct PlayerProfileCC {
    std::string playerName;
    std::string backendID;
    int avatarID = 0;
    int totalCoins = 0;

    PlayerProfileCC() = default;
    PlayerProfileCC(std::string playerName_, std::string backendID_, int avatarID_, int totalCoins_)
        : playerName(std::move(playerName_)),
          backendID(std::move(backendID_)),
          avatarID(avatarID_),
          totalCoins(totalCoins_) {}

    void UpdatePlayerName(std::string name) { playerName = std::move(name); }
    void UpdateBackendID(std::string id) { backendID = std::move(id); }
    void UpdateGuestAvatarID(int id) { avatarID = id; }
    void UpdateTotalCoins(int coins) { totalCoins = coins; }

    bool operator==(const PlayerProfileCC&) const = default;
};

}  // namespace varn
