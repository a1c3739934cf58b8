// The house advert service as the backend hosts it: which creative each placement shows an
// account next, and the per-account record of every show.
#include "tests/services/backend/BackendFixture.h"

namespace varn::backend::test {
namespace {

using Ads = BackendFixture;

// The alias gives these tests a suite name of their own on the shared fixture. GoogleTest reports
// a TEST_P suite that is never instantiated as a failure, so this line must stay.
VARN_ON_EVERY_STORE(Ads);

TEST_P(Ads, PlacementsTakeTheirCreativesInTurnAndShowsAreRecordedPerAccount) {
    auto p = Login("ads-player");
    auto other = Login("ads-other");
    auto placements = Call("ads/placements", {}, p.ticket).body["placements"];
    EXPECT_TRUE(placements["banner"]["ready"]);
    EXPECT_EQ(placements["banner"]["creative"], "banner-decks");
    EXPECT_TRUE(placements["rewardedVideo"]["ready"]);
    EXPECT_EQ(placements["rewardedVideo"]["seconds"], 10.0);
    EXPECT_TRUE(placements["video"]["ready"]) << "the seed runs interstitials";
    EXPECT_EQ(placements["video"]["creative"], "promo-night");

    ASSERT_EQ(Call("ads/impression",
                   {{"placement", "banner"}, {"creative", "banner-decks"}, {"result", "shown"}}, p.ticket)
                  .status,
              200);
    EXPECT_EQ(Call("ads/placements", {}, p.ticket).body["placements"]["banner"]["creative"], "banner-night")
        << "the next one in turn";
    EXPECT_EQ(Call("ads/placements", {}, other.ticket).body["placements"]["banner"]["creative"],
              "banner-decks")
        << "another account has its own turn";
    // One impression with the result "skipped" raises both counters, so "shown" counts every start
    // of the video and "skipped" the part of those cut short. The comparison covers the
    // placement's whole record, so an extra counter would fail it.
    auto video =
        Call("ads/impression",
             {{"placement", "rewardedVideo"}, {"creative", "promo-coins"}, {"result", "skipped"}}, p.ticket);
    ASSERT_EQ(video.status, 200);
    EXPECT_EQ(video.body["record"]["rewardedVideo"], (json{{"shown", 1}, {"skipped", 1}}));
    Restart();
    p = Login("ads-player");
    // The record is stored in the account's player data as JSON text inside a string value, hence
    // the second parse. Reading it after the restart proves that it came from the store.
    const auto record = json::parse(
        Call("player-data/get", {}, p.ticket).body["data"]["adImpressions"]["value"].get<std::string>());
    EXPECT_EQ(record["banner"]["shown"], 1);
    EXPECT_EQ(record["rewardedVideo"]["skipped"], 1);
}

TEST_P(Ads, ImpressionsOfNothingTheTitleServesAreRefused) {
    auto p = Login("ads-bad");
    // Each row breaks one field: an unknown placement, an unknown creative, an unknown result, and
    // no result at all.
    const json cases[] = {
        {{"placement", "popup"}, {"creative", "banner-decks"}, {"result", "shown"}},
        {{"placement", "banner"}, {"creative", "someone-elses"}, {"result", "shown"}},
        {{"placement", "banner"}, {"creative", "banner-decks"}, {"result", "clicked"}},
        {{"placement", "banner"}, {"creative", "banner-decks"}},
    };
    for (const json& body : cases) {
        auto answer = Call("ads/impression", body, p.ticket);
        EXPECT_EQ(answer.status, 400) << body.dump();
    }
    // The key first appears with an accepted impression, so four refusals must leave the account
    // without it, not with zero counts.
    EXPECT_FALSE(Call("player-data/get", {}, p.ticket).body["data"].contains("adImpressions"));
    EXPECT_EQ(Call("ads/placements", {}).status, 401);
}

}  // namespace
}  // namespace varn::backend::test
