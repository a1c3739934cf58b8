/*
 * Checks how the backend combines, refuses and resets statistic values. A test logs in a player,
 * posts values to statistics/update with that player's ticket, then reads them back through
 * statistics/get or leaderboard/top. The fixture's clock `now` decides which week a value belongs
 * to, so the weekly test moves it across the boundary instead of waiting. The last test needs no
 * player or call: it asks StatisticVersionAt and NextResetAtMs directly where weeks begin and end.
 */
#include "tests/services/backend/BackendFixture.h"

namespace varn::backend::test {
namespace {

using Statistics = BackendFixture;

// Builds an update body with a list of one item: Stat("Score", 5) is {"statistics": [{"name":
// "Score", "value": 5}]}. The innermost braces become the object and the pair around them the
// list. The value is 64 bits wide so that a test can also send a number over the 32-bit limit.
json Stat(const std::string& name, int64_t value) {
    return {{"statistics", {{{"name", name}, {"value", value}}}}};
}

VARN_ON_EVERY_STORE(Statistics);

TEST_P(Statistics, AggregationFollowsTheDefinition) {
    auto p = Login("stat-agg");
    // All cases run for the same player, so the two Score cases build on each other and their
    // order matters. The first leaves 5 + 9 - 3 = 11; the next adds 2147483647, which would make
    // 2147483658 and is held at 2147483647.
    struct Case {
        const char* statistic;
        std::vector<int64_t> submitted;
        int64_t expected;
    } cases[] = {
        {"HighScoreLeaderboard", {5, 9, 3}, 9},  // highest
        {"Score", {5, 9, -3}, 11},               // sum
        {"Score", {2147483647}, 2147483647},     // sum saturates at the 32-bit limit
        {"WeeklyLeaderboard", {100, 40}, 100},   // highest, this week
    };
    for (const auto& c : cases) {
        for (int64_t v : c.submitted)
            ASSERT_EQ(Call("statistics/update", Stat(c.statistic, v), p.ticket).status, 200);
        auto got = Call("statistics/get", {{"names", {c.statistic}}}, p.ticket);
        // Must stop here on an empty list: [0] on a non-const json array grows it with a null, and
        // the next line would then report a wrong value instead of a missing one.
        ASSERT_EQ(got.body["statistics"].size(), 1u) << c.statistic;
        EXPECT_EQ(got.body["statistics"][0]["value"], c.expected) << c.statistic;
    }
}

TEST_P(Statistics, LastAggregationDefinedInTheStoreIsHonoured) {
    // Definitions are title settings: one written to the store before start applies.
    Stop();
    {
        // The inner block closes this direct handle on the store before Start opens the backend on
        // the same data.
        auto store = OpenStore();
        ASSERT_TRUE(store) << store.error().message;
        ASSERT_TRUE(store.value()->PutStatisticDefinition(
            "VARN", {"Streak", StatisticAggregation::Last, StatisticReset::Never}));
    }
    Start();
    auto p = Login("stat-last");
    // 8 then 2 tells the aggregations apart: last gives 2, highest would give 8 and sum 10.
    for (int v : {8, 2}) ASSERT_EQ(Call("statistics/update", Stat("Streak", v), p.ticket).status, 200);
    EXPECT_EQ(Call("statistics/get", {{"names", {"Streak"}}}, p.ticket).body["statistics"][0]["value"], 2);
}

TEST_P(Statistics, UnknownStatisticsAndBadValuesChangeNothing) {
    auto p = Login("stat-bad");
    ASSERT_EQ(Call("statistics/update", Stat("HighScoreLeaderboard", 10), p.ticket).status, 200);
    // Each case is one refused request on top of the stored 10. The submitted 50, 60 and 70 are
    // higher than 10 on purpose: on a highest-wins statistic, one that slipped through would show
    // in the read after the loop. 2147483648 is just one above the largest value accepted.
    struct Case {
        const char* what;
        json body;
        int code;
    } cases[] = {
        {"unknown name", Stat("NoSuchBoard", 1), 1007},
        {"fraction", {{"statistics", {{{"name", "HighScoreLeaderboard"}, {"value", 1.5}}}}}, 1010},
        {"over 32 bits", Stat("HighScoreLeaderboard", 2147483648LL), 1010},
        {"value as text", {{"statistics", {{{"name", "HighScoreLeaderboard"}, {"value", "50"}}}}}, 1010},
        {"empty list", {{"statistics", json::array()}}, 1000},
        {"twice in one request",
         {{"statistics",
           {{{"name", "HighScoreLeaderboard"}, {"value", 50}},
            {{"name", "HighScoreLeaderboard"}, {"value", 60}}}}},
         1000},
        // The valid first item must not be applied when the second is refused.
        {"good then bad",
         {{"statistics",
           {{{"name", "HighScoreLeaderboard"}, {"value", 70}}, {{"name", "Nope"}, {"value", 1}}}}},
         1007},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call("statistics/update", c.body, p.ticket).code(), c.code) << c.what;
    // One read after all the cases is enough, because an applied 50, 60 or 70 would stay as the
    // highest. The request names no statistic, and this player has a value in only one, so [0] is
    // HighScoreLeaderboard.
    EXPECT_EQ(Call("statistics/get", {}, p.ticket).body["statistics"][0]["value"], 10);
    // Reading an unknown name is refused with the same code as writing it, not answered with an
    // empty list.
    EXPECT_EQ(Call("statistics/get", {{"names", {"NoSuchBoard"}}}, p.ticket).code(), 1007);
}

TEST_P(Statistics, NoValueYetAnswersAnEmptyList) {
    auto p = Login("stat-none");
    // The statistic is defined but this player has not submitted to it: that is a success with
    // nothing in it, unlike an undefined name, which is an error.
    auto r = Call("statistics/get", {{"names", {"WeeklyLeaderboard"}}}, p.ticket);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body["statistics"].empty());
}

TEST_P(Statistics, WeeklyStatisticResetsOnMondayAndKeepsLastWeekReadable) {
    // One minute before the weekly reset, so the scores below count for the week that is about to
    // end.
    now = kMonday + 6 * kDay + 23 * kHour + 59 * 60'000;  // Sunday 23:59 UTC
    auto a = Login("week-a");
    auto b = Login("week-b");
    ASSERT_EQ(Call("statistics/update", Stat("WeeklyLeaderboard", 300), a.ticket).status, 200);
    ASSERT_EQ(Call("statistics/update", Stat("WeeklyLeaderboard", 200), b.ticket).status, 200);
    // The same score on a board that never resets, to show later that only the weekly one is
    // emptied.
    ASSERT_EQ(Call("statistics/update", Stat("HighScoreLeaderboard", 300), a.ticket).status, 200);
    auto before = Call("leaderboard/top", {{"statistic", "WeeklyLeaderboard"}, {"maxResults", 10}}, a.ticket);
    // The version is taken from the answer, so the checks below rest only on its going up by one
    // per week.
    const int64_t lastWeek = before.body["version"];
    EXPECT_EQ(before.body["nextReset"], "2026-12-28T00:00:00.0000000Z");

    // The first millisecond of Monday already belongs to the new week; no request or job in
    // between has to trigger the change.
    now = kMonday + 7 * kDay;  // Monday 00:00 UTC
    auto after = Call("leaderboard/top", {{"statistic", "WeeklyLeaderboard"}, {"maxResults", 10}}, a.ticket);
    EXPECT_EQ(after.body["version"], lastWeek + 1);
    EXPECT_TRUE(after.body["entries"].empty());
    EXPECT_TRUE(
        Call("statistics/get", {{"names", {"WeeklyLeaderboard"}}}, a.ticket).body["statistics"].empty());
    // The all-time board does not reset.
    EXPECT_EQ(
        Call("leaderboard/top", {{"statistic", "HighScoreLeaderboard"}}, a.ticket).body["entries"].size(),
        1u);

    // Last week stays readable, also after a restart.
    for (int round = 0; round < 2; ++round) {
        // Round 0 reads last week from the running backend, round 1 after a restart, when the
        // answer can only come from what was stored. Entries are ranked by value: a with 300, then
        // b with 200.
        auto old =
            Call("leaderboard/top", {{"statistic", "WeeklyLeaderboard"}, {"version", lastWeek}}, a.ticket);
        ASSERT_EQ(old.body["entries"].size(), 2u) << round;
        EXPECT_EQ(old.body["entries"][0]["accountId"], a.accountId);
        EXPECT_EQ(old.body["entries"][1]["value"], 200);
        Restart();
        // Logs in again so that later calls carry a ticket from the restarted backend. The same
        // device name has to lead to the same account, as round 1 compares the old entry with this
        // new accountId.
        a = Login("week-a");
    }
    // A new week's low score is not compared with last week's high one.
    ASSERT_EQ(Call("statistics/update", Stat("WeeklyLeaderboard", 5), a.ticket).status, 200);
    // 5 is kept although the same player had 300 a week earlier: highest is taken within one
    // version only.
    EXPECT_EQ(
        Call("statistics/get", {{"names", {"WeeklyLeaderboard"}}}, a.ticket).body["statistics"][0]["value"],
        5);
    // Two weeks back is gone from the readable set.
    EXPECT_EQ(
        Call("leaderboard/top", {{"statistic", "WeeklyLeaderboard"}, {"version", lastWeek - 1}}, a.ticket)
            .code(),
        1019);
}

TEST(StatisticPeriods, WeeksStartOnMondayUtc) {
    // Two times are in the same week exactly when their versions are equal. The cases sit on both
    // edges, one millisecond apart, so a week has to include its first millisecond and exclude the
    // first one of the next.
    struct Case {
        int64_t at;
        int64_t sameWeekAs;
        bool same;
    } cases[] = {
        {kMonday, kMonday + 7 * kDay - 1, true},  // Monday 00:00 to Sunday 23:59:59.999
        {kMonday - 1, kMonday, false},            // Sunday before
        {kMonday + 7 * kDay, kMonday + 7 * kDay - 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatisticVersionAt(StatisticReset::Weekly, c.at) ==
                      StatisticVersionAt(StatisticReset::Weekly, c.sameWeekAs),
                  c.same)
            << c.at;
    }
    // NextResetAtMs takes a version, not a time. One hour into Monday gives that week's version,
    // whose end is the following Monday, not seven days after the hour asked about.
    EXPECT_EQ(
        *NextResetAtMs(StatisticReset::Weekly, StatisticVersionAt(StatisticReset::Weekly, kMonday + kHour)),
        kMonday + 7 * kDay);
    // Without a reset there is a single period, numbered 0, whatever week the time falls in.
    EXPECT_EQ(StatisticVersionAt(StatisticReset::Never, kMonday), 0);
}

}  // namespace
}  // namespace varn::backend::test
