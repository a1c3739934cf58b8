// The house adverts: what the title data switches off, the rewarded video's callback (only the
// last request's, completed by whichever video finishes next), a video closed early, nothing
// ready offline, and every show recorded for the account on the backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerHandler.h"
#include "src/backend/BackendManager.h"
#include "src/player/PlayerProfile.h"
#include "src/retention/AdsManager.h"
#include "src/ui/framework/Dialog.h"
#include "src/ui/framework/DialogBox.h"
#include "tests/src/retention/WindowShot.h"
#include "tests/src/ui/menus/MenuTestDevice.h"

namespace varn::testing {
namespace {

constexpr const char* kAllOn = R"({"bannerpriority": 1, "showbanner": true, "showinterstitial": true})";

// The seed's adverts with the interstitial switched on, the rewarded video as given, and the
// title's ad flags.
backend::TitleSeed AdSeed(const char* adconfig = kAllOn, bool rewarded = true) {
    // The title data holds its values as JSON text, so the placements are parsed, changed and
    // written back as text. The other placements and settings stay as the seed has them.
    auto seed = Seed();
    auto placements = json::parse(seed.titleData.at("adplacements"));
    placements["video"]["enabled"] = true;
    placements["rewardedVideo"]["enabled"] = rewarded;
    seed.titleData["adplacements"] = placements.dump();
    // The flags are replaced as a whole, not merged, so the text given must hold every flag the
    // test relies on.
    seed.titleData["adconfig"] = adconfig;
    return seed;
}

// A player brought through the first launch to the main menu, with an interstitial ready, so a
// test can show one at once. The device keeps a pointer to the core, so the core must be declared
// before the player and outlive it.
struct AdPlayer {
    explicit AdPlayer(BackendCore& core) : d(&core) {
        d.FirstLaunchToMainMenu("Ada");
        EXPECT_TRUE(d.RunUntil([&] { return ads().interstitialAdReady(); }, 6));
    }
    // Looked up afresh at each call with the device's app current, since the manager belongs to
    // one device.
    AdsManager& ads() {
        return *d.With([] { return AdsManager::instance(); });
    }
    // Runs the device until no video is playing and gives false if one still is when the time is
    // up. With nothing playing it is true at once, so it also serves after a video was closed
    // early.
    bool RunVideoOut(double seconds = 12) {
        return d.RunUntil([&] { return ads().playing().empty(); }, seconds);
    }
    MenuTestDevice d;
};

// Keeps the answers of two requests apart, to show which of them was called and how often.
struct Calls {
    std::vector<std::pair<bool, int>> first, second;
};

TEST(Ads, ARewardedVideoPaysTheLastRequestOnlyAndEveryShowIsRecorded) {
    BackendCore core(AdSeed());
    AdPlayer p(core);
    MenuTestDevice& d = p.d;
    ASSERT_TRUE(d.RunUntil([&] { return p.ads().rewardVideoReady(); }, 6));
    Calls calls;
    // Both requests are made before any time passes, so the second comes in long before the video
    // can end.
    d.With([&] {
        p.ads().ShowRewardVideo([&](bool ok, int amount) { calls.first.push_back({ok, amount}); });
        p.ads().ShowRewardVideo([&](bool ok, int amount) { calls.second.push_back({ok, amount}); });
    });
    EXPECT_EQ(p.ads().playing(), AdsManager::PLACEMENT_REWARDVIDEO);
    // Six seconds is past the five after which an interstitial can be closed. The button is
    // missing here because the video is a rewarded one, not because it is too early.
    d.Run(6.0);
    EXPECT_FALSE(d.Shown("AdsManager/AdOverlay/Ads/Player/SkipButton"))
        << "a rewarded video cannot be closed";
    // Taken while the video still plays, since its picture and countdown have to be on screen.
    WindowShot(*d.app, "rewarded-video",
               {"AdsManager/AdOverlay/Ads/Player/Picture", "AdsManager/AdOverlay/Ads/Player/Countdown"});
    ASSERT_TRUE(p.RunVideoOut());
    // Some time after the end, so that a late answer or a second one would still be counted.
    d.Run(0.6);
    EXPECT_TRUE(calls.first.empty()) << "replaced by the second request";
    // The whole list is compared, so this checks the success, the 50 coins and that there was just
    // one answer.
    EXPECT_EQ(calls.second, (std::vector<std::pair<bool, int>>{{true, 50}}));

    // The service knows the player by the first 30 characters of the device id, the part this
    // ticket is asked for with.
    const std::string deviceId = d.With([&] { return d.app->device().deviceUniqueIdentifier().value(); });
    const auto data = core.PlayerData(core.Ticket(deviceId.substr(0, 30)));
    const json record = json::parse(data.at("adImpressions"));
    // Two requests but one video, so one show is recorded.
    EXPECT_EQ(record["rewardedVideo"]["shown"], 1);
    EXPECT_EQ(record["rewardedVideo"]["finished"], 1);
}

TEST(Ads, AnInterstitialEndingWhileARewardIsPendingAnswersIt) {
    enum class Close { No, Button, BackKey };
    struct Case {
        const char* what;
        Close close;
        std::pair<bool, int> expected;
    };
    const Case cases[] = {{"watched to its end", Close::No, {true, 50}},
                          {"closed after five seconds", Close::Button, {false, 0}},
                          {"closed by the back key after five seconds", Close::BackKey, {false, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rewarded placement is switched off, so the request below has nothing to play and has
        // to wait, while the interstitial can still be shown.
        BackendCore core(AdSeed(kAllOn, false));
        AdPlayer p(core);
        MenuTestDevice& d = p.d;
        std::vector<std::pair<bool, int>> answers;
        // A rewarded request while no rewarded video is ready stays pending.
        d.With([&] {
            p.ads().ShowRewardVideo([&](bool ok, int amount) { answers.push_back({ok, amount}); });
        });
        EXPECT_EQ(p.ads().playing(), "");
        // The request has neither been answered nor dropped. Without this the interstitial would
        // have nothing to answer.
        ASSERT_TRUE(p.ads().hasPendingRewardCallback());
        d.With([&] { p.ads().ShowInterstitial(false); });
        ASSERT_EQ(p.ads().playing(), AdsManager::PLACEMENT_VIDEO);
        // The times add up around the five-second mark: 4.0 + 0.2 is 4.2 seconds, still too early,
        // and the 1.0 after that makes 5.2, when the button must be there.
        d.Run(4.0);
        EXPECT_FALSE(d.Shown("AdsManager/AdOverlay/Ads/Player/SkipButton")) << "not before five seconds";
        // The back key neither closes it yet nor opens the menu's quit dialog under it.
        d.app->input().BackKey();
        d.Run(0.2);
        EXPECT_EQ(p.ads().playing(), AdsManager::PLACEMENT_VIDEO);
        // The key press has to stop at the video. If it went on to the menu below, the quit dialog
        // would be open now.
        EXPECT_FALSE(d.dialogShown()) << d.dialogBody();
        d.Run(1.0);
        EXPECT_TRUE(d.Shown("AdsManager/AdOverlay/Ads/Player/SkipButton"));
        // With Close::No neither branch runs and the video plays to its end, which is the one case
        // that pays.
        if (c.close == Close::Button) d.Tap("AdsManager/AdOverlay/Ads/Player/SkipButton");
        if (c.close == Close::BackKey) {
            d.app->input().BackKey();
            d.Run(0.1);
            // The video is gone after a tenth of a second, long before its own end, so the back
            // key closed it.
            EXPECT_EQ(p.ads().playing(), "");
            EXPECT_FALSE(d.dialogShown()) << d.dialogBody();
        }
        ASSERT_TRUE(p.RunVideoOut());
        d.Run(0.6);
        // Each case must give exactly one answer: 50 coins for a video watched to its end, or
        // false with 0 for one closed early.
        EXPECT_EQ(answers, (std::vector<std::pair<bool, int>>{c.expected}));
    }
}

TEST(Ads, TheTitleSwitchesAndTheNetworkDecideWhatShows) {
    {
        SCOPED_TRACE("showbanner false");
        // An interstitial still gets ready under these flags, since AdPlayer waits for one. The
        // switch takes effect when a show is asked for, not when the advert is fetched.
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
        // Screen coordinates grow downwards and the screen is 960 high, so a rectangle ending at
        // 960 touches the bottom edge.
        const engine::Rect r = p.d.Find("AdsManager/AdOverlay/Ads/Banner")->ScreenRect();
        EXPECT_FLOAT_EQ(r.yMax(), 960) << "at the bottom";
        p.d.With([&] { p.ads().HideBanner(); });
        EXPECT_FALSE(p.d.Shown("AdsManager/AdOverlay/Ads/Banner"));
    }
    {
        SCOPED_TRACE("offline");
        BackendCore core(AdSeed());
        AdPlayer p(core);
        // The network goes only after AdPlayer has seen an interstitial ready, so the checks below
        // show that readiness is taken back and not merely never gained.
        p.d.SetNetwork(false);
        p.d.Run(5.5);  // the next check
        EXPECT_FALSE(p.ads().rewardVideoReady());
        EXPECT_FALSE(p.ads().interstitialAdReady());
        std::vector<bool> loaded;
        // The subscription is handed out of the call and kept, so it is still listening when the
        // request is made.
        auto sub = p.d.With([&] {
            return AdsManager::onRewardAdLoadedEvent().Subscribe([&](bool ok) { loaded.push_back(ok); });
        });
        p.d.With([&] { p.ads().ShowRewardVideo([](bool, int) {}); });
        EXPECT_EQ(p.ads().playing(), "");
        // A request that cannot be served reports a single false at once, with no time run in
        // between.
        EXPECT_EQ(loaded, std::vector<bool>{false});
    }
}

constexpr const char* kFreeCoins = "Canvas/MainMenuScreen/SideColumn/FreeCoinsButton";

// The main menu's free coins: a rewarded video that pays the skin's coins on the backend and
// says so; without a video (none served, or offline) the button looks unavailable and a tap
// only says why.
TEST(FreeCoins, AWatchedVideoPaysTheSkinsCoinsAndNoVideoIsSaidSo) {
    BackendCore core(AdSeed());
    AdPlayer p(core);
    MenuTestDevice& d = p.d;
    if (d.dialogShown()) d.AnswerDialog(true);  // the notifications question
    ASSERT_TRUE(d.RunUntil([&] { return p.ads().rewardVideoReady(); }, 6));
    d.Run(5.5);  // the next availability check brightens the button
    // A missing icon or image gives -1, which no real colour has, so the check for full brightness
    // fails with a plain message instead of a crash.
    auto iconAlpha = [&] {
        engine::Node* icon = d.Find(std::string(kFreeCoins) + "/Circle/Icon");
        auto* image = icon ? icon->GetComponent<engine::Image>() : nullptr;
        return image ? image->color().a : -1.0f;
    };
    EXPECT_FLOAT_EQ(iconAlpha(), 1.0f);
    // The payment is measured against this balance, so the test does not depend on how many coins
    // a new player has.
    const int before = d.With([] { return PlayerProfile::totalCoins(); });
    d.Tap(kFreeCoins);
    // The tap itself must start the video, with no time run after it.
    ASSERT_EQ(p.ads().playing(), AdsManager::PLACEMENT_REWARDVIDEO);
    ASSERT_TRUE(p.RunVideoOut());
    ASSERT_TRUE(d.RunUntil([&] { return d.dialogShown(); }, 2));
    EXPECT_EQ(d.dialogTitle(), "FREE COINS");
    EXPECT_EQ(d.dialogBody(), "You got 50 coins.\n " + d.Loc(LKeys::WATCHGAINANDGETMOREREAWRDS));
    // Leaves time for the payment to reach the shown balance, as the dialog may come before it.
    d.Run(0.5);
    EXPECT_EQ(d.With([] { return PlayerProfile::totalCoins(); }), before + 50);
    // Closing the dialog must not pay again, so the balance is read once more after the answer.
    d.AnswerDialog(true);
    EXPECT_EQ(d.With([] { return PlayerProfile::totalCoins(); }), before + 50) << "paid once";
    const std::string deviceId = d.With([&] { return d.app->device().deviceUniqueIdentifier().value(); });
    // A login made straight to the service reads the balance it holds itself, which shows that the
    // coins are not just a number on the device.
    const json login = core.Call(
        "login",
        {{"titleId", kTitleId}, {"customId", deviceId.substr(0, 30)}, {"info", {{"currencyBalances", true}}}},
        "");
    EXPECT_EQ(login["payload"]["currencyBalances"]["CN"], before + 50) << "on the backend";

    // Offline nothing is ready: the button dims at the next check and a tap says why.
    d.SetNetwork(false);
    d.Run(5.5);
    // The same icon was at 1.0 while a video was ready, so the change comes from the lost network.
    EXPECT_LT(iconAlpha(), 0.5f);
    d.Tap(kFreeCoins);
    EXPECT_EQ(p.ads().playing(), "");
    Dialog* overlay = d.With([] { return DialogBox::dialog(); });
    ASSERT_NE(overlay, nullptr);
    // The toast breaks its text into lines before showing it, so the expected text has to go
    // through the same function to match.
    EXPECT_EQ(overlay->toastText().text(), DialogBox::BreakToastLines(d.Loc(LKeys::CHECKCONNECTION)));
}

constexpr const char* kBanner = "AdsManager/AdOverlay/Ads/Banner";

// Every widget that takes taps and is on screen now, outside the advert overlay.
std::vector<engine::Node*> TappableWidgets(MenuTestDevice& d) {
    std::vector<engine::Node*> out;
    // Without an overlay this is null and no widget is left out.
    engine::Node* overlay = d.Find("AdsManager/AdOverlay");
    // Walks every loaded scene from the children of its root downwards, so widgets outside the
    // menu's own scene are found too.
    for (engine::Scene* scene : d.app->scenes().scenes())
        for (const auto& child : scene->root().children())
            for (auto* handler : child->GetComponentsInChildren<engine::PointerHandler>()) {
                // A handler does not lead to its node by itself, so it is cast across to the
                // component it is part of. One that is not a component has no node to place and is
                // passed over.
                auto* component = dynamic_cast<engine::Component*>(handler);
                if (!component) continue;
                engine::Node& node = component->node();
                // The advert's own widgets must be left out, or the banner would be reported as
                // lying under itself.
                if (overlay && (&node == overlay || node.IsChildOf(*overlay))) continue;
                // A node with two handlers is listed twice, which only repeats its check.
                out.push_back(&node);
            }
    return out;
}

// How much of the banner's place differs between two pictures of one window size.
double ChangedShareOfBanner(const Picture& shown, const Picture& hidden, const engine::Rect& banner) {
    // The banner's rectangle is in the 540 x 960 units of the screen, while the pictures are in
    // window pixels. The smaller ratio is the one that fits the whole screen into the window. For
    // 1280 x 720 the ratios are about 2.37 and 0.75, so the scale is 0.75.
    const float scale = std::min(shown.width / 540.0f, shown.height / 960.0f);
    // The space left over is shared equally between both sides. At 1280 x 720 the screen is 540 *
    // 0.75 = 405 wide, so it starts at (1280 - 405) / 2 = 437.5, and its top is at 0.
    const float left = (shown.width - 540 * scale) / 2;
    const float top = (shown.height - 960 * scale) / 2;
    int changed = 0;
    int all = 0;
    // The area is drawn in by two units on each side, so that pixels blended at the banner's edge
    // do not count. Both pictures are read at the same places and therefore must have the same
    // size.
    for (int y = static_cast<int>(top + (banner.y + 2) * scale);
         y < static_cast<int>(top + (banner.yMax() - 2) * scale); ++y)
        for (int x = static_cast<int>(left + (banner.x + 2) * scale);
             x < static_cast<int>(left + (banner.xMax() - 2) * scale); ++x) {
            ++all;
            changed += shown.at(x, y) != hidden.at(x, y);
        }
    // An area with no pixels gives 0 instead of a division by zero, and 0 then fails the caller's
    // check.
    return all ? static_cast<double>(changed) / all : 0;
}

// The banner comes up at the bottom of the screens and windows that ask for it, over no button,
// and goes when the player is back at the main menu, which does not ask for it; drawn on top, in
// the phone's 540 x 960 and in a laptop's windows (the game's own portrait one and a wide one).
TEST(AdBanner, AtTheBottomOfTheScreensThatAskForItOverNoButton) {
    BackendCore core;  // the title seed's adverts and switches
    AdPlayer p(core);
    MenuTestDevice& d = p.d;
    if (d.dialogShown()) d.AnswerDialog(true);  // the notifications question
    // Gives the player a score in both statistics before any window is opened.
    d.With([] {
        BackendManager::instance()->SubmitStatistic("HighScoreLeaderboard", 2500);
        BackendManager::instance()->SubmitStatistic("WeeklyLeaderboard", 610);
    });
    d.Run(1.0);  // the banner is loaded once the service says it is ready
    EXPECT_FALSE(d.Shown(kBanner)) << "the main menu does not ask for the banner";

    // Each row starts from the main menu and its close button leads back there, so the rows can
    // run one after the other. The close button also serves as the sign that the window did open.
    const struct {
        const char* name;
        const char* open;
        const char* close;
    } asking[] = {
        {"settings", "Canvas/MainMenuScreen/SettingsButton", "Canvas/SettingsScreen/BackButton"},
        {"profile", "Canvas/MainMenuScreen/TopBar/ProfileButton", "Canvas/ProfileWindow/Panel/CloseButton"},
        {"leaderboard", "Canvas/MainMenuScreen/MenuBar/LeaderboardButton",
         "Canvas/LeaderboardWindow/Panel/CloseButton"},
        {"achievements", "Canvas/MainMenuScreen/MenuBar/AchievementsButton",
         "Canvas/AchievementsWindow/Panel/CloseButton"},
        {"news", "Canvas/MainMenuScreen/SideColumn/NewsButton", "Canvas/TitleNewsWindow/Panel/CloseButton"},
        {"rules", "Canvas/MainMenuScreen/SideColumn/RulesButton", "Canvas/GameRulesWindow/Panel/CloseButton"},
        {"how-to-play", "Canvas/MainMenuScreen/SideColumn/HowToPlayButton",
         "Canvas/HowToPlayWindow/Panel/CloseButton"},
        {"daily-rewards", "Canvas/MainMenuScreen/SideColumn/DailyRewardsButton",
         "Canvas/DailyRewardsWindow/Panel/CloseButton"},
        {"wheel", "Canvas/MainMenuScreen/SideColumn/SpinButton",
         "Canvas/DailyRewardWindow/Panel/CloseButton"},
    };
    for (const auto& entry : asking) {
        SCOPED_TRACE(entry.name);
        d.Tap(entry.open);
        d.Run(1.5);
        ASSERT_TRUE(d.Shown(entry.close)) << "not opened";
        // A dialog on top would take the taps meant for the window and change the pictures, so the
        // row stops here.
        ASSERT_FALSE(d.dialogShown()) << d.dialogBody();
        ASSERT_TRUE(d.Shown(kBanner));
        // Kept as a copy, since the banner is switched off and on below while its place is still
        // needed.
        const engine::Rect banner = d.Find(kBanner)->ScreenRect();
        EXPECT_FLOAT_EQ(banner.yMax(), 960) << "at the bottom";
        EXPECT_FLOAT_EQ(banner.x, 0);
        EXPECT_FLOAT_EQ(banner.width, 540);
        for (engine::Node* widget : TappableWidgets(d)) {
            const engine::Rect r = widget->ScreenRect();
            // The two rectangles overlap only if they do so both across and down. The comparisons
            // are strict, so a button that ends exactly where the banner begins is allowed.
            const bool under =
                r.x < banner.xMax() && r.xMax() > banner.x && r.y < banner.yMax() && r.yMax() > banner.y;
            EXPECT_FALSE(under) << widget->Path() << " (" << r.x << "," << r.y << " " << r.width << "x"
                                << r.height << ") is under the banner";
        }
        // The first window matches the screen one to one, the second is smaller with nearly the
        // same shape, and the third is wide, with the screen letterboxed between empty sides.
        const struct {
            const char* size;
            int width, height;
        } windows[] = {{"phone", 540, 960}, {"laptop", 389, 691}, {"laptop-wide", 1280, 720}};
        for (const auto& w : windows) {
            SCOPED_TRACE(w.size);
            const std::string name = std::string("banner-") + entry.name + "-" + w.size;
            const Picture shown = DrawPicture(*d.app, name, w.width, w.height);
            // Only the banner is switched off and the device does not run between the two
            // pictures, so whatever differs in the banner's place was drawn by the banner.
            d.Find(kBanner)->SetActive(false);
            const Picture hidden = DrawPicture(*d.app, name + "-without", w.width, w.height);
            // Switched on again for the next window, and so that the check after closing sees the
            // game hide the banner and not this test.
            d.Find(kBanner)->SetActive(true);
            // A picture that could not be drawn or read has another size, and comparing its pixels
            // would make no sense.
            ASSERT_EQ(shown.width, w.width);
            // More than half is enough: some of the banner's pixels may happen to have the colour
            // behind them, but a banner drawn under the screen would change next to nothing.
            EXPECT_GT(ChangedShareOfBanner(shown, hidden, banner), 0.5)
                << "the banner is drawn over the screen";
        }
        // Going back also sets the stage for the next row, whose opening button is on the main
        // menu.
        d.Tap(entry.close);
        d.Run(1.5);
        EXPECT_FALSE(d.Shown(kBanner)) << "gone at the main menu";
    }
}

}  // namespace
}  // namespace varn::testing
