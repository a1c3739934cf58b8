// DailyRewardClaims: the backend's own rule for the daily reward cycle, so that the device's
// clock never decides whether a reward is due. The account's last claim (player data
// "lastReward" and "lastRewardTime") and the backend's clock give the one day that may be
// claimed now, or the time from which the next one may; the cycle (its length and whether a
// missed day restarts it) comes from the title data "dailyrewards".
//
// Rule: never claimed -> day 1; less than 24 h since the last claim (or a last claim that lies
// in the future) -> nothing; 24 to 48 h -> the next day, day 1 after the last day of the cycle;
// 48 h or more -> day 1 when a missed day restarts the cycle, the next day otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varn::backend {

struct DailyRewardCycle {
    static constexpr int kDefaultDays = 7;
    static constexpr int kMaxDays = 31;
    int days = kDefaultDays;
    bool resetPrize = true;

    // The cycle of a "dailyrewards" title data text: {"rewards": [...one per day...],
    // "resetPrize": bool}. A missing or unreadable text gives the default cycle.
    static DailyRewardCycle FromTitleData(std::string_view text);
};

struct DailyRewardDue {
    int day = 0;          // the day that may be claimed now; 0 when none is
    int64_t dueAtMs = 0;  // when day is 0: the time from which the next one may be claimed
};

// `lastDay` is the stored last claimed day (0 when none), `lastClaimMs` the stored claim time
// (none when never claimed or unreadable).
DailyRewardDue DueDailyReward(int64_t nowMs, int lastDay, std::optional<int64_t> lastClaimMs,
                              const DailyRewardCycle& cycle);

// Milliseconds since the Unix epoch of a stored date-time text of the game
// (2021-03-05T14:07:09.1234567Z, or with a +hh:mm / -hh:mm offset, or no zone: taken as UTC);
// none when it is not one.
std::optional<int64_t> ParseStoredDateTime(std::string_view text);

}  // namespace varn::backend
