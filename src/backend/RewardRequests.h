// RewardRequests: what the rewards ask of the backend: the daily reward's claim, decided on the
// backend's own clock, with the claim's day and time kept here as the backend recorded them (read
// from the login's player data, followed after each claim); the house adverts of this account and
// the record of each show; and the backend's clock, which needs no login.
//
// Limits: a part of BackendManager, which owns it; main thread only. Like every request of the
// manager, a claim or advert request while offline or logged out is dropped (a claim with a
// `done` fails at once instead, with 1003 or 1123).
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "base/Result.h"
#include "sdk/backend/BackendTypes.h"
#include "src/backend/BackendCallbacks.h"
#include "src/backend/BackendDateTime.h"

namespace varn {

class BackendManager;

class RewardRequests {
  public:
    using ClaimDone = BackendCallbacks::ClaimDone;

    explicit RewardRequests(BackendManager& backend) : _backend(backend) {}

    const BackendDateTime& lastRewardTime() const { return _lastRewardTime; }
    int lastReward() const { return _lastReward; }
    // The claim state stored in the login's player data. A stored time that does not parse
    // leaves the previous value.
    void ReadClaimState(const std::map<std::string, backend::PlayerDataValue>& userData);

    void ClaimDailyRewardPrice(int availableReward);
    void ClaimDailyRewardPrice(int availableReward, ClaimDone done);
    void RecordLastClaimedTime(const std::string& lastClaimedStr);
    void GetAdPlacements(std::function<void(Result<nlohmann::json>)> done);
    void RecordAdImpression(const std::string& placement, const std::string& creative,
                            const std::string& result);
    void GetServerTime(std::function<void(Result<backend::ServerTime>)> done);

  private:
    BackendManager& _backend;
    BackendDateTime _lastRewardTime = BackendDateTime::MinValue();
    int _lastReward = 0;
};

}  // namespace varn
