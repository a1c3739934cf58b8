// LeaderboardRequests: the statistics and the leaderboards ranked by them: a statistic sent
// (each call with its own name and value) or read back, the top of a board (its entries, or the
// whole page with the time of the board's next reset), the board around the player, and the
// board of the player's friends around the player.
//
// Limits: a part of BackendManager, which owns it; main thread only. Requests are dropped
// without a callback while offline or logged out; a failed one answers false and is logged
// under the query's own name.
#pragma once

#include <string>

#include "src/backend/BackendCallbacks.h"

namespace varn {

class BackendManager;

class LeaderboardRequests {
  public:
    using GetLeaderboard = BackendCallbacks::GetLeaderboard;
    using GetLeaderboardPage = BackendCallbacks::GetLeaderboardPage;
    using StatisticCallback = BackendCallbacks::StatisticCallback;

    explicit LeaderboardRequests(BackendManager& backend) : _backend(backend) {}

    void SubmitStatistic(const std::string& statisticName, int statisticValue);
    void GetPlayerStatistic(const std::string& statisticName, StatisticCallback callback);
    void GetTopPlayersLeaderboard(const std::string& leaderboardName, int maxResultsCount,
                                  GetLeaderboard callback);
    void GetTopPlayersLeaderboardPage(const std::string& leaderboardName, int maxResultsCount,
                                      GetLeaderboardPage callback);
    void GetLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                         GetLeaderboard callback);
    void GetFriendsLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                                GetLeaderboard callback);

  private:
    BackendManager& _backend;
};

}  // namespace varn
