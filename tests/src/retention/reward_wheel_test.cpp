// The reward wheel of the main menu: the weighted draw, where the wheel stops and what it pays,
// the paid spin's count-down of the balance, the free spin's countdown kept in the settings
// store, the buttons when spins are switched off, and the sectors that the title data gives
// (or the built-in ones when it gives none that can be used).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "engine/platform/SettingsStore.h"
#include "src/backend/BackendManager.h"
#include "src/retention/AdsManager.h"
#include "src/retention/FortuneWheelManager.h"
#include "src/util/ExtensionUtils.h"
#include "tests/src/retention/WindowShot.h"
#include "tests/src/ui/menus/MenuTestDevice.h"

namespace varn::testing {
namespace {

constexpr const char* kPanel = "Canvas/DailyRewardWindow/Panel/";

std::string Panel(const std::string& path) {
    return std::string(kPanel) + path;
}

// A logged-in player in the main menu with the wheel's window open and `coins` to spend.
struct WheelPlayer {
    // `configure` runs before the window is shown, so switches changed there already count when
    // the buttons first appear. The coins are added as a difference, which may be negative, so the
    // balance is exactly `coins` whatever the new account came with.
    explicit WheelPlayer(BackendCore& core, int coins = 1000,
                         const std::function<void(FortuneWheelManager&)>& configure = {})
        : d(&core) {
        d.FirstLaunchToMainMenu("Wes");
        d.With([&] {
            PlayerProfile::AddCoins(coins - PlayerProfile::totalCoins());
            if (configure) configure(wheel());
            d.menu()->ShowFreeRewardWindow();
        });
        EXPECT_TRUE(d.RunUntil([&] { return d.WindowOpen(UIWindows::DailyRewardWindow); }, 5));
    }
    FortuneWheelManager& wheel() {
        // The component sits on its own object and not inside the window's panel, so it is looked
        // up by a path without Panel().
        return *d.Find("Canvas/FortuneWheel")->GetComponent<FortuneWheelManager>();
    }
    int profileCoins() {
        return d.With([] { return PlayerProfile::totalCoins(); });
    }
    // In degrees, with the full turns still in it: a stopped wheel can read 1980 and not 180.
    float circleAngle() { return d.Find(Panel("Circle"))->rect().rotation.z; }

