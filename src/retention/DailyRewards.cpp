/*
 * Works out which day of the cycle can be claimed and sends the claim to the backend.
 * InitializeTimer starts a routine that takes the title's cycle, waits for the cloud clock when
 * one is used, runs CheckRewards and raises onInitialize. CheckRewards has Evaluate turn the last
 * claim and the present time into availableReward and lastReward. The answer to a claim arrives in
 * a callback that updates the refusal time, raises an event and runs CheckRewards again.
 */
#include "src/retention/DailyRewards.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/platform/SettingsStore.h"
#include "engine/core/Fields.h"
#include "src/backend/BackendManager.h"
#include "src/player/Game.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(DailyRewards);

namespace {

// One bad entry empties the whole result, so callers detect failure by comparing its size with the
// list's. A unit that is missing or not text stays empty, while a missing, non-integer or negative
// reward is bad.
std::vector<Reward> ReadRewards(const nlohmann::json& list) {
    std::vector<Reward> out;
    for (const auto& entry : list) {
        if (!entry.is_object()) return {};
        Reward r;
        if (auto it = entry.find("unit"); it != entry.end() && it->is_string())
            r.unit = it->get<std::string>();
        if (auto it = entry.find("reward"); it != entry.end() && it->is_number_integer())
            r.reward = it->get<int>();
        else
            return {};
        if (r.reward < 0) return {};
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

void DailyRewards::Deserialize(engine::Fields& fields) {
    if (const nlohmann::json* list = fields.Raw("rewards")) {
        if (!list->is_array()) fields.Fail("rewards", "expected a list of {\"unit\", \"reward\"}");
        rewards = ReadRewards(*list);
        if (rewards.size() != list->size())
            fields.Fail("rewards", "each day needs a \"reward\" of 0 or more coins");
    }
    keepOpen = fields.Get("keepOpen", keepOpen);
    resetPrize = fields.Get("resetPrize", resetPrize);
    useCloudClock = fields.Get("useCloudClock", useCloudClock);
    maxRetries = fields.Get("maxRetries", maxRetries);
    instanceId = fields.Get("instanceId", instanceId);
    if (const nlohmann::json* list = fields.Raw("cloudClockList")) {
        if (!list->is_array())
            fields.Fail("cloudClockList", "expected a list of {\"name\", \"url\", \"timeFormat\"}");
        // The layout's list replaces the services already held instead of adding to them.
        cloudClockList.clear();
        for (const auto& entry : *list) {
            if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() ||
                !entry.contains("timeFormat") || !entry["timeFormat"].is_string())
                fields.Fail("cloudClockList", "each time service needs a \"url\" and a \"timeFormat\"");
            cloudClockList.push_back({entry.value("name", std::string()), entry["url"].get<std::string>(),
                                      entry["timeFormat"].get<std::string>()});
        }
    }
}

std::optional<std::pair<std::vector<Reward>, bool>> DailyRewards::CycleFromTitleData(
    const std::string& text) {
    if (text.empty()) return std::nullopt;
    // The last argument turns parse exceptions off: unreadable text gives a discarded value, which
    // is not an object and so ends as nullopt.
    const auto config = nlohmann::json::parse(text, nullptr, false);
    if (!config.is_object()) return std::nullopt;
    auto list = config.find("rewards");
    if (list == config.end() || !list->is_array() || list->empty() || list->size() > 31) return std::nullopt;
    auto cycle = ReadRewards(*list);
    if (cycle.size() != list->size()) return std::nullopt;
    // Title data without a boolean "resetPrize" means true, whatever the layout said, because
    // ApplyTitleCycle replaces both values together.
    bool reset = true;
    if (auto it = config.find("resetPrize"); it != config.end() && it->is_boolean()) reset = it->get<bool>();
    return std::make_pair(std::move(cycle), reset);
}

// Must run before CheckRewards, since the number of days decides where the cycle wraps. Without a
// backend or an entry the present cycle stays.
void DailyRewards::ApplyTitleCycle() {
    BackendManager* backend = BackendManager::instance();
    if (!backend) return;
    auto it = backend->completeTitleData.find("dailyrewards");
    if (it == backend->completeTitleData.end()) return;
    if (auto cycle = CycleFromTitleData(it->second)) {
        rewards = std::move(cycle->first);
        resetPrize = cycle->second;
    } else {
        engine::Log::Warning("daily rewards: the title's cycle is not readable; the built-in one stays");
    }
}

std::string DailyRewards::DebugTimeKey() const {
    return instanceId == 0 ? std::string("DebugTime") : "DebugTime_" + std::to_string(instanceId);
}

int64_t DailyRewards::now() const {
    engine::App& owner = *app();
    return useCloudClock ? CloudClock::Of(owner).NowTicks(owner) : CloudClock::DeviceTicks(owner);
}

void DailyRewards::InitializeTimer() {
    // A start still waiting for the clock is stopped first, so that two routines do not both raise
    // onInitialize.
    StopRoutine(_timer);
    _timer = StartRoutine(InitializeTimerRoutine());
}

engine::Routine DailyRewards::InitializeTimerRoutine() {
    isInitialized = false;
    isErrorConnect = false;
    errorMessage.clear();
    ApplyTitleCycle();
    if (useCloudClock) {
        // The flag is shared because the clock holds on to the callback: if this routine is
        // stopped while it waits, the callback still has a valid flag to set.
        auto finished = std::make_shared<bool>(false);
        CloudClock::Of(*app()).Start(*app(), cloudClockList, maxRetries, [finished] { *finished = true; });
        co_await engine::WaitUntil([finished] { return *finished; });
        const CloudClock& clock = CloudClock::Of(*app());
        if (clock.state() != CloudClock::State::Initialized) {
            isErrorConnect = true;
            errorMessage = clock.errorMessage();
        }
    }
    if (isErrorConnect) {
        onInitialize.Raise(true, errorMessage);
        co_return;
    }
    isInitialized = true;
    // The saved offset has to be loaded before CheckRewards, which adds it to the time.
    debugTimeHours = app()->settings().GetInt(DebugTimeKey(), 0);
    CheckRewards();
    onInitialize.Raise(false, "");
}

DailyRewards::Evaluation DailyRewards::Evaluate(int64_t nowTicks, const BackendDateTime& last, int lastDay,
                                                int cycleDays, bool resetPrize) {
    if (last == BackendDateTime::MinValue()) return {1, lastDay};
    const int64_t elapsed = nowTicks - last.UtcTicks();
    // A last claim stamped ahead of this clock is not a day old, as the backend also judges.
    if (elapsed < kTicksPerDay) return {0, lastDay};
    // In a cycle of 7 with day 3 claimed 30 hours ago, day 4 is due and 3 stays the last day; with
    // day 7 claimed, day 1 is due and the last day becomes 0, so no tile counts as claimed. After
    // 50 hours, day 3 leads to day 1 with a reset and to day 4 without one. The >= also covers a
    // cycle made shorter than the last claimed day.
    const bool cycleDone = lastDay >= cycleDays;
    if (elapsed < 2 * kTicksPerDay) return cycleDone ? Evaluation{1, 0} : Evaluation{lastDay + 1, lastDay};
    // Two days or more: back to day 1 with a reset; without one the cycle goes on, rather than
    // leave nothing to claim ever again.
    if (resetPrize || cycleDone) return {1, 0};
    return {lastDay + 1, lastDay};
}

void DailyRewards::CheckRewards() {
    // lastReward is read afresh because the end of this method overwrites it, for example with 0
    // when the cycle restarts.
    if (BackendManager* backend = BackendManager::instance()) {
        lastReward = backend->lastReward();
        lastRewardTime = backend->lastRewardTime();
    }
    const int64_t at = now() + debugTimeHours * kTicksPerHour;
    const Evaluation e =
        Evaluate(at, lastRewardTime, lastReward, static_cast<int>(rewards.size()), resetPrize);
    // The backend's refusal holds on its own clock, which the debug offset does not move.
    availableReward = now() < _refusedUntilTicks ? 0 : e.availableReward;
    lastReward = e.lastReward;
}

// The longer of two waits. A claim made 10 hours ago leaves 14 hours, and a debug offset of 4
// hours cuts that to 10; the wait after a refusal is measured without the offset, as in
// CheckRewards.
int64_t DailyRewards::GetTimeDifference() const {
    const int64_t clock = now();
    const int64_t left = lastRewardTime.UtcTicks() + kTicksPerDay - (clock + debugTimeHours * kTicksPerHour);
    return std::max(left, _refusedUntilTicks - clock);
}

std::string DailyRewards::FormatDuration(int64_t ticks) {
    // Parts of a second are dropped: 123,070,000,000 ticks are 12307 seconds, shown as "03:25:07".
    const int64_t seconds = ticks / 10'000'000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600 % 24),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

Reward DailyRewards::GetReward(int day) const {
    if (day < 1 || static_cast<std::size_t>(day) > rewards.size()) return {};
    return rewards[static_cast<std::size_t>(day - 1)];
}

// Saves the offset but does not judge the cycle again; the caller runs CheckRewards for that.
void DailyRewards::SetDebugTimeHours(int hours) {
    debugTimeHours = hours;
    app()->settings().SetInt(DebugTimeKey(), hours);
}

void DailyRewards::ResetClaimState() {
    SetDebugTimeHours(0);
    lastRewardTime = BackendDateTime::MinValue();
    _refusedUntilTicks = 0;
}

// Returns without raising an event when logged out, offline or still waiting for an answer, so a
// caller that wants to tell the player why must check first.
void DailyRewards::Claim(bool doubled) {
    BackendManager* backend = BackendManager::instance();
    if (!backend || !backend->loggedInToCurrentSession() || !Game::isConnectedToInternet()) return;
    if (_claimPending) return;
    if (availableReward == 0) {
        engine::Log::Error("Error! The player is trying to claim the same reward twice.");
        CheckRewards();
        return;
    }
    // Copied because CheckRewards can change availableReward before the answer comes, for example
    // on a pause.
    const int day = availableReward;
    _claimPending = true;
    engine::Handle<DailyRewards> self(this);
    backend->ClaimDailyRewardPrice(day, [self, day, doubled](const std::optional<Error>& error) {
        DailyRewards* me = self.get();
        if (!me) return;
        me->_claimPending = false;
        if (error) {
            // A refusal as not due names the backend's time for the next claim: until then this
            // device shows the countdown to it, whatever its own clock says.
            const std::string& message = error->message;
            // The time is the last word of the message, or all of it when it has no space. If it
            // does not parse, the earlier refusal time stays.
            if (error->code == 1023) {
                const auto space = message.rfind(' ');
                if (auto due = BackendDateTime::Parse(space == std::string::npos ? message
                                                                                 : message.substr(space + 1)))
                    me->_refusedUntilTicks = due.value().UtcTicks();
            }
            // Runs before the event so that listeners already see the effect of the refusal time.
            me->CheckRewards();
            me->onClaimRefused.Raise(*error);
            return;
        }
        me->_refusedUntilTicks = 0;
        const Reward reward = me->GetReward(day);
        engine::Log::Info("ID " + std::to_string(me->instanceId) + " Reward [" +
                          std::to_string(reward.reward) + " " + reward.unit + "] Claimed!");
        // Raised before CheckRewards, so a listener that needs the new state has to run the check
        // itself, as the window does through UpdateTiles.
        me->onClaimPrize.Raise(day, doubled);
        me->CheckRewards();
    });
}

void DailyRewards::OnApplicationPause(bool) {
    // A day may have come due in the background. Before a successful start the cloud clock can
    // still read 0, so nothing is judged then.
    if (isInitialized) CheckRewards();
}

}  // namespace varn
