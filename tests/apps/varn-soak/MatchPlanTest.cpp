// A soak match is drawn from its seed alone, so that a reported seed replays the same match, and
// every plan is one the game can play: random rooms of four with one to four bots, private rooms
// of three to six bots whose first creates the room, faults within their ranges.
#include <gtest/gtest.h>

#include <set>

#include "apps/varn-soak/MatchPlan.h"

namespace varn::soak {
namespace {

// Compares two draws of the same seed by their description and then by each bot's arguments, which
// are what a replay passes on.
TEST(SoakMatchPlan, ASeedAlwaysDrawsTheSamePlan) {
    for (std::uint64_t seed : {1ull, 2ull, 77ull, 123456789ull}) {
        const MatchPlan a = PlanMatch(seed), b = PlanMatch(seed);
        EXPECT_EQ(a.Describe(), b.Describe()) << seed;
        // Both lists must have the same length before the loop uses one index for both.
        ASSERT_EQ(a.bots.size(), b.bots.size());
        for (std::size_t i = 0; i < a.bots.size(); ++i)
            EXPECT_EQ(BotFaultArgs(a.bots[i]), BotFaultArgs(b.bots[i]));
    }
    // Guards against a planner that ignores its seed, which would pass every comparison above.
    EXPECT_NE(PlanMatch(1).Describe(), PlanMatch(2).Describe());
}

// Checks the limits of each plan and collects the variants that turn up in sets, which are
// compared after the loop.
TEST(SoakMatchPlan, EveryPlanIsPlayableAndTheMixCoversEachKind) {
    std::set<int> privateSeats;
    std::set<std::size_t> randomBots;
    std::set<BotFault::Kind> faults;
    bool creatorFaulted = false;
    // The seeds are fixed, so a failure comes back on every run, and the trace below shows the
    // plan that caused it.
    for (std::uint64_t seed = 1; seed <= 2000; ++seed) {
        const MatchPlan p = PlanMatch(seed);
        SCOPED_TRACE(p.Describe());
        if (p.kind == RoomKind::Random) {
            EXPECT_EQ(p.seats, 4);
            EXPECT_GE(p.bots.size(), 1u);
            EXPECT_LE(p.bots.size(), 4u);
            randomBots.insert(p.bots.size());
            for (const auto& b : p.bots) EXPECT_FALSE(b.creates);
        } else {
            EXPECT_GE(p.seats, 3);
            EXPECT_LE(p.seats, 6);
            // In a private room bots fill every seat, whereas a random room of four may have fewer
            // bots than seats.
            EXPECT_EQ(p.bots.size(), static_cast<std::size_t>(p.seats));
            privateSeats.insert(p.seats);
            EXPECT_TRUE(p.bots.front().creates);
            for (std::size_t i = 1; i < p.bots.size(); ++i) EXPECT_FALSE(p.bots[i].creates);
            creatorFaulted |= p.bots.front().fault.has_value();
        }
        for (const auto& b : p.bots) {
            if (!b.fault) continue;
            faults.insert(b.fault->kind);
            EXPECT_GE(b.fault->round, 1);
            EXPECT_LE(b.fault->round, 8);
            switch (b.fault->kind) {
                case BotFault::Kind::Leave:
                    // Leaving is final and has no duration, so seconds stays 0.
                    EXPECT_EQ(b.fault->seconds, 0);
                    break;
                case BotFault::Kind::Drop:
                    EXPECT_GE(b.fault->seconds, 1);
                    EXPECT_LE(b.fault->seconds, 30);
                    break;
                case BotFault::Kind::Background:
                    EXPECT_GE(b.fault->seconds, 1);
                    EXPECT_LE(b.fault->seconds, 150);
                    break;
            }
        }
    }
    // Equality checks both ways: each size from 3 to 6 was drawn, and no other size was.
    EXPECT_EQ(privateSeats, (std::set<int>{3, 4, 5, 6}));
    EXPECT_EQ(randomBots, (std::set<std::size_t>{1, 2, 3, 4}));
    EXPECT_EQ(faults.size(), 3u);
    EXPECT_TRUE(creatorFaulted) << "the room's first master must be among the faulted";
}

TEST(SoakMatchPlan, FaultsBecomeTheBotsOwnOptions) {
    // The seed comes first in every case. A fault adds one option: a drop in round 2 for 17
    // seconds gives "2:17", while a leave gives the round alone.
    struct Case {
        std::optional<BotFault> fault;
        std::vector<std::string> args;
    } cases[] = {
        {std::nullopt, {"--seed", "9"}},
        {BotFault{BotFault::Kind::Leave, 3, 0}, {"--seed", "9", "--leave", "3"}},
        {BotFault{BotFault::Kind::Drop, 2, 17}, {"--seed", "9", "--drop", "2:17"}},
        {BotFault{BotFault::Kind::Background, 5, 150}, {"--seed", "9", "--background", "5:150"}},
    };
    for (const auto& c : cases) {
        BotPlan bot;
        bot.seed = 9;
        bot.fault = c.fault;
        EXPECT_EQ(BotFaultArgs(bot), c.args);
    }
}

}  // namespace
}  // namespace varn::soak
