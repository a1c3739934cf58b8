// The daily rewards window against the real backend core: which day a returning player may
// claim after a given last claim, what a claim adds and records, and that a claim the backend's
// clock says is not due is refused and shown, whatever this device believes the time is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/backend/DateTimeText.h"
#include "src/retention/AdsManager.h"
#include "src/retention/DailyRewardUI.h"
#include "src/retention/DailyRewards.h"
#include "src/retention/DailyRewardsInterface.h"
#include "src/retention/DateTimePattern.h"
#include "tests/src/retention/WindowShot.h"
#include "tests/src/ui/menus/MenuTestDevice.h"

namespace varn::testing {
namespace {

using State = DailyRewardUI::DailyRewardState;
constexpr int64_t kHourMs = 3'600'000;
constexpr const char* kWindow = "Canvas/DailyRewardsWindow";
constexpr const char* kPanel = "Canvas/DailyRewardsWindow/Panel/";

// A player who has played before: the first launch made the account, the backend then holds
// the given last claim, and this is the next launch, in the main menu with the window open.
class ReturningPlayer {
  public:
    // A `lastDay` of 0 leaves the account without a recorded claim, and `claimedAgoHours` then
    // goes unread. Both launches get the same data folder, so the second is the same installation
    // started again. The checks in here are EXPECTs: a failed start is reported, but the test body
    // still runs.
    ReturningPlayer(BackendCore& core, int lastDay, int64_t claimedAgoHours) : _core(core) {
        MenuDeviceOptions options;
        options.dataDir = _data.path();
        std::string deviceId;
        {
            // The inner scope destroys the first device before the second one opens the same data
            // folder. Its identifier is copied out because the ticket is made from it after the
            // device is gone.
            MenuTestDevice first(&core, options);
            first.FirstLaunchToMainMenu("Ruth");
            deviceId = first.With([&] { return first.app->device().deviceUniqueIdentifier().value(); });
        }
        // Asked for after the first launch, when the account exists. The same ticket writes the
        // earlier claim below and reads the record back in Recorded().
        _ticket = core.Ticket(deviceId.substr(0, 30));
        if (lastDay > 0) {
            // The stamp counts back from kNowMs, the time the backend also records for a new
            // claim. For 30 hours it lies 30 * 3,600,000 = 108,000,000 ms before it.
            const std::string stamp = backend::FormatUtcDateTime(kNowMs - claimedAgoHours * kHourMs);
            core.Call("player-data/update",
                      {{"data", {{"lastReward", std::to_string(lastDay)}, {"lastRewardTime", stamp}}}},
                      _ticket);
        }
        // This launch comes after the update so that the earlier claim is already in the backend
        // when the player logs in.
        device = std::make_unique<MenuTestDevice>(&core, options);
        EXPECT_TRUE(device->RunUntil([&] { return device->screen() == UIScreens::MainMenuScreen; }, 10));
        device->Run(1.0);
        device->With([&] { device->menu()->ShowDailyRewardsWindow(); });
        EXPECT_TRUE(device->RunUntil([&] { return device->WindowOpen(UIWindows::DailyRewardsWindow); }, 5));
        device->Run(0.8);  // the window slides in
    }

    DailyRewardsInterface& window() {
        return *device->Find("Canvas/DailyRewards")->GetComponent<DailyRewardsInterface>();
    }
    // Keeps the window's own tile order, so the result can be compared by position with what
    // Expect() builds.
    std::vector<State> Tiles() {
        std::vector<State> out;
        for (const auto& tile : window().tiles()) out.push_back(tile->state);
        return out;
    }
    int coins() {
        return device->With([] { return PlayerProfile::totalCoins(); });
    }
    // Asks the backend and not the device, so a claim that merely looks granted on the screen does
    // not pass as recorded.
    std::map<std::string, std::string> Recorded() { return _core.PlayerData(_ticket); }

    std::unique_ptr<MenuTestDevice> device;

