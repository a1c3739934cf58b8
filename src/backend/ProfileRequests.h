// ProfileRequests: the player's profile as others see it: the display name (taken locally once
// the backend accepted it), the avatar, stored as its index in the account's avatar URL, and the
// avatar pictures of the local player (from the account when this device has none yet) and of
// another player (from the URL given, else from their account).
//
// Limits: a part of BackendManager, which owns it; main thread only. Only guests have local
// avatar pictures; writes are dropped while offline or logged out.
#pragma once

#include <string>

#include "src/backend/BackendCallbacks.h"

namespace varn {

class BackendManager;

class ProfileRequests {
  public:
    using ImageCallback = BackendCallbacks::ImageCallback;

    explicit ProfileRequests(BackendManager& backend) : _backend(backend) {}

    void UpdateUserTitleDisplayName(const std::string& name);
    void UpdateUserAvatarURL(const std::string& url);
    std::string GetLocalUserAvatarURL() const;
    void GetLocalPlayerProfileImage(ImageCallback callback);
    void GetProfileImage(const std::string& backendId, const std::string& avatarUrl, ImageCallback callback);

  private:
    BackendManager& _backend;
};

}  // namespace varn
