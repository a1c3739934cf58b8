/*
 * Keeps the day and time of the last daily reward and carries reward and advert requests to the
 * backend. ReadClaimState fills both fields from the login's data; a claim with a callback updates
 * them from the backend's answer, while the claim without one and RecordLastClaimedTime set one
 * field each and write it to player data. Advert calls touch no state here, and the server time
 * goes through Client instead of CanSend because it needs no login.
 */
#include "src/backend/RewardRequests.h"

#include "engine/core/Log.h"
#include "sdk/backend/BackendClient.h"
#include "src/backend/BackendManager.h"
#include "src/player/Game.h"

namespace varn {

void RewardRequests::ReadClaimState(const std::map<std::string, backend::PlayerDataValue>& userData) {
    if (auto it = userData.find(std::string(Game::PTD_LASTREWARDTIME)); it != userData.end()) {
        if (auto parsed = BackendDateTime::Parse(it->second.value))
            _lastRewardTime = parsed.value();
        else
            engine::Log::Warning("backend: stored lastRewardTime ignored: " + parsed.error().message);
    }
    {
        auto it = userData.find(std::string(Game::PTD_LASTREWARD));
        // Unlike the time, the day does not keep its previous value: a missing or unreadable entry
        // sets it to 0.
        _lastReward = it == userData.end() ? 0 : BackendManager::ParseInt(it->second.value).value_or(0);
    }
}

void RewardRequests::ClaimDailyRewardPrice(int availableReward) {
    // The day is taken locally before the write and whatever becomes of it; the reward time is not
    // changed here.
    _lastReward = availableReward;
    _backend.UpdateUserData(std::string(Game::PTD_LASTREWARD), std::to_string(availableReward), true);
}

void RewardRequests::ClaimDailyRewardPrice(int availableReward, ClaimDone done) {
    if (!_backend.CanSend()) {
        // Tells the two causes apart at the moment of the claim: logged in with a client gives
        // 1123, anything else gives 1003. The result is captured by value, so a later login does
        // not alter the error.
        const bool loggedIn = _backend.loggedInToCurrentSession() && _backend._session.hasClient();
        _backend.InvokeDelayed("DailyRewardClaimDropped", 0, [done, loggedIn] {
            if (done) done(Error{loggedIn ? 1123 : 1003, loggedIn ? "offline" : "not logged in this run"});
        });
        return;
    }
    _backend.client().ClaimDailyReward(
        availableReward, [this, done](Result<backend::DailyRewardClaim> answer) {
            // A refusal leaves both the day and the time as they were.
            if (!answer) {
                engine::Log::Warning("backend: daily reward claim refused: " + answer.error().message);
                if (done) done(answer.error());
                return;
            }
            // The backend's day wins over the one asked for: if 3 was claimed and the answer says
            // 4, 4 is kept.
            _lastReward = answer.value().day;
            // An unreadable time keeps the earlier one, and the claim still counts as successful.
            if (auto parsed = BackendDateTime::Parse(answer.value().lastRewardTime))
                _lastRewardTime = parsed.value();
            if (done) done(std::nullopt);
        });
}

void RewardRequests::GetAdPlacements(std::function<void(Result<nlohmann::json>)> done) {
    if (!_backend.CanSend()) return;
    _backend.client().GetAdPlacements(std::move(done));
}

void RewardRequests::RecordAdImpression(const std::string& placement, const std::string& creative,
                                        const std::string& result) {
    if (!_backend.CanSend()) return;
    _backend.client().RecordAdImpression(placement, creative, result, [](Result<backend::Done> answer) {
        if (!answer)
            engine::Log::Warning("backend: advert impression not recorded: " + answer.error().message);
    });
}

void RewardRequests::GetServerTime(std::function<void(Result<backend::ServerTime>)> done) {
    std::string why;
    // When there is no client, the reason text becomes the message of the error passed to the
    // caller.
    backend::BackendClient* client = _backend.Client(&why);
    if (!client) {
        _backend.InvokeDelayed("ServerTimeFailed", 0, [done, why] {
            if (done) done(Error{1123, why});
        });
        return;
    }
    client->GetServerTime(std::move(done));
}

void RewardRequests::RecordLastClaimedTime(const std::string& lastClaimedStr) {
    auto parsed = BackendDateTime::Parse(lastClaimedStr);
    if (!parsed) {
        // Writing it would store a time that no later login could read back.
        engine::Log::Error("backend: claim time not recorded: " + parsed.error().message);
        return;
    }
    // The parsed form is kept for this run, while the original text is what goes to player data,
    // where ReadClaimState parses it at a later login.
    _lastRewardTime = parsed.value();
    _backend.UpdateUserData(std::string(Game::PTD_LASTREWARDTIME), lastClaimedStr, true);
}

}  // namespace varn