    MenuTestDevice d;
};

TEST(RewardWheelDraw, WeightsDecideTheSectorForEveryDraw) {
    const std::vector<int> weights = {10, 20, 70};
    int counts[3] = {};
    // The weights add up to 100 and a draw takes the first sector whose running sum (10, 30, 100)
    // reaches it. Draw 10 is therefore still sector 0, and 11 is the first of sector 1.
    for (int r = 1; r <= 99; ++r) ++counts[FortuneWheelManager::SectorForDraw(weights, r)];
    EXPECT_EQ(counts[0], 10) << "draws 1-10";
    EXPECT_EQ(counts[1], 20) << "draws 11-30";
    EXPECT_EQ(counts[2], 69) << "draws 31-99: the last unit of weight is never drawn";
    EXPECT_EQ(FortuneWheelManager::SectorForDraw(weights, 10), 0u);
    EXPECT_EQ(FortuneWheelManager::SectorForDraw(weights, 11), 1u);
    EXPECT_EQ(FortuneWheelManager::SectorForDraw(weights, 31), 2u);

    std::set<int> finals;
    // Eight sectors are 45 degrees apart and sector 0 stops at 45, not at 0, so the angles run
    // from 45 to 360. With five turns (1800) added that makes 1845 to 2160. A set also shows that
    // no two sectors share an angle.
    for (std::size_t i = 0; i < 8; ++i) finals.insert(FortuneWheelManager::SectorAngle(i, 8) + 1800);
    EXPECT_EQ(finals, (std::set<int>{1845, 1890, 1935, 1980, 2025, 2070, 2115, 2160}));
    // 360 / 7 is cut to 51, and the seventh sector stops at 7 * 51 = 357, three degrees short of
    // the full turn.
    EXPECT_EQ(FortuneWheelManager::SectorAngle(6, 7), 357) << "integer steps of 51 for seven";
}

// The title's adverts without a rewarded video: spins are paid with coins.
backend::TitleSeed NoVideo() {
    // With a rewarded video in the title the paid button can turn into a video button, and the
    // price and the coins taken could not be tested.
    return Seed({{"adplacements", R"({"rewardedVideo": {"enabled": false}})"}});
}

TEST(RewardWheel, APaidSpinCostsItsPriceStopsOnTheDrawnSectorAndPaysIt) {
    BackendCore core(NoVideo());
    WheelPlayer p(core);
    MenuTestDevice& d = p.d;
    FortuneWheelManager& wheel = p.wheel();
    d.Run(0.8);
    ASSERT_FALSE(wheel.isFreeTurnAvailable()) << "the first free spin waits 10 s";
    ASSERT_TRUE(d.Shown(Panel("PaidTurnButton")));
    EXPECT_EQ(d.Text(Panel("PaidTurnButton/Label")), "300");
    EXPECT_EQ(d.Text(Panel("Balance/CurrentCoinsText")), "1000");

    // Fixes the draw so that a failure can be repeated. It has to come before the tap, because the
    // sector is drawn when the spin starts.
    d.With([] { ExtensionUtils::SeedRng(7); });
    d.Tap(Panel("PaidTurnButton"));  // runs 0.2 s: the click lands after 0.1 s
    ASSERT_TRUE(wheel.isStarted());
    EXPECT_EQ(d.Text(Panel("Balance/DeltaCoinsText")), "-300");
    EXPECT_TRUE(d.Shown(Panel("Balance/DeltaCoinsText")));
    // About 0.1 s has passed since the click, so the shown balance must be strictly between the
    // old 1000 and the new 700. Either end would mean that it jumped or had not begun.
    const int counting = std::stoi(d.Text(Panel("Balance/CurrentCoinsText")));
    EXPECT_TRUE(counting < 1000 && counting > 700) << counting << " counts down";
    d.Run(0.5);
    EXPECT_EQ(d.Text(Panel("Balance/CurrentCoinsText")), "700");
    EXPECT_EQ(p.profileCoins(), 700) << "the profile paid";
    EXPECT_FALSE(wheel.isReady()) << "no second spin while one runs";
    // Together with the 0.1 s after the click and the 0.5 s above this makes 1.6 s, just past the
    // 1.5 s for which the change is shown.
    d.Run(1.0);
    EXPECT_FALSE(d.Shown(Panel("Balance/DeltaCoinsText"))) << "the change shows for 1.5 s";

    // The wheel stops after 4 s on the drawn sector: five turns and the sector's angle.
    ASSERT_TRUE(d.RunUntil([&] { return !wheel.isStarted(); }, 4));
    const std::size_t sector = wheel.finalSector();
    EXPECT_FLOAT_EQ(wheel.finalAngle(), FortuneWheelManager::SectorAngle(sector, 8) + 1800.0f);
    EXPECT_FLOAT_EQ(p.circleAngle(), wheel.finalAngle());
    // Sector 3, for example, ends at 180 + 1800 = 1980, and the next spin starts at 180. Without
    // the reduction the start angle would keep growing by five turns a spin.
    EXPECT_FLOAT_EQ(wheel.startAngle(), std::fmod(wheel.finalAngle(), 360.0f))
        << "the next spin starts there";
    // The sector's amount stands under the pointer, at the top of the wheel: its place on the
    // wheel turned by the wheel's angle (counter-clockwise).
    const engine::Vector2 at =
        d.Find(Panel("Circle/Sectors/Sector" + std::to_string(sector)))->rect().anchoredPosition;
    const double turn = p.circleAngle() * 3.14159265358979 / 180;
    // The standard rotation of a point: x must come out near 0. For sector 1 the turn is 90
    // degrees past full turns, which carries a label from the right-hand side, (r, 0), to the top,
    // (0, r).
    EXPECT_NEAR(at.x * std::cos(turn) - at.y * std::sin(turn), 0.0, 1.0);
    // Needed beside the check of x, since a label at the bottom of the wheel has an x of 0 too.
    EXPECT_GT(at.x * std::sin(turn) + at.y * std::cos(turn), 130.0);
    const int prize = wheel.Sectors[sector].RewardValue;
    EXPECT_EQ(d.Text(Panel("Balance/DeltaCoinsText")), "+" + std::to_string(prize));
    // Time for the balance to count up, but less than the 2 s pause after a stop, so the wheel
    // must still be not ready below.
    d.Run(0.6);
    EXPECT_EQ(d.Text(Panel("Balance/CurrentCoinsText")), std::to_string(700 + prize));
    EXPECT_EQ(p.profileCoins(), 700 + prize);
    EXPECT_FALSE(wheel.isReady());
    d.Run(2.0);
    EXPECT_TRUE(wheel.isReady()) << "ready again 2 s after it stopped";
}

TEST(RewardWheel, TheFirstFreeSpinComesOneWaitAfterTheFirstInit) {
    BackendCore core;
    WheelPlayer p(core, 100);
    MenuTestDevice& d = p.d;
    // The login's Init already started the wait; a fresh install's first Init starts it here.
    d.With([&] {
        // Without the stored time Init behaves as on a fresh install: it writes the time and
        // starts a full wait. With the key left in place the wait begun at login would go on, and
        // the ten seconds would be partly used up.
        d.app->settings().DeleteKey(FortuneWheelManager::LAST_FREE_TURN_TIME_NAME);
        p.wheel().Init();
    });
    const std::string stored =
        d.With([&] { return d.app->settings().GetString(FortuneWheelManager::LAST_FREE_TURN_TIME_NAME); });
    EXPECT_FALSE(stored.empty()) << "written by the first Init";
    // One frame already takes the time left below ten seconds, and the text drops the fraction,
    // hence 9 and not 10.
    d.Step();
    EXPECT_EQ(d.Text(Panel("NextTurnTimerWrapper/NextFreeTurnTimerText")), "00:00:09");
    d.Run(8.85);  // about 1.1 s left
    EXPECT_EQ(d.Text(Panel("NextTurnTimerWrapper/NextFreeTurnTimerText")), "00:00:01");
    EXPECT_FALSE(p.wheel().isFreeTurnAvailable());
    // About 0.9 s is left, which would read 00:00:00, so the text says Ready! a little before the
    // spin is free. The buttons change when the wait itself is over.
    d.Run(0.2);  // under a second left
    EXPECT_EQ(d.Text(Panel("NextTurnTimerWrapper/NextFreeTurnTimerText")), "Ready!");
    d.Step();
    EXPECT_TRUE(d.Shown(Panel("FreeTurnButton")));
    EXPECT_FALSE(d.Shown(Panel("PaidTurnButton")));

    // A free spin takes no coins and starts the wait again from the full ten seconds.
    d.Run(0.6);  // the button grows in
    d.Tap(Panel("FreeTurnButton"));
    EXPECT_TRUE(p.wheel().isStarted());
    EXPECT_EQ(p.profileCoins(), 100);
    // A new stored time means that the wait was restarted by the spin and would also outlast a
    // restart of the game.
    EXPECT_NE(
        d.With([&] { return d.app->settings().GetString(FortuneWheelManager::LAST_FREE_TURN_TIME_NAME); }),
        stored);
    d.Step();
    EXPECT_EQ(d.Text(Panel("NextTurnTimerWrapper/NextFreeTurnTimerText")), "00:00:09");
    EXPECT_TRUE(d.Shown(Panel("PaidTurnButton")));
    EXPECT_EQ(d.Find(Panel("PaidTurnButton"))->GetComponent<UIButton>()->state(), ButtonState::Disabled)
        << "100 coins do not pay for a spin of 300";
}

TEST(RewardWheel, ASpinWonByAVideoTakesNoCoinsAndRestartsTheWait) {
    BackendCore core;  // the title's adverts have a rewarded video
    WheelPlayer p(core);
    MenuTestDevice& d = p.d;
    // The label changes from the price to Video when an advert is ready. The tap must come before
    // the free spin is due, because the free button then takes this one's place.
    ASSERT_TRUE(d.RunUntil([&] { return d.Text(Panel("PaidTurnButton/Label")) == "Video"; }, 6));
    const std::string before =
        d.With([&] { return d.app->settings().GetString(FortuneWheelManager::LAST_FREE_TURN_TIME_NAME); });
    d.Run(0.6);
    d.Tap(Panel("PaidTurnButton"));
    ASSERT_EQ(d.With([] { return AdsManager::instance()->playing(); }), AdsManager::PLACEMENT_REWARDVIDEO);
    ASSERT_TRUE(d.RunUntil([&] { return p.wheel().isStarted(); }, 11))
        << "the wheel turns once the video ends";
    EXPECT_EQ(p.profileCoins(), 1000) << "no coins taken";
    // The balance alone would not tell this spin from one that was never counted; the new stored
    // time shows that a video spin uses up the wait just as a free one does.
    EXPECT_NE(
        d.With([&] { return d.app->settings().GetString(FortuneWheelManager::LAST_FREE_TURN_TIME_NAME); }),
        before);
    d.Step();
    EXPECT_EQ(d.Text(Panel("NextTurnTimerWrapper/NextFreeTurnTimerText")), "00:00:09");
}

TEST(RewardWheel, WithBothKindsOfSpinOffTheButtonIsShownDisabledAndNoCountdown) {
    BackendCore core;
    WheelPlayer p(core, 1000, [](FortuneWheelManager& wheel) {
        // Set through `configure`, before the window opens, so the buttons are laid out with both
        // kinds already off.
        wheel.IsFreeTurnEnabled = false;
        wheel.IsPaidTurnEnabled = false;
    });
    MenuTestDevice& d = p.d;
    d.Run(0.8);
    EXPECT_TRUE(d.Shown(Panel("FreeTurnButton")));
    EXPECT_EQ(d.Find(Panel("FreeTurnButton"))->GetComponent<UIButton>()->state(), ButtonState::Disabled);
    EXPECT_FALSE(d.Shown(Panel("PaidTurnButton")));
    EXPECT_FALSE(d.Shown(Panel("NextTurnTimerWrapper")));
    // Tapping shows that the disabled state really blocks the spin and is not just a look.
    d.Tap(Panel("FreeTurnButton"));
    EXPECT_FALSE(p.wheel().isStarted());
    EXPECT_EQ(p.profileCoins(), 1000);
}

TEST(RewardWheelSectors, TheTitleDataIsReadOrRefusedWithWhatIsWrong) {
    // Holds the values that are still allowed at the edges: a weight of 0, a reward of 0 and a
    // reward of 1,000,000. A weight of 0 is fine as long as another sector has some.
    auto five = FortuneWheelManager::SectorsFromTitleData(
        R"({"sectors": [{"RewardValue": 10, "Probability": 1}, {"RewardValue": 20, "Probability": 0},
                        {"RewardValue": 0, "Probability": 5}, {"RewardValue": 1000000, "Probability": 2},
                        {"RewardValue": 40, "Probability": 1}]})");
    ASSERT_TRUE(five) << five.error().message;
    EXPECT_EQ(five.value(), (std::vector<WheelSectorData>{{10, 1}, {20, 0}, {0, 5}, {1000000, 2}, {40, 1}}));

