// Levels from experience: the thresholds, the level-up rules of GetPlayerLevel, and the XP
// setter's floor at zero.
#include <gtest/gtest.h>

#include <climits>

#include <vector>

#include "src/player/Game.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"
#include "tests/src/backend/BackendTestSupport.h"

namespace varn {
namespace {

TEST(LevelThresholds, TheLevelIsTheLastThresholdReached) {
    struct Case {
        int xp, level, min, max;
    };
    const Case cases[] = {
        {-5, 0, 0, 50},
        {0, 0, 0, 50},
        {1, 0, 0, 50},
        {49, 0, 0, 50},
        {50, 1, 50, 125},
        {124, 1, 50, 125},
        {125, 2, 125, 225},
        {349, 3, 225, 350},
        {350, 4, 350, 500},
        {1624, 9, 1350, 1625},
        {1625, 10, 1625, 1925},
        {100000, 87, 97875, 100100},
        // A player may set their own XP: near the top of int the next threshold is past it.
        {INT_MAX, 13105, 2147254250, INT_MAX},
    };
    for (const auto& c : cases) {
        int min = -1, max = -1;
        EXPECT_EQ(Game::FindMyLevel(c.xp, min, max), c.level) << c.xp;
        EXPECT_EQ(min, c.min) << c.xp;
        EXPECT_EQ(max, c.max) << c.xp;
    }
}

TEST(LevelUps, AreReportedOnceAndNeverForTheFirstCallOrTheRiseToLevelOne) {
    struct Step {
        int xp;
        int level;
        bool didLevelup;
        float normalized;
    };
    const std::vector<std::vector<Step>> runs = {
        // A player at level 3 launching the app, then gaining enough for level 4.
        {{300, 3, false, 0.6f},
         {300, 3, false, 0.6f},
         {350, 4, true, 0.0f},
         {350, 4, false, 0.0f},
         {425, 4, false, 0.5f}},
        // From nothing: level 0 to 1 is never a level-up, 1 to 2 is.
        {{0, 0, false, 0.0f}, {50, 1, false, 0.0f}, {125, 2, true, 0.0f}},
        // Two levels at once report one level-up.
        {{60, 1, false, 0.13333334f}, {360, 4, true, 0.06666667f}},
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        testing::BackendDevice device(nullptr);
        engine::ScopedCurrentApp current(device.app);
        for (const auto& step : runs[r]) {
            SCOPED_TRACE("run " + std::to_string(r) + " xp " + std::to_string(step.xp));
            PlayerProfile::SetPlayerXP(step.xp);
            int calls = 0;
            Game::GetPlayerLevel([&](int level, float normalized, bool didLevelup, float xp, float next) {
                ++calls;
                EXPECT_EQ(level, step.level);
                EXPECT_EQ(didLevelup, step.didLevelup);
                EXPECT_FLOAT_EQ(normalized, step.normalized);
                EXPECT_EQ(xp, static_cast<float>(step.xp));
                EXPECT_EQ(next, static_cast<float>(Game::LevelThreshold(step.level + 1)));
            });
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(Game::globals().curLevel, step.level);
        }
    }
}

TEST(PlayerXP, NegativeExperienceIsStoredAsZeroAndAnnounced) {
    testing::BackendDevice device(nullptr);
    engine::ScopedCurrentApp current(device.app);
    std::vector<int> events;
    auto sub = PlayerProfile::onPlayerXPModifiedEvent().Subscribe([&](int xp) { events.push_back(xp); });

    PlayerProfile::SetPlayerXP(120);
    PlayerProfile::UpdatePlayerXP(200, false);
    PlayerProfile::SetPlayerXP(-20);

    EXPECT_EQ(events, (std::vector<int>{120, 0, 0}));
    EXPECT_EQ(PlayerPreference::playerXP(), 0);
    EXPECT_EQ(PlayerProfile::playerXP(), 0);
}

}  // namespace
}  // namespace varn
