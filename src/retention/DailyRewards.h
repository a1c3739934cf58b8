// DailyRewards: the rules and the clock of the daily reward cycle. A logged-in player claims one
// reward a day from a fixed cycle (day 1, day 2, ...); consecutive days advance through it,
// after the last day it starts again at day 1, and a missed day restarts it when `resetPrize`
// is set. The claim state is the backend's (player data "lastReward" and "lastRewardTime"), and
// the current time is the cloud clock's (the backend's own time answer), so changing the
// device clock unlocks nothing. The backend also decides each claim on its own clock and
// records it itself: a claim it refuses is reported (onClaimRefused) and grants nothing.
//
// The cycle (the days' coins and labels, `resetPrize`) comes from the layout, and the title
// data "dailyrewards" replaces it when it holds one, so operators change it without a release.
// The debug offset (`debugTime`, whole hours, settings key "DebugTime") moves this device's view
// of the time only; the backend is not moved by it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "src/backend/BackendDateTime.h"
#include "src/retention/CloudClock.h"

namespace varn {

struct Reward {
    std::string unit;
    int reward = 0;
};

class DailyRewards : public engine::Behaviour {
  public:
    static constexpr int64_t kTicksPerHour = 3600LL * 10'000'000;
    static constexpr int64_t kTicksPerDay = 24 * kTicksPerHour;

    // --- layout fields
    std::vector<Reward> rewards;
    bool keepOpen = false;
    bool resetPrize = true;
    bool useCloudClock = true;
    std::vector<CloudClockService> cloudClockList;
    int maxRetries = 3;
    int instanceId = 0;

    // --- state
    BackendDateTime lastRewardTime = BackendDateTime::MinValue();
    int availableReward = 0;
    int lastReward = 0;
    int debugTimeHours = 0;
    bool isInitialized = false;
    bool isErrorConnect = false;
    std::string errorMessage;

    // Raised when the backend accepted a claim: the day and whether it is the doubled claim.
    engine::Event<int, bool> onClaimPrize;
    // Raised when the backend refused a claim (or could not be reached).
    engine::Event<const Error&> onClaimRefused;
    engine::Event<bool, const std::string&> onInitialize;

    // Starts the clock (the cloud clock when `useCloudClock`), then checks the rewards and
    // raises onInitialize.
    void InitializeTimer();
    void CheckRewards();
    void ClaimPrize() { Claim(false); }
    void ClaimDoublePrize() { Claim(true); }
    bool claimPending() const { return _claimPending; }
    // Entry day - 1 of the cycle; an empty reward outside it.
    Reward GetReward(int day) const;
    // Time left until the next claim, in 100 ns ticks (0 or less: due).
    int64_t GetTimeDifference() const;
    // The clock now (cloud or device), without the debug offset.
    int64_t now() const;
    void SetDebugTimeHours(int hours);
    // Forgets the last claim on this device (debug reset).
    void ResetClaimState();

    // The rule alone: what may be claimed at `nowTicks` (debug offset included) after a last
    // claim at `last` (MinValue: never) of day `last Day`, in a cycle of `cycleDays`.
    struct Evaluation {
        int availableReward = 0;
        int lastReward = 0;
    };
    static Evaluation Evaluate(int64_t nowTicks, const BackendDateTime& last, int lastDay, int cycleDays,
                               bool resetPrize);
    // "{0:D2}:{1:D2}:{2:D2}" of the hours (0-23), minutes and seconds components.
    static std::string FormatDuration(int64_t ticks);
    // A "dailyrewards" title data text: its rewards and resetPrize; none when it holds no cycle.
    static std::optional<std::pair<std::vector<Reward>, bool>> CycleFromTitleData(const std::string& text);

    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnApplicationPause(bool paused) override;

  private:
    engine::Routine InitializeTimerRoutine();
    void Claim(bool doubled);
    void ApplyTitleCycle();
    std::string DebugTimeKey() const;

    bool _claimPending = false;
    // When the backend last refused a claim as not due: the time it gave for the next one.
    int64_t _refusedUntilTicks = 0;
    engine::RoutineHandle _timer;
};

}  // namespace varn