    // One more than the 12 sectors allowed. The comma goes before each entry but the first, so the
    // text is valid JSON and is refused for its count alone.
    std::string thirteen = R"({"sectors": [)";
    for (int i = 0; i < 13; ++i)
        thirteen += std::string(i ? "," : "") + R"({"RewardValue": 5, "Probability": 1})";
    thirteen += "]}";
    // `says` is a part of the expected message, not the whole of it. Sector numbers in the
    // messages count from 0. Numbers given as strings, fractions and negative weights are refused,
    // not converted, and weights that are all 0 leave nothing to draw.
    const struct {
        std::string text;
        const char* says;
    } refused[] = {
        {"", "not a JSON object"},
        {"[1, 2]", "not a JSON object"},
        {R"({"sector": []})", "no \"sectors\""},
        {R"({"sectors": {"RewardValue": 5}})", "expected a list"},
        {R"({"sectors": [{"RewardValue": 5, "Probability": 1}]})", "2 to 12 sectors, not 1"},
        {thirteen, "not 13"},
        {R"({"sectors": [{"RewardValue": 5, "Probability": 1}, 7]})", "sector 1 is not an object"},
        {R"({"sectors": [{"RewardValue": "5", "Probability": 1}, {"RewardValue": 5, "Probability": 1}]})",
         "sector 0: \"RewardValue\""},
        {R"({"sectors": [{"RewardValue": 5, "Probability": 1}, {"RewardValue": 5, "Probability": -1}]})",
         "sector 1: \"Probability\""},
        {R"({"sectors": [{"RewardValue": 5, "Probability": 1.5}, {"RewardValue": 5, "Probability": 1}]})",
         "sector 0: \"Probability\""},
        {R"({"sectors": [{"RewardValue": 2000000, "Probability": 1}, {"RewardValue": 5, "Probability": 1}]})",
         "sector 0: \"RewardValue\""},
        {R"({"sectors": [{"RewardValue": 5, "Probability": 0}, {"RewardValue": 5, "Probability": 0}]})",
         "all 0"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        auto parsed = FortuneWheelManager::SectorsFromTitleData(c.text);
        // Stops here if the text was accepted, since error() is read next.
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().message.find(c.says), std::string::npos) << parsed.error().message;
    }
}

