// PlayerDataRequests: the player's records on the backend: a player data key written (retried
// while online, see UpdateUserData), read from the login's copy for the local player or asked
// for another player (with the friend record it was asked for), another player's account, and
// the coin balance's changes that Currency raises.
//
// Limits: a part of BackendManager, which owns it and keeps the login's copy; main thread only.
// Requests are dropped without a callback while offline or logged out; there is no offline
// queue: a value goes up when it is written again.
#pragma once

#include <optional>
#include <string>

#include "sdk/backend/BackendTypes.h"
#include "src/backend/BackendCallbacks.h"

namespace varn {

class BackendManager;

class PlayerDataRequests {
  public:
    using DataCallback = BackendCallbacks::DataCallback;
    using FriendDataCallback = BackendCallbacks::FriendDataCallback;
    using AccountInfoCallback = BackendCallbacks::AccountInfoCallback;

    explicit PlayerDataRequests(BackendManager& backend) : _backend(backend) {}

    void UpdateUserData(const std::string& key, const std::string& value, bool isPrivateUserData);
    void GetLocalPlayerTitleData(const std::string& key, const DataCallback& callback) const;
    std::optional<backend::PlayerDataValue> GetLocalPlayerTitleDataValue(const std::string& key) const;
    void GetPlayerTitleData(const std::string& backendId, const std::string& key, DataCallback callback);
    void GetPlayerTitleData(const std::string& backendId, const backend::FriendInfo& friendRecord,
                            const std::string& key, FriendDataCallback callback);
    void GetPlayerAccountInfo(const std::string& backendId, AccountInfoCallback callback);
    void AddVirtualCurrency(int amount);
    void SubtractVirtualCurrency(int amount);

  private:
    BackendManager& _backend;
};

}  // namespace varn
