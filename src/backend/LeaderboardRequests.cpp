/*
 * Sends statistics and asks for rankings through the session's client, turning answers into calls
 * of the caller's function. Every request method first checks CanSend() and then captures what the
 * answer will need, because the answer may arrive after the call has returned. Three of the board
 * queries share LeaderboardDone; the page query has its own handler, since its caller gets the
 * whole result and not just the entries.
 */
#include "src/backend/LeaderboardRequests.h"

#include <algorithm>
#include <limits>
#include "sdk/backend/BackendClient.h"
#include "src/backend/BackendManager.h"

namespace varn {

namespace {

// One answer handler for the three leaderboard queries; failures are reported under their own name.
std::function<void(Result<backend::LeaderboardResult>)> LeaderboardDone(
    BackendManager& manager, BackendManager::GetLeaderboard callback, const char* errorKey) {
    // errorKey is kept as a bare pointer, so its text must outlive the request; the callers pass
    // string literals. The manager is held by reference and must outlive it too.
    return [&manager, callback = std::move(callback), errorKey](Result<backend::LeaderboardResult> answer) {
        if (answer) {
            if (callback) callback(true, answer.value().entries);
            return;
        }
        // An empty callback silences only the answer: the failure is logged either way.
        if (callback) callback(false, {});
        manager.LogEvent(GameEvents::GameError, {errorKey, answer.error().message});
    };
}

}  // namespace

void LeaderboardRequests::SubmitStatistic(const std::string& statisticName, int statisticValue) {
    if (!_backend.CanSend()) return;
    // Each call sends its own name and value, however quickly calls follow each other.
    _backend.client().UpdateStatistics(
        {{statisticName, statisticValue}},
        [this, statisticName, statisticValue](Result<std::vector<backend::StatisticValue>> answer) {
            if (answer) return;
            // Name and value were captured by copy, so the entry describes the call that failed
            // even after later ones: a statistic "score" of 50 logs as "key score value 50".
            _backend.LogEvent(GameEvents::GameError,
                              {"SubmitStatsError " + answer.error().message,
                               "key " + statisticName + " value " + std::to_string(statisticValue)});
        });
}

void LeaderboardRequests::GetPlayerStatistic(const std::string& statisticName, StatisticCallback callback) {
    if (!_backend.CanSend()) return;
    _backend.client().GetStatistics(
        {statisticName}, [callback, statisticName](Result<std::vector<backend::StatisticValue>> answer) {
            if (!callback) return;
            if (answer) {
                // The list is searched by name, not by position. The 64-bit value is clamped to
                // int, so 3000000000 arrives as 2147483647 instead of wrapping, and the return
                // keeps the fallback below from running as well.
                for (const auto& value : answer.value())
                    if (value.name == statisticName)
                        return callback(true, static_cast<int>(std::clamp<int64_t>(
                                                  value.value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max())));
            }
            // Reached by a failed request and by an answer that lacks the statistic. Callers must
            // go by the false, as -1 can also be a real value.
            callback(false, -1);
        });
}

void LeaderboardRequests::GetTopPlayersLeaderboard(const std::string& leaderboardName, int maxResultsCount,
                                                   GetLeaderboard callback) {
    if (!_backend.CanSend()) return;
    _backend.client().GetLeaderboard(
        leaderboardName, 0, maxResultsCount,
        LeaderboardDone(_backend, std::move(callback), "GetTopPlayersLeaderboardError"));
}

void LeaderboardRequests::GetTopPlayersLeaderboardPage(const std::string& leaderboardName,
                                                       int maxResultsCount, GetLeaderboardPage callback) {
    if (!_backend.CanSend()) return;
    // Starts at position 0 like the plain top list, and logs failures under the same key.
    _backend.client().GetLeaderboard(
        leaderboardName, 0, maxResultsCount,
        [this, callback = std::move(callback)](Result<backend::LeaderboardResult> answer) {
            if (answer) {
                if (callback) callback(true, answer.value());
                return;
            }
            if (callback) callback(false, {});
            _backend.LogEvent(GameEvents::GameError,
                              {"GetTopPlayersLeaderboardError", answer.error().message});
        });
}

void LeaderboardRequests::GetLeaderboardAroundCurrentUser(const std::string& leaderboardName,
                                                          int maxResultsCount, GetLeaderboard callback) {
    if (!_backend.CanSend()) return;
    _backend.client().GetLeaderboardAroundPlayer(
        leaderboardName, maxResultsCount,
        LeaderboardDone(_backend, std::move(callback), "GetLeaderboardAroundCurrentUserError"));
}

void LeaderboardRequests::GetFriendsLeaderboardAroundCurrentUser(const std::string& leaderboardName,
                                                                 int maxResultsCount,
                                                                 GetLeaderboard callback) {
    if (!_backend.CanSend()) return;
    _backend.client().GetFriendLeaderboardAroundPlayer(
        leaderboardName, maxResultsCount,
        LeaderboardDone(_backend, std::move(callback), "GetFriendsLeaderboardAroundCurrentUserError"));
}

}  // namespace varn