TEST(RewardWheel, DrawsTheTitlesSectorsOrTheBuiltInOnes) {
    // Compared by index, so the order counts as well as the amounts. One bad sector list brings
    // back this whole wheel; good entries are not mixed with built-in ones.
    const std::vector<int> builtIn = {100, 250, 50, 500, 150, 1000, 75, 300};
    const struct {
        const char* what;
        const char* titleData;  // "" removes it
        std::vector<int> drawn;
        bool fromTitle;
    } cases[] = {
        {"five from the title",
         R"({"sectors": [{"RewardValue": 40, "Probability": 1}, {"RewardValue": 80, "Probability": 1},
                         {"RewardValue": 120, "Probability": 1}, {"RewardValue": 160, "Probability": 1},
                         {"RewardValue": 200, "Probability": 1}]})",
         {40, 80, 120, 160, 200},
         true},
        {"none in the title", "", builtIn, false},
        {"a title wheel of one sector", R"({"sectors": [{"RewardValue": 40, "Probability": 1}]})", builtIn,
         false},
        {"not JSON", "{\"sectors\": [", builtIn, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new backend for each case, because the title data reaches the wheel through the login
        // that WheelPlayer makes.
        BackendCore core(Seed(
            {{"rewardwheel", c.titleData}, {"adplacements", R"({"rewardedVideo": {"enabled": false}})"}}));
        WheelPlayer p(core);
        MenuTestDevice& d = p.d;
        FortuneWheelManager& wheel = p.wheel();
        EXPECT_EQ(wheel.sectorsFromTitleData(), c.fromTitle);
        ASSERT_EQ(wheel.Sectors.size(), c.drawn.size());
        for (std::size_t i = 0; i < c.drawn.size(); ++i) {
            EXPECT_EQ(wheel.Sectors[i].RewardValue, c.drawn[i]);
            EXPECT_EQ(d.Text(Panel("Circle/Sectors/Sector" + std::to_string(i))), std::to_string(c.drawn[i]));
            EXPECT_TRUE(d.Shown(Panel("Circle/Sectors/Wedge" + std::to_string(i))));
        }
        // The first index past the end: with five sectors Sector5 must not exist, or a label would
        // remain from a larger wheel.
        EXPECT_EQ(d.Find(Panel("Circle/Sectors/Sector" + std::to_string(c.drawn.size()))), nullptr)
            << "no sector beyond the given ones";

        // The wheel stops with the drawn sector's amount under the pointer and pays it.
        d.With([] { ExtensionUtils::SeedRng(3); });
        d.Run(0.8);
        if (c.fromTitle)
            WindowShot(*d.app, "reward-wheel-five", {Panel("Circle"), Panel("Circle/Sectors/Sector4")});
        d.Tap(Panel("PaidTurnButton"));
        ASSERT_TRUE(wheel.isStarted());
        ASSERT_TRUE(d.RunUntil([&] { return !wheel.isStarted(); }, 5));
        const std::size_t sector = wheel.finalSector();
        const engine::Vector2 at =
            d.Find(Panel("Circle/Sectors/Sector" + std::to_string(sector)))->rect().anchoredPosition;
        const double turn = p.circleAngle() * 3.14159265358979 / 180;
        // At a distance of 130 or more from the centre, 5 units sideways are about 2 degrees at
        // most, far less than half a sector (36 degrees for five, 22.5 for eight), so a
        // neighbouring sector cannot pass.
        EXPECT_NEAR(at.x * std::cos(turn) - at.y * std::sin(turn), 0.0, 5.0);
        EXPECT_GT(at.x * std::sin(turn) + at.y * std::cos(turn), 130.0);
        d.Run(0.6);
        // Sector 2 of the five, for example, leaves 1000 - 300 + 120 = 820. The prize comes from
        // the case's list and not from the wheel, so a wrong sector table would show.
        EXPECT_EQ(p.profileCoins(), 1000 - 300 + c.drawn[sector]);
    }
}

