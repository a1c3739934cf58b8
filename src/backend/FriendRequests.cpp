/*
 * Passes friend requests to the session's client and handles the answers as they arrive, possibly
 * after the call has returned, so this object must outlive its pending requests. Local effects
 * wait for a successful answer; errors go to the log.
 */
#include "src/backend/FriendRequests.h"

#include "sdk/backend/BackendClient.h"
#include "src/backend/BackendManager.h"

namespace varn {

void FriendRequests::GetFriendsList(GetFriends callback) {
    if (!_backend.CanSend()) return;
    _backend.client().GetFriendsList([this, callback](Result<std::vector<backend::FriendInfo>> answer) {
        if (answer) {
            if (callback) callback(true, answer.value());
            return;
        }
        if (callback) callback(false, {});
        _backend.LogEvent(GameEvents::GameError, {"GetFriendsListError", answer.error().message});
    });
}

void FriendRequests::AddFriend(const std::string& friendBackendID) {
    if (!_backend.CanSend()) return;
    _backend.client().AddFriend(friendBackendID, [this](Result<backend::FriendInfo> answer) {
        if (!answer) {
            _backend.LogEvent(GameEvents::GameError, {"AddFriendError", answer.error().message});
            return;
        }
        // One added friend counts toward all three goals at once, so the first success moves each
        // of them by 1.
        for (auto id : {AchievementID::add1friend, AchievementID::add10friends, AchievementID::add25friends})
            _backend.achievements.IncrementAchievement(id, 1);
    });
}

void FriendRequests::RemoveFriend(const std::string& friendBackendID) {
    if (!_backend.CanSend()) return;
    // The id is copied into the handler, since the caller's string may be gone by the time the
    // answer comes.
    _backend.client().RemoveFriend(friendBackendID, [this, friendBackendID](Result<bool> answer) {
        if (!answer) {
            _backend.LogEvent(GameEvents::GameError, {"RemoveFriendError", answer.error().message});
            return;
        }
        std::erase(_backend.FriendsBackendIDs, friendBackendID);
    });
}

}  // namespace varn
