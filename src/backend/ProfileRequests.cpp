/*
 * Writes the player's name and avatar to the backend and finds avatar pictures by index. The
 * avatar URL field carries that index as text, so both picture methods parse it and treat a
 * negative or unreadable value as no avatar. The local picture comes from this device's preference
 * first and the account second; another player's comes from the given URL first and an account
 * request second.
 */
#include "src/backend/ProfileRequests.h"

#include "sdk/backend/BackendClient.h"
#include "src/backend/BackendManager.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"

namespace varn {

void ProfileRequests::UpdateUserTitleDisplayName(const std::string& name) {
    if (!_backend.CanSend()) return;
    _backend.client().UpdateDisplayName(name, [this, name](Result<std::string> answer) {
        // The local name changes only after the backend accepts, so a refused name leaves the old
        // one in place. The name stored is the one asked for, not the text in the answer.
        if (answer)
            PlayerProfile::SetPlayerName(name);
        else
            _backend.LogEvent(GameEvents::GameError,
                              {"UpdateUserTitleDisplayNameError", answer.error().message});
    });
}

void ProfileRequests::UpdateUserAvatarURL(const std::string& url) {
    if (!_backend.CanSend()) return;
    _backend.client().UpdateAvatarUrl(url, [this](Result<std::string> answer) {
        if (!answer)
            _backend.LogEvent(GameEvents::GameError, {"UpdateUserAvatarURLError", answer.error().message});
    });
}

std::string ProfileRequests::GetLocalUserAvatarURL() const {
    return _backend.userAccountInfo ? _backend.userAccountInfo->avatarUrl : "";
}

void ProfileRequests::GetLocalPlayerProfileImage(ImageCallback callback) {
    // For other login types the callback is not called at all.
    if (PlayerPreference::loginType() != LoginType::Guest) return;
    // The account is consulted only when this device has no index and the run is logged in. With a
    // local index of -1 and an account value of "4", avatar 4 is stored as the guest's own and its
    // picture returned.
    if (PlayerPreference::avatarIndex() < 0 && _backend.loggedInToCurrentSession()) {
        const int index = BackendManager::ParseInt(GetLocalUserAvatarURL()).value_or(-1);
        if (index >= 0) {
            PlayerProfile::SetGuestAvatarIndex(index);
            if (callback) callback(BackendManager::AvatarImage(index));
        } else if (callback) {
            callback(std::nullopt);
        }
        return;
    }
    if (callback) callback(BackendManager::AvatarImage(PlayerPreference::avatarIndex()));
}

void ProfileRequests::GetProfileImage(const std::string& backendId, const std::string& avatarUrl,
                                      ImageCallback callback) {
    // A value such as "7" is answered at once with no request; text that does not parse becomes -1
    // and leads to the account lookup below.
    const int index = BackendManager::ParseInt(avatarUrl).value_or(-1);
    if (index >= 0) {
        if (callback) callback(BackendManager::AvatarImage(index));
        return;
    }
    _backend.GetPlayerAccountInfo(
        backendId, [callback](bool success, const std::optional<backend::AccountInfo>& info) {
            if (!callback) return;
            // A failed lookup, a missing account and an unreadable index all become -1, so the
            // caller gets nullopt for each.
            const int found = success && info ? BackendManager::ParseInt(info->avatarUrl).value_or(-1) : -1;
            callback(found >= 0 ? BackendManager::AvatarImage(found) : std::nullopt);
        });
}

}  // namespace varn
