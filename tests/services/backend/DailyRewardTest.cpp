// The daily reward claim is decided on the backend's clock, from the account's recorded last
// claim: what the device believes about the time never unlocks a reward.
#include "services/backend/DailyRewardClaims.h"
#include "services/backend/DateTimeText.h"
#include "tests/services/backend/BackendFixture.h"

namespace varn::backend::test {
namespace {

using DailyReward = BackendFixture;

// This covers the TEST_P cases only. The DailyRewardCycle tests below are plain TESTs that need no
// backend, so they run once rather than once per store.
VARN_ON_EVERY_STORE(DailyReward);

// Each row plants a last claim in a fresh account's player data, claims a day, then reads the data
// back. Code 1023 means that nothing is due yet, 1024 that a reward is due but for another day.
// After day 3, for example, a gap of 30 h makes day 4 due, while 50 h starts the cycle again at
// day 1.
TEST_P(DailyReward, TheBackendsClockDecidesWhichDayIsDue) {
    struct Case {
        const char* what;
        int lastDay;           // 0: never claimed
        int64_t claimedAgoMs;  // before the backend's now; negative: stamped ahead of it
        int claim;
        int expectCode;  // 0: accepted
    };
    const Case cases[] = {
        {"first claim ever", 0, 0, 1, 0},
        {"first claim must be day 1", 0, 0, 2, 1024},
        {"30 h after day 3 of 7: day 4", 3, 30 * kHour, 4, 0},
        {"30 h after day 3: not day 1", 3, 30 * kHour, 1, 1024},
        {"20 h after a claim: nothing yet", 2, 20 * kHour, 3, 1023},
        {"50 h after day 3 with a reset: day 1 again", 3, 50 * kHour, 1, 0},
        {"50 h after day 3 with a reset: not day 4", 3, 50 * kHour, 4, 1024},
        {"day 7 of 7 yesterday: day 1", 7, 25 * kHour, 1, 0},
        {"a claim stamped two days ahead unlocks nothing", 1, -48 * kHour, 2, 1023},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new account per row keeps one row's recorded claim from deciding the next.
        auto p = Login("dr-table-" + std::to_string(++n));
        if (c.lastDay > 0) {
            // The fixture's clock stands at 2026-12-21 10:00 UTC, so 20 h ago is stamped
            // 2026-12-20 14:00, and -48 h gives 2026-12-23 10:00, two days ahead. Rows with
            // lastDay 0 skip this write, because "never claimed" means that the keys are absent.
            const std::string stamp = FormatUtcDateTime(now - c.claimedAgoMs);
            ASSERT_EQ(Call("player-data/update",
                           {{"data", {{"lastReward", std::to_string(c.lastDay)}, {"lastRewardTime", stamp}}}},
                           p.ticket)
                          .status,
                      200);
        }
        const auto answer = Call("daily-reward/claim", {{"day", c.claim}}, p.ticket);
        const auto data = Call("player-data/get", {}, p.ticket).body["data"];
        if (c.expectCode == 0) {
            ASSERT_EQ(answer.status, 200) << answer.body.dump();
            EXPECT_EQ(answer.body["day"], c.claim);
            EXPECT_EQ(answer.body["lastRewardTime"], FormatUtcDateTime(now));
            EXPECT_EQ(answer.body["nextDue"], FormatUtcDateTime(now + kDay));
            EXPECT_EQ(data["lastReward"]["value"], std::to_string(c.claim)) << "recorded on the backend";
            EXPECT_EQ(data["lastRewardTime"]["value"], FormatUtcDateTime(now)) << "on the backend's clock";
        } else {
            EXPECT_EQ(answer.status, 409);
            EXPECT_EQ(answer.body["error"]["code"], c.expectCode) << answer.body.dump();
            // An account that never claimed has no lastReward key, and "0" stands in for it so
            // that it matches the row's lastDay of 0.
            EXPECT_EQ(data.contains("lastReward") ? data["lastReward"]["value"].get<std::string>() : "0",
                      std::to_string(c.lastDay))
                << "a refused claim changes nothing";
        }
    }
}

TEST_P(DailyReward, ASecondClaimWaitsForTheNextDayAndSurvivesARestart) {
    auto p = Login("dr-twice");
    ASSERT_EQ(Call("daily-reward/claim", {{"day", 1}}, p.ticket).status, 200);
    const auto again = Call("daily-reward/claim", {{"day", 1}}, p.ticket);
    EXPECT_EQ(again.body["error"]["code"], 1023);
    EXPECT_NE(again.body["error"]["message"].get<std::string>().find(FormatUtcDateTime(now + kDay)),
              std::string::npos)
        << "the refusal says when: " << again.body.dump();
    Restart();
    // This login comes before the clock moves, and its ticket must still be valid 23 h later, or
    // the next claim would fail for the wrong reason instead of with 1023.
    p = Login("dr-twice");
    now += 23 * kHour;
    EXPECT_EQ(Call("daily-reward/claim", {{"day", 2}}, p.ticket).body["error"]["code"], 1023);
    // The claim was made at 10:00 on Monday: 09:00 on Tuesday is refused and 10:00 is accepted, so
    // the wait ends at exactly 24 h, that moment included.
    now += kHour;
    p = Login("dr-twice");  // the first ticket has expired by now
    EXPECT_EQ(Call("daily-reward/claim", {{"day", 2}}, p.ticket).status, 200);
}

// A missing day is 1000, while a day out of range or of the wrong JSON type is 1010. Both differ
// from 1024, which answers a well-formed day that is not the one due.
TEST_P(DailyReward, BadRequestsAreRefused) {
    auto p = Login("dr-bad");
    EXPECT_EQ(Call("daily-reward/claim", {}, p.ticket).body["error"]["code"], 1000);
    EXPECT_EQ(Call("daily-reward/claim", {{"day", 0}}, p.ticket).body["error"]["code"], 1010);
    EXPECT_EQ(Call("daily-reward/claim", {{"day", 32}}, p.ticket).body["error"]["code"], 1010);
    EXPECT_EQ(Call("daily-reward/claim", {{"day", "1"}}, p.ticket).body["error"]["code"], 1010);
    EXPECT_EQ(Call("daily-reward/claim", {{"day", 1}}).body["error"]["code"], 1003);
}

// Unusable title data falls back field by field to seven days with a reset. An empty reward list
// gives 7 rather than a cycle of no days, and a resetPrize that is not a boolean keeps true.
// Otherwise the number of rewards is the length of the cycle.
TEST(DailyRewardCycle, ReadFromTheTitleData) {
    struct Case {
        const char* text;
        int days;
        bool reset;
    };
    const Case cases[] = {
        {"", 7, true},
        {"not json", 7, true},
        {R"({"rewards": [{"reward": 5}, {"reward": 6}, {"reward": 7}], "resetPrize": false})", 3, false},
        {R"({"rewards": []})", 7, true},
        {R"({"resetPrize": "no"})", 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto cycle = DailyRewardCycle::FromTitleData(c.text);
        EXPECT_EQ(cycle.days, c.days);
        EXPECT_EQ(cycle.resetPrize, c.reset);
    }
    // Without a reset a missed day goes on with the next one rather than locking the cycle.
    DailyRewardCycle keep{3, false};
    // Five days after day 2 the next is still day 3. After day 3 of 3 it is day 1, since the wrap
    // at the end of the cycle does not depend on the reset setting.
    EXPECT_EQ(DueDailyReward(10 * kDay, 2, 5 * kDay, keep).day, 3);
    EXPECT_EQ(DueDailyReward(10 * kDay, 3, 5 * kDay, keep).day, 1);
}

// The result is in milliseconds since 1970: 1.5 s with seven fraction digits gives 1500, 02:00 at
// +02:00 is midnight UTC and gives 0, and a time without a zone is read as UTC.
TEST(DailyRewardCycle, StoredTimesAreReadExactly) {
    EXPECT_EQ(ParseStoredDateTime("1970-01-01T00:00:01.5000000Z"), 1500);
    EXPECT_EQ(ParseStoredDateTime("1970-01-01T02:00:00.0000000+02:00"), 0);
    EXPECT_EQ(ParseStoredDateTime("1970-01-01T00:00:00"), 0);
    // A bad text must give no value rather than 0, because 0 is itself a valid time, as the two
    // lines above show.
    for (const char* bad : {"", "x", "2026-02-30T00:00:00Z", "2026-01-01 00:00:00Z", "2026-01-01T00:00:00.Z",
                            "2026-01-01T24:00:00Z", "2026-01-01T00:00:00Zjunk"})
        EXPECT_FALSE(ParseStoredDateTime(bad).has_value()) << bad;
}

}  // namespace
}  // namespace varn::backend::test
