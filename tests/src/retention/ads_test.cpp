// The house adverts: what the title data switches off, the rewarded video's callback (only the
// last request's, completed by whichever video finishes next), a video closed early, nothing
// ready offline, and every show recorded for the account on the backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/retention/AdsManager.h"
#include "tests/src/retention/WindowShot.h"
#include "tests/src/ui/menus/MenuTestDevice.h"

namespace varn::testing {
namespace {

constexpr const char* kAllOn = R"({"bannerpriority": 1, "showbanner": true, "showinterstitial": true})";

// The seed's adverts with the interstitial switched on, the rewarded video as given, and the
// title's ad flags.
backend::TitleSeed AdSeed(const char* adconfig = kAllOn, bool rewarded = true) {
    auto seed = Seed();
    auto placements = json::parse(seed.titleData.at("adplacements"));
    placements["video"]["enabled"] = true;
    placements["rewardedVideo"]["enabled"] = rewarded;
    seed.titleData["adplacements"] = placements.dump();
    seed.titleData["adconfig"] = adconfig;
    return seed;
}

struct AdPlayer {
    explicit AdPlayer(BackendCore& core) : d(&core) {
        d.FirstLaunchToMainMenu("Ada");
        EXPECT_TRUE(d.RunUntil([&] { return ads().interstitialAdReady(); }, 6));
    }
    AdsManager& ads() {
        return *d.With([] { return AdsManager::instance(); });
    }
    bool RunVideoOut(double seconds = 12) {
        return d.RunUntil([&] { return ads().playing().empty(); }, seconds);
    }
    MenuTestDevice d;
};

struct Calls {
    std::vector<std::pair<bool, int>> first, second;
};

TEST(Ads, ARewardedVideoPaysTheLastRequestOnlyAndEveryShowIsRecorded) {
    BackendCore core(AdSeed());
    AdPlayer p(core);
    MenuTestDevice& d = p.d;
    ASSERT_TRUE(d.RunUntil([&] { return p.ads().rewardVideoReady(); }, 6));
    Calls calls;
    d.With([&] {
        p.ads().ShowRewardVideo([&](bool ok, int amount) { calls.first.push_back({ok, amount}); });
        p.ads().ShowRewardVideo([&](bool ok, int amount) { calls.second.push_back({ok, amount}); });
    });
    EXPECT_EQ(p.ads().playing(), AdsManager::PLACEMENT_REWARDVIDEO);
    d.Run(6.0);
    EXPECT_FALSE(d.Shown("AdsManager/AdOverlay/Ads/Player/SkipButton")) << "a rewarded video cannot be closed";
    WindowShot(*d.app, "rewarded-video",
               {"AdsManager/AdOverlay/Ads/Player/Picture", "AdsManager/AdOverlay/Ads/Player/Countdown"});
    ASSERT_TRUE(p.RunVideoOut());
    d.Run(0.6);
    EXPECT_TRUE(calls.first.empty()) << "replaced by the second request";
    EXPECT_EQ(calls.second, (std::vector<std::pair<bool, int>>{{true, 50}}));

    const std::string deviceId = d.With([&] { return d.app->device().deviceUniqueIdentifier().value(); });
    const auto data = core.PlayerData(core.Ticket(deviceId.substr(0, 30)));
    const json record = json::parse(data.at("adImpressions"));
    EXPECT_EQ(record["rewardedVideo"]["shown"], 1);
    EXPECT_EQ(record["rewardedVideo"]["finished"], 1);
}

TEST(Ads, AnInterstitialEndingWhileARewardIsPendingAnswersIt) {
    struct Case {
        const char* what;
        bool skip;
        std::pair<bool, int> expected;
    };
    const Case cases[] = {{"watched to its end", false, {true, 50}},
                          {"closed after five seconds", true, {false, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackendCore core(AdSeed(kAllOn, false));
        AdPlayer p(core);
        MenuTestDevice& d = p.d;
        std::vector<std::pair<bool, int>> answers;
        // A rewarded request while no rewarded video is ready stays pending.
        d.With([&] {
            p.ads().ShowRewardVideo([&](bool ok, int amount) { answers.push_back({ok, amount}); });
        });
        EXPECT_EQ(p.ads().playing(), "");
        ASSERT_TRUE(p.ads().hasPendingRewardCallback());
        d.With([&] { p.ads().ShowInterstitial(false); });
        ASSERT_EQ(p.ads().playing(), AdsManager::PLACEMENT_VIDEO);
        d.Run(4.0);
        EXPECT_FALSE(d.Shown("AdsManager/AdOverlay/Ads/Player/SkipButton")) << "not before five seconds";
        d.Run(1.2);
        EXPECT_TRUE(d.Shown("AdsManager/AdOverlay/Ads/Player/SkipButton"));
        if (c.skip) d.Tap("AdsManager/AdOverlay/Ads/Player/SkipButton");
        ASSERT_TRUE(p.RunVideoOut());
        d.Run(0.6);
        EXPECT_EQ(answers, (std::vector<std::pair<bool, int>>{c.expected}));
    }
}

TEST(Ads, TheTitleSwitchesAndTheNetworkDecideWhatShows) {
    {
        SCOPED_TRACE("showbanner false");
        BackendCore core(AdSeed(R"({"bannerpriority": 1, "showbanner": false, "showinterstitial": false})"));
        AdPlayer p(core);
        p.d.With([&] {
            p.ads().ShowBanner();
            p.ads().ShowInterstitial(false);
        });
        EXPECT_FALSE(p.ads().showingBannerAd);
        EXPECT_FALSE(p.ads().bannerShown());
        EXPECT_EQ(p.ads().playing(), "") << "interstitials are off";
    }
    {
        SCOPED_TRACE("banners on");
        BackendCore core(AdSeed());
        AdPlayer p(core);
        p.d.Run(1.0);  // the banner is loaded once it is ready
        p.d.With([&] { p.ads().ShowBanner(); });
        EXPECT_TRUE(p.ads().showingBannerAd);
        EXPECT_TRUE(p.d.Shown("AdsManager/AdOverlay/Ads/Banner"));
        const engine::Rect r = p.d.Find("AdsManager/AdOverlay/Ads/Banner")->ScreenRect();
        EXPECT_FLOAT_EQ(r.yMax(), 960) << "at the bottom";
        p.d.With([&] { p.ads().HideBanner(); });
        EXPECT_FALSE(p.d.Shown("AdsManager/AdOverlay/Ads/Banner"));
    }
    {
        SCOPED_TRACE("offline");
        BackendCore core(AdSeed());
        AdPlayer p(core);
        p.d.SetNetwork(false);
        p.d.Run(5.5);  // the next check
        EXPECT_FALSE(p.ads().rewardVideoReady());
        EXPECT_FALSE(p.ads().interstitialAdReady());
        std::vector<bool> loaded;
        auto sub = p.d.With([&] {
            return AdsManager::onRewardAdLoadedEvent().Subscribe([&](bool ok) { loaded.push_back(ok); });
        });
        p.d.With([&] { p.ads().ShowRewardVideo([](bool, int) {}); });
        EXPECT_EQ(p.ads().playing(), "");
        EXPECT_EQ(loaded, std::vector<bool>{false});
    }
}

}  // namespace
}  // namespace varn::testing
