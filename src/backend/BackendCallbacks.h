// BackendCallbacks: the shapes of the answers the backend manager hands back, in one place so
// that the manager and the parts it is made of (src/backend/*Requests, BackendSession,
// LoginPayloadMerge) name the same types; BackendManager gives each its old name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "sdk/backend/BackendTypes.h"

namespace varn {

struct BackendCallbacks {
    using LoginError = std::optional<Error>;
    using GetTitleNews =
        std::function<void(bool success, const std::string& titleText, const std::string& bodyText)>;
    using GetLeaderboard =
        std::function<void(bool success, const std::vector<backend::LeaderboardEntry>& entries)>;
    // The whole answer, with the time of the board's next reset.
    using GetLeaderboardPage = std::function<void(bool success, const backend::LeaderboardResult& page)>;
    using GetFriends = std::function<void(bool success, const std::vector<backend::FriendInfo>& friends)>;
    using DataCallback = std::function<void(bool found, const std::string& value)>;
    using FriendDataCallback = std::function<void(bool found, const std::string& value,
                                                  const std::optional<backend::FriendInfo>& friendRecord)>;
    using AccountInfoCallback =
        std::function<void(bool success, const std::optional<backend::AccountInfo>& info)>;
    using StatisticCallback = std::function<void(bool success, int value)>;
    // An avatar picture is named by its asset path; none when there is no valid avatar.
    using ImageCallback = std::function<void(const std::optional<std::string>& avatarImage)>;
    // A daily reward claim's end: the backend's error when it refused or could not be reached.
    using ClaimDone = std::function<void(const std::optional<Error>& error)>;
};

}  // namespace varn