// New sectors (a later login's title data) wait for a running spin to end: it stops on and pays
// a sector of the wheel it was drawn on.
TEST(RewardWheel, NewSectorsWaitForTheRunningSpin) {
    BackendCore core(NoVideo());
    WheelPlayer p(core);
    MenuTestDevice& d = p.d;
    FortuneWheelManager& wheel = p.wheel();
    d.Run(0.8);
    d.With([] { ExtensionUtils::SeedRng(5); });
    d.Tap(Panel("PaidTurnButton"));
    ASSERT_TRUE(wheel.isStarted());
    // The sector is known as soon as the spin starts. The prize is read now because the wheel's
    // list is due to be replaced.
    const std::size_t drawn = wheel.finalSector();
    const int prize = wheel.Sectors[drawn].RewardValue;
    d.With([&] {
        // Overwriting the stored title data and calling Init() stands for a later login that
        // brings a wheel of two sectors.
        BackendManager::instance()->completeTitleData[FortuneWheelManager::kTitleDataKey] =
            R"({"sectors": [{"RewardValue": 1, "Probability": 1}, {"RewardValue": 2, "Probability": 1}]})";
        wheel.Init();
    });
    EXPECT_EQ(wheel.Sectors.size(), 8u) << "not while it turns";
    ASSERT_TRUE(d.RunUntil([&] { return !wheel.isStarted(); }, 5));
    d.Run(0.6);
    // Had the new list been taken during the spin, the prize would be 1 or 2 coins, or the drawn
    // index could lie past its end.
    EXPECT_EQ(p.profileCoins(), 1000 - 300 + prize);
    // With the wheel at rest the same title data, still in place, is accepted.
    d.With([&] { wheel.Init(); });
    ASSERT_EQ(wheel.Sectors.size(), 2u);
    // This 2 is the reward of the sector at index 1, not its number. The missing Sector2 below
    // shows that the labels of the old wheel are gone.
    EXPECT_EQ(d.Text(Panel("Circle/Sectors/Sector1")), "2");
    EXPECT_EQ(d.Find(Panel("Circle/Sectors/Sector2")), nullptr);
}

TEST(RewardWheel, Picture) {
    BackendCore core;
    WheelPlayer p(core);
    p.d.Run(1.0);
    // The built-in wheel has eight sectors too, so the picture alone would not reveal that the
    // title's data had been refused.
    EXPECT_TRUE(p.wheel().sectorsFromTitleData()) << "the shipped seed's wheel is drawn";
    std::vector<std::string> widgets = {Panel("Circle"),         Panel("Pointer"),
                                        Panel("Balance"),        Panel("NextTurnTimerWrapper"),
                                        Panel("PaidTurnButton"), Panel("CloseButton")};
    // Names labels 0 to 7, so a shipped wheel with another number of sectors needs this bound
    // changed with it.
    for (int i = 0; i < 8; ++i) widgets.push_back(Panel("Circle/Sectors/Sector" + std::to_string(i)));
    WindowShot(*p.d.app, "reward-wheel", widgets);
    p.d.Tap(Panel("PaidTurnButton"));
    p.d.Run(1.5);
    WindowShot(*p.d.app, "reward-wheel-spinning", {Panel("Circle")});
}

}  // namespace
}  // namespace varn::testing