  private:
    BackendCore& _core;
    TempFolder _data;
    std::string _ticket;
};

// The due day is tested first, so it wins over `claimed`. Expect(3, 4) gives days 1 to 3 claimed,
// day 4 available and days 5 to 7 unavailable. Days start at 1, so an `available` of 0 matches no
// tile.
std::vector<State> Expect(int claimed, int available, int days = 7) {
    std::vector<State> out;
    for (int day = 1; day <= days; ++day)
        out.push_back(day == available ? State::UNCLAIMED_AVAILABLE
                      : day <= claimed ? State::CLAIMED
                                       : State::UNCLAIMED_UNAVAILABLE);
    return out;
}

TEST(DailyRewardsWindow, TheDayDueAfterTheLastClaimAndWhatAClaimAddsAndRecords) {
    // The hours since the last claim decide the case: 20 leave 24 - 20 = 4 hours to wait, 30 make
    // the next day due, and 50 start the cycle again at day 1. After day 7 the next day is also 1,
    // although 25 hours are too few for a reset.
    struct Case {
        const char* what;
        int lastDay;  // 0: never claimed
        int64_t claimedAgoHours;
        int available;     // 0: nothing to claim
        int shownClaimed;  // tiles shown as claimed before the claim
        bool doubled;
        int coinsAdded;
        const char* dueText;  // its start, before any claim
    };
    // The layout's cycle is also the title's: 50, 100, 150, 200, 300, 400 and 750 coins.
    const Case cases[] = {
        {"first claim ever", 0, 0, 1, 0, false, 50, "Your reward is ready!"},
        {"30 h after day 3 of 7", 3, 30, 4, 3, false, 200, "Your reward is ready!"},
        {"20 h after a claim", 2, 20, 0, 2, false, 0, "Come back in 03:59:"},
        {"50 h after day 3, with the reset", 3, 50, 1, 0, false, 50, "Your reward is ready!"},
        {"day 7 of 7 yesterday", 7, 25, 1, 0, false, 50, "Your reward is ready!"},
        {"double claim of day 2's 100 coins", 1, 30, 2, 1, true, 200, "Your reward is ready!"},
    };
    BackendCore core;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReturningPlayer player(core, c.lastDay, c.claimedAgoHours);
        MenuTestDevice& d = *player.device;
        EXPECT_EQ(player.window().rules().availableReward, c.available);
        EXPECT_EQ(player.Tiles(), Expect(c.shownClaimed, c.available));
        // Searching backwards from position 0 can match at the start of the text and nowhere else,
        // so this is a starts-with check. The seconds are left out because they depend on how long
        // the window has been open; with 4 hours left at kNowMs the text already reads 03:59.
        EXPECT_EQ(d.Text(std::string(kPanel) + "DueText").rfind(c.dueText, 0), 0u)
            << d.Text(std::string(kPanel) + "DueText");
        EXPECT_EQ(d.Shown(std::string(kPanel) + "ClaimButton"), c.available > 0);
        if (c.available == 0) continue;

        // The gain is measured against this balance, so the check does not depend on what a new
        // account starts with.
        const int before = player.coins();
        if (c.doubled) {
            // Through the rewarded video, watched to its end.
            ASSERT_TRUE(d.RunUntil([&] { return d.Shown(std::string(kPanel) + "DoubleButton"); }, 6));
            EXPECT_FALSE(d.Shown(std::string(kPanel) + "DoubleNote"));
            d.Tap(std::string(kPanel) + "DoubleButton");
            ASSERT_TRUE(d.With([] { return AdsManager::instance()->playing(); }) ==
                        AdsManager::PLACEMENT_REWARDVIDEO);
            EXPECT_EQ(player.coins(), before) << "nothing before the video's end";
            // An empty placement means that the video has ended. Waiting for it matters because
            // the claim is made then and not at the tap.
            ASSERT_TRUE(d.RunUntil(
                [&] { return d.With([] { return AdsManager::instance()->playing().empty(); }); }, 11));
        } else {
            d.Tap(std::string(kPanel) + "ClaimButton");
        }
        // A refused claim opens a dialog instead of this panel, so the dialog's text is printed to
        // tell why the panel did not come.
        ASSERT_TRUE(d.RunUntil([&] { return d.Shown(std::string(kPanel) + "RewardPanel"); }, 3))
            << d.dialogBody();
        d.Run(1.5);  // the coins count up
        EXPECT_EQ(player.coins(), before + c.coinsAdded);
        EXPECT_EQ(d.Text(std::string(kPanel) + "RewardPanel/Text"),
                  "You got " + std::to_string(c.coinsAdded) + " coins!");
        const auto recorded = player.Recorded();
        // The double claim of day 2 adds 2 * 100 = 200 coins but still records day 2, so the next
        // claim goes on with day 3.
        EXPECT_EQ(recorded.at("lastReward"), std::to_string(c.available)) << "the same day, doubled or not";
        EXPECT_EQ(recorded.at("lastRewardTime"), backend::FormatUtcDateTime(kNowMs)) << "the backend's time";
        // The claimed day has joined the claimed tiles and no other day is offered, hence the 0.
        // After a reset to day 1 just the first tile is claimed.
        EXPECT_EQ(player.Tiles(), Expect(c.available, 0));
        EXPECT_EQ(d.Text(std::string(kPanel) + "DueText").rfind("Come back in 23:59:", 0), 0u)
            << d.Text(std::string(kPanel) + "DueText");
        // The window stays open behind the reward panel until OK is tapped; the second that
        // follows gives it time to close.
        d.Tap(std::string(kPanel) + "RewardPanel/OkButton");
        d.Run(1.0);
        EXPECT_FALSE(d.WindowOpen(UIWindows::DailyRewardsWindow)) << "closes after the claim";
    }
}

TEST(DailyRewardsWindow, ADeviceClockAheadUnlocksNothing) {
    BackendCore core;
    ReturningPlayer player(core, 2, 20);
    MenuTestDevice& d = *player.device;
    // A reference into the window's component: it is valid as long as the player's device lives.
    DailyRewards& rules = player.window().rules();
    ASSERT_EQ(rules.availableReward, 0);
    // The debug offset stands for a device clock set a day forward: this device now believes
    // day 3 is due, and the window offers it.
    d.With([&] {
        // By this device's reckoning the claim is now 20 + 24 = 44 hours old, which is past due
        // but short of the reset, so day 3 is offered. The offset has no effect on the backend,
        // where the claim is still 20 hours old.
        rules.SetDebugTimeHours(24);
        rules.CheckRewards();
    });
    ASSERT_EQ(rules.availableReward, 3);
    const int before = player.coins();
    // Called on the rules directly, without the button, so that the request reaches the backend
    // with the device's wrong belief behind it.
    d.With([&] { rules.ClaimPrize(); });
    ASSERT_TRUE(d.RunUntil([&] { return d.dialogShown(); }, 3));
    // 24 - 20 = 4 hours are left by the backend's clock. A text worked out from the shifted device
    // clock would not show this wait.
    EXPECT_EQ(d.dialogBody().rfind("Come back in 03:59:", 0), 0u)
        << "the backend's due time: " << d.dialogBody();
    d.Run(1.0);
    EXPECT_EQ(player.coins(), before) << "nothing granted";
    EXPECT_FALSE(d.Shown(std::string(kPanel) + "RewardPanel"));
    EXPECT_EQ(player.Recorded().at("lastReward"), "2") << "nothing recorded";
    // The test does not take the offset back, so the 0 comes from the refused claim and not from a
    // corrected clock.
    EXPECT_EQ(rules.availableReward, 0) << "the device now waits for the backend's time";
    d.AnswerDialog(true);
    // A refusal leaves the window open once its dialog is answered, unlike a granted claim, which
    // closes it.
    EXPECT_TRUE(d.WindowOpen(UIWindows::DailyRewardsWindow));
}

TEST(DailyRewardsWindow, Picture) {
    BackendCore core;
    // Thirty hours after day 2 the picture holds the three tile states at once: two claimed, day 3
    // available and four still locked.
    ReturningPlayer player(core, 2, 30);
    std::vector<std::string> widgets = {kWindow,
                                        std::string(kPanel) + "Title",
                                        std::string(kPanel) + "DueText",
                                        std::string(kPanel) + "ClaimButton",
                                        std::string(kPanel) + "DoubleButton",
                                        std::string(kPanel) + "CloseButton"};
    for (int day = 1; day <= 7; ++day)
        widgets.push_back(std::string(kPanel) + "Tiles/Day" + std::to_string(day));
    WindowShot(*player.device->app, "daily-rewards", widgets);
}

TEST(CloudClockText, ParsedWithTheServicesOwnPattern) {
    struct Case {
        const char* text;
        const char* pattern;
        bool ok;
        int64_t unixSeconds;
        bool hasSeconds;
    };
    // The second text is 10:00:00.5 in UTC once its two hours are taken off, and the whole-second
    // division below drops the half. The refused ones have a space where the pattern quotes a T, a
    // 30th of February, and text left over after the pattern's end.
    const Case cases[] = {
        {"2026-12-21T10:00:00.0000000Z", "yyyy-MM-dd'T'HH:mm:ss.fffffffK", true, 1'797'847'200, true},
        {"2026-12-21T12:00:00.5+02:00", "yyyy-MM-dd'T'HH:mm:ss.fK", true, 1'797'847'200, true},
        {"21/12/2026 10:00", "dd/MM/yyyy HH:mm", true, 1'797'847'200, false},
        {"2026-12-21 10:00:00", "yyyy-MM-dd'T'HH:mm:ss", false, 0, false},
        {"2026-02-30T10:00:00Z", "yyyy-MM-dd'T'HH:mm:ssK", false, 0, false},
        {"2026-12-21T10:00:00Zjunk", "yyyy-MM-dd'T'HH:mm:ssK", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = ParseDateTimeExact(c.text, c.pattern);
        // An ASSERT, because value() is read below and a refused text has none.
        ASSERT_EQ(parsed.ok(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ((parsed.value().utcTicks - kTicksAtUnixEpoch) / kTicksPerSecond, c.unixSeconds);
        EXPECT_EQ(parsed.value().hasSeconds, c.hasSeconds);
    }
    EXPECT_EQ(CloudClock::DateTimeText({{"currentDateTime", ""}, {"datetime", "b"}}), "b");
    // With both names present `currentDateTime` wins over `datetime`.
    EXPECT_EQ(CloudClock::DateTimeText({{"currentDateTime", "a"}, {"datetime", "b"}}), "a");
    // A reply with neither name gives no text at all; the number under another name is not turned
    // into one.
    EXPECT_FALSE(CloudClock::DateTimeText({{"unixTimeMs", 1}}).has_value());
}

}  // namespace
}  // namespace varn::testing
