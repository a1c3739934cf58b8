// FriendRequests: the player's friends on the backend: the list, a friend added (which counts
// toward the friend achievements) and a friend removed (also from the manager's list of friends'
// ids).
//
// Limits: a part of BackendManager, which owns it and keeps that list; main thread only.
// Requests are dropped without a callback while offline or logged out.
#pragma once

#include <string>

#include "src/backend/BackendCallbacks.h"

namespace varn {

class BackendManager;

class FriendRequests {
  public:
    using GetFriends = BackendCallbacks::GetFriends;

    explicit FriendRequests(BackendManager& backend) : _backend(backend) {}

    void GetFriendsList(GetFriends callback);
    void AddFriend(const std::string& friendBackendID);
    void RemoveFriend(const std::string& friendBackendID);

  private:
    BackendManager& _backend;
};

}  // namespace varn
