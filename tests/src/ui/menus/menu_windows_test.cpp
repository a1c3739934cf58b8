// The main menu's windows against a real backend core: the leaderboard's two tabs, the player's
// own row inside and outside the top 100, its failures; the achievements list and banner; the
// entries' guards, title news and sharing.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <tuple>

#include "engine/app/App.h"
#include "engine/platform/DeviceServices.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RecyclingList.h"
#include "engine/ui/Slider.h"
#include "src/backend/BackendManager.h"
#include "src/ui/menus/UIAchievementsPanel.h"
#include "src/ui/menus/UILeaderboardPanel.h"
#include "tests/src/ui/menus/MenuTestDevice.h"

namespace varn::testing {
namespace {

// All three prefixes end in "/", so a node name can be appended directly. They are plain char
// pointers, so one side of a + must be made a std::string first.
constexpr const char* kBar = "Canvas/MainMenuScreen/MenuBar/";
constexpr const char* kSide = "Canvas/MainMenuScreen/SideColumn/";
constexpr const char* kBoard = "Canvas/LeaderboardWindow/Panel/";

// The component at a path, or a thrown error that names the path.
template <typename T>
T& At(MenuTestDevice& d, const std::string& path) {
    // A failed lookup throws, because a function returning a reference cannot leave through
    // ASSERT. GoogleTest reports the exception as a failure of the running test, with the path in
    // its message.
    engine::Node* node = d.Find(path);
    T* component = node ? node->GetComponent<T>() : nullptr;
    if (!component) throw std::runtime_error("nothing of that type at " + path);
    return *component;
}

// Other players with scores on both boards: "Rival 1" scores most.
void AddRivals(BackendCore& core, int count, int firstScore) {
    for (int i = 0; i < count; ++i) {
        const std::string ticket = core.Ticket("rival-" + std::to_string(i), true);
        // The ticket's name counts from 0 and the display name from 1: "rival-0" is "Rival 1".
        core.Call("profile/display-name", {{"displayName", "Rival " + std::to_string(i + 1)}}, ticket);
        // Scores fall by one per rival, and the weekly score is half of that in whole numbers.
        // Starting at 900, three rivals get 900, 899 and 898, and weekly 450, 449 and 449, so the
        // last two tie on the weekly board. Keep firstScore well above count, or the last scores
        // reach zero and below.
        const int score = firstScore - i;
        core.Call("statistics/update",
                  {{"statistics", json::array({{{"name", "HighScoreLeaderboard"}, {"value", score}},
                                               {{"name", "WeeklyLeaderboard"}, {"value", score / 2}}})}},
                  ticket);
    }
}

struct Menu {
    // The core stands before the device because the device is built from its address and members
    // are destroyed in reverse order. The constructor adds the rivals before the player's first
    // launch, so they are on the boards by the time a test reaches the menu.
    BackendCore core;
    MenuTestDevice d{&core};
    explicit Menu(int rivals = 3, int firstScore = 900) {
        AddRivals(core, rivals, firstScore);
        d.FirstLaunchToMainMenu("Champion");
    }
    // The weekly score is passed separately; it is not derived from the total as it is for the
    // rivals. The run afterwards gives both submissions time to arrive before a test opens the
    // board.
    void Submit(int score, int weekly) {
        d.With([score, weekly] {
            BackendManager::instance()->SubmitStatistic("HighScoreLeaderboard", score);
            BackendManager::instance()->SubmitStatistic("WeeklyLeaderboard", weekly);
        });
        d.Run(0.5);
    }
    UILeaderboardPanel& board() { return At<UILeaderboardPanel>(d, "Canvas/LeaderboardWindow"); }
    engine::RecyclingList& list(const char* name) {
        return At<engine::RecyclingList>(d, std::string(kBoard) + name);
    }
    // The texts of a shown row: "standing name score".
    std::string Row(engine::Node& row) {
        // Only the child names matter here, so this reads the pinned "OwnRow" as well as the rows
        // of either list.
        const std::string base = row.Path() + "/";
        return d.Text(base + "Standing") + " " + d.Text(base + "Name") + " " + d.Text(base + "Score");
    }
    std::string ListRow(const char* name, std::size_t index) {
        // RowAt gives null for an index that has no shown row. The placeholder text then makes the
        // comparison fail with a readable message in place of a null dereference.
        engine::Node* row = list(name).RowAt(index);
        return row ? Row(*row) : "<row " + std::to_string(index) + " not shown>";
    }
    void OpenBoard() {
        d.Tap(std::string(kBar) + "LeaderboardButton");
        // A failed ASSERT returns from OpenBoard only; the test carries on, so callers check the
        // board's state themselves.
        ASSERT_TRUE(d.RunUntil([&] { return d.WindowOpen(UIWindows::LeaderboardWindow); }, 2));
        d.Run(1.0);
    }
};

TEST(MenuLeaderboard, EachTabFetchesOnceAndMarksThePlayersOwnRow) {
    Menu m;
    m.Submit(850, 400);  // below Rival 3 (898 and 449)
    m.OpenBoard();
    // This reference is used again after the window has closed, so the test relies on the panel's
    // node being kept when it is hidden.
    auto& board = m.board();
    ASSERT_TRUE(board.loaded(UILeaderboardPanel::Tab::Global)) << m.d.dialogBody();
    EXPECT_TRUE(m.d.Shown(std::string(kBoard) + "GlobalList"));
    EXPECT_FALSE(m.d.Shown(std::string(kBoard) + "WeeklyList"));
    const std::string you = m.d.Loc(LKeys::YOU);
    EXPECT_EQ(m.ListRow("GlobalList", 0), "1 Rival 1 900");
    // The player's row carries the word for "you" in place of the name "Champion". With 850 below
    // the third rival's 898 it stands fourth; on the weekly board 400 is below 449, fourth again.
    EXPECT_EQ(m.ListRow("GlobalList", 3), "4 " + you + " 850");
    // The row is looked up on each call instead of being kept, since the list may reuse its nodes
    // for other entries.
    auto rowName = [&](std::size_t i) -> engine::Label& {
        engine::Node* row = m.list("GlobalList").RowAt(i);
        if (!row) throw std::runtime_error("row not shown");
        return At<engine::Label>(m.d, row->Path() + "/Name");
    };
    EXPECT_FLOAT_EQ(rowName(3).fontSize(), UILeaderboardItem::kOwnNameFontSize);
    EXPECT_FLOAT_EQ(rowName(0).fontSize(), UILeaderboardItem::kNameFontSize);
    EXPECT_FALSE(m.d.Shown(std::string(kBoard) + "OwnRow")) << "the player is in the top 100";
    EXPECT_FALSE(m.d.Shown(std::string(kBoard) + "ResetLabel")) << "the all-time board never resets";

    m.d.Tap(std::string(kBoard) + "WeeklyTab");
    m.d.Run(1.0);
    EXPECT_TRUE(m.d.Shown(std::string(kBoard) + "WeeklyList"));
    EXPECT_FALSE(m.d.Shown(std::string(kBoard) + "GlobalList"));
    EXPECT_EQ(m.ListRow("WeeklyList", 0), "1 Rival 1 450");
    EXPECT_EQ(m.ListRow("WeeklyList", 3), "4 " + you + " 400");
    ASSERT_TRUE(m.d.Shown(std::string(kBoard) + "ResetLabel"));
    // Searching with rfind at position 0 only tests whether the text starts with the label. The
    // time that follows depends on the clock, so it is not compared.
    EXPECT_EQ(m.d.Text(std::string(kBoard) + "ResetLabel").rfind(m.d.Loc(LKeys::RESETSIN) + " ", 0), 0u);

    m.d.Tap(std::string(kBoard) + "GlobalTab");
    m.d.Run(1.0);
    m.d.Tap(std::string(kBoard) + "WeeklyTab");
    m.d.Run(1.0);
    // Each tab has been shown twice by now, yet each has asked once: going back to a loaded tab
    // must not fetch again.
    EXPECT_EQ(board.requests(UILeaderboardPanel::Tab::Global), 1);
    EXPECT_EQ(board.requests(UILeaderboardPanel::Tab::Weekly), 1);
    EXPECT_EQ(m.d.requests->Count("leaderboard/top"), 2u);

    // Closing empties both boards: the next opening fetches again.
    m.d.Tap(std::string(kBoard) + "CloseButton");
    m.d.Run(1.0);
    EXPECT_FALSE(m.d.WindowOpen(UIWindows::LeaderboardWindow));
    EXPECT_FALSE(board.loaded(UILeaderboardPanel::Tab::Weekly));
    m.OpenBoard();
    // Two requests from the first opening and one more for the tab shown on reopening; the other
    // tab waits until it is chosen.
    EXPECT_EQ(m.d.requests->Count("leaderboard/top"), 3u);
}

TEST(MenuLeaderboard, APlayerOutsideTheTop100SeesTheirOwnPositionPinnedUnderTheList) {
    // The 101 rivals score 5000 down to 4900, so the player's 10 makes 102nd place. The list stops
    // at 100 rows, which leaves out "Rival 101" as well; row 100 is "Rival 100" with 5000 - 99 =
    // 4901.
    Menu m(101, 5000);
    m.Submit(10, 5);
    m.OpenBoard();
    ASSERT_TRUE(m.board().loaded(UILeaderboardPanel::Tab::Global)) << m.d.dialogBody();
    EXPECT_EQ(m.board().rows(UILeaderboardPanel::Tab::Global).size(), 100u);
    // This is waited for separately, because a loaded board does not yet promise that the player's
    // own position is on show.
    ASSERT_TRUE(m.d.RunUntil([&] { return m.d.Shown(std::string(kBoard) + "OwnRow"); }, 2));
    EXPECT_EQ(m.Row(*m.d.Find(std::string(kBoard) + "OwnRow")), "102 " + m.d.Loc(LKeys::YOU) + " 10");
    // The list itself can be scrolled to its last row.
    m.d.With([&] { m.list("GlobalList").SetVerticalNormalizedPosition(0); });
    // The position 0 set above is the bottom of the list. The run lets the list lay out its rows
    // there, since ListRow can only read a row that is shown.
    m.d.Run(0.3);
    EXPECT_EQ(m.ListRow("GlobalList", 99), "100 Rival 100 4901");
}

TEST(MenuLeaderboard, AnEmptyBoardAndNoNetworkAreAlerts) {
    {
        // No rivals are added and the player submits nothing, so the board comes back without
        // entries, and that is reported with the same text as a failed fetch. The block ends this
        // backend and device before the next ones start.
        BackendCore core;
        MenuTestDevice d(&core);
        d.FirstLaunchToMainMenu("Lonely");
        d.Tap(std::string(kBar) + "LeaderboardButton");
        ASSERT_TRUE(d.RunUntil([&] { return d.dialogShown(); }, 3));
        EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::GETLEADERBOARDFAILED));
        d.AnswerDialog(true);
        EXPECT_TRUE(d.WindowOpen(UIWindows::LeaderboardWindow)) << "dismissing leaves the window open";
    }
    {
        Menu m;
        // The network is cut only now, because reaching the main menu as a logged-in player needs
        // it.
        m.d.SetNetwork(false);
        m.d.Tap(std::string(kBar) + "LeaderboardButton");
        EXPECT_EQ(m.d.dialogBody(), m.d.Loc(LKeys::CHECKCONNECTION)) << "the entry's own guard";
        m.d.AnswerDialog(true);
        EXPECT_FALSE(m.d.WindowOpen(UIWindows::LeaderboardWindow));
        // The window opened some other way while offline says so and closes when dismissed.
        m.d.With([&] { m.d.menu()->ShowWindow(UIWindows::LeaderboardWindow); });
        m.d.Run(0.8);
        EXPECT_EQ(m.d.dialogBody(), m.d.Loc(LKeys::CHECKCONNECTION));
        m.d.AnswerDialog(true);
        EXPECT_FALSE(m.d.WindowOpen(UIWindows::LeaderboardWindow));
        // Neither the refused tap nor the window opened directly may have sent a request.
        EXPECT_EQ(m.d.requests->Count("leaderboard/top"), 0u);
    }
}

TEST(MenuLeaderboard, TimeLeftReadsInDaysHoursAndMinutes) {
    struct Case {
        int64_t seconds;
        const char* text;
    };
    // At most two units are shown and a zero one is dropped: the first case loses its 59 seconds,
    // and a full day reads "1 day" without hours. Minutes round up, so 7 * 60 - 30 = 390 seconds,
    // or six and a half minutes, reads "7 minutes". Anything below a minute, even a time already
    // past, reads "1 minute".
    const Case cases[] = {
        {3 * 86400 + 4 * 3600 + 59, "3 days 4 hours"},
        {86400, "1 day"},
        {5 * 3600 + 12 * 60, "5 hours 12 minutes"},
        {3600, "1 hour"},
        {7 * 60 - 30, "7 minutes"},
        {10, "1 minute"},
        {-5, "1 minute"},
    };
    BackendCore core;
    MenuTestDevice d(&core);
    for (const Case& c : cases)
        EXPECT_EQ(d.With([&] { return UILeaderboardPanel::TimeLeftText(c.seconds); }), c.text) << c.seconds;
    // Text that is not a date gives no value at all, which a caller can tell apart from a reset
    // due in 0 seconds.
    EXPECT_FALSE(UILeaderboardPanel::SecondsUntil("next week").has_value());
    EXPECT_FALSE(UILeaderboardPanel::SecondsUntil("").has_value());
    // A date this far ahead keeps the check independent of the day it runs on; only the sign is
    // compared.
    const auto soon = UILeaderboardPanel::SecondsUntil("2999-01-01T00:00:00.000Z");
    ASSERT_TRUE(soon.has_value());
    EXPECT_GT(*soon, 0);
}

// --- achievements

std::size_t IndexOf(const UIAchievementsPanel& panel, std::string_view id) {
    const auto& items = panel.achievementItems();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].record.achievementID() == id) return i;
    // An unknown id gives the size, one past the last index, so callers must compare with the size
    // before using the result.
    return items.size();
}

TEST(MenuAchievements, RowsShowProgressTicksAndTheBannerAnnouncesACompletion) {
    BackendCore core;
    MenuTestDevice d(&core);
    d.FirstLaunchToMainMenu("Achiever");
    engine::Node* banner = d.Find("Canvas/AchievementBanner/Root");
    ASSERT_NE(banner, nullptr);
    engine::Node& root = *banner;
    EXPECT_FLOAT_EQ(root.rect().anchoredPosition.y, 200) << "hidden above the screen";
    d.With([] {
        auto& achievements = BackendManager::instance()->achievements;
        // Three of ten wins leave this one unfinished, while the single win below completes the
        // other. Only the second may raise the banner, although the first was counted before it.
        achievements.IncrementAchievement(AchievementID::win10games, 3);
        achievements.IncrementAchievement(AchievementID::win1game, 1);
    });
    // The banner: in after its delay and slide, with the completed one's title and icon.
    d.Run(1.3);
    EXPECT_NEAR(root.rect().anchoredPosition.y, 0, 0.5);
    EXPECT_EQ(d.Text("Canvas/AchievementBanner/Root/Name"), "First Laugh: win a game");
    EXPECT_EQ(At<engine::Image>(d, "Canvas/AchievementBanner/Root/Icon").sprite(),
              "achievements/win1game.png");
    // 1.3 has passed since the increments. This run makes it 2.3, with the banner still in place
    // at y = 0, and the next one makes it 4.8, when it must be back at its hidden position of 200.
    d.Run(1.0);
    EXPECT_NEAR(root.rect().anchoredPosition.y, 0, 0.5) << "it stays for its hide delay";
    d.Run(2.5);
    EXPECT_FLOAT_EQ(root.rect().anchoredPosition.y, 200) << "and ends hidden";

    d.Tap(std::string(kBar) + "AchievementsButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.WindowOpen(UIWindows::AchievementsWindow); }, 2));
    d.Run(1.0);
    EXPECT_FALSE(d.dialogShown()) << d.dialogBody();
    auto& panel = At<UIAchievementsPanel>(d, "Canvas/AchievementsWindow");
    // The expected number comes from the loaded definitions, so adding an achievement does not
    // break this check; a new first definition would break the order check below.
    const std::size_t definitions =
        d.With([] { return BackendManager::instance()->achievements.achievementAssets().size(); });
    EXPECT_EQ(panel.achievementItems().size(), definitions);
    EXPECT_EQ(panel.achievementItems().front().record.achievementID(), "add1friend") << "definition order";
    auto& list = At<engine::RecyclingList>(d, "Canvas/AchievementsWindow/Panel/List");
    struct Case {
        const char* id;
        std::string text;
        float bar;
        bool tick;
    };
    // 3 of 10 gives a bar of 0.3; a finished achievement shows a word in place of its count; one
    // never incremented still has its row at 0. The unticked case after the ticked one also shows
    // that a reused row does not keep its old tick.
    const Case cases[] = {{"win10games", "3/10", 0.3f, false},
                          {"win1game", d.Loc(LKeys::COMPLETED), 1.0f, true},
                          {"play50games", "0/50", 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::size_t index = IndexOf(panel, c.id);
        ASSERT_LT(index, panel.achievementItems().size());
        // The list has nodes only for the rows in view, so the row is scrolled to and given a
        // moment before RowAt is asked for it.
        d.With([&] { list.ScrollToIndex(index); });
        d.Run(0.2);
        engine::Node* row = list.RowAt(index);
        ASSERT_NE(row, nullptr);
        const std::string base = row->Path() + "/";
        EXPECT_EQ(d.Text(base + "Progress/Text"), c.text);
        EXPECT_NEAR(At<engine::Slider>(d, base + "Progress").value(), c.bar, 1e-6);
        EXPECT_EQ(d.Shown(base + "Tick"), c.tick);
        EXPECT_TRUE(d.Shown(base + "Reward")) << "shown again after its relayout";
    }
}

TEST(MenuAchievements, WithoutProgressTheAlertClosesTheWindow) {
    // An offline build never logs in, so no progress exists in this run.
    MenuDeviceOptions options;
    options.offlineBuild = true;
    // There is no backend core behind this device, so the way to the main menu is walked by hand:
    // wait for the guest window, type a name, submit.
    MenuTestDevice d(nullptr, options);
    ASSERT_TRUE(d.RunUntil([&] { return d.WindowOpen(UIWindows::GuestLoginWindow); }, 6));
    d.Run(1.0);
    d.Type("Canvas/GuestLoginWindow/Panel/NameInput", "Solo");
    d.Tap("Canvas/GuestLoginWindow/Panel/SubmitButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::MainMenuScreen; }, 6));
    d.Run(1.0);
    d.With([&] { d.menu()->ShowWindow(UIWindows::AchievementsWindow); });
    ASSERT_TRUE(d.RunUntil([&] { return d.dialogShown(); }, 2));
    EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::GETFRIENDLISTFAILED));
    d.AnswerDialog(true);
    EXPECT_FALSE(d.WindowOpen(UIWindows::AchievementsWindow));
}

// --- entries, title news, sharing

TEST(MenuEntries, OnlineEntriesAskForTheNetworkAndWindowsThisBuildLacksSaySo) {
    Menu m;
    struct Case {
        std::string button;
        bool needsNetwork;               // offline: the no-connection dialog (otherwise a toast at most)
        std::optional<UIWindows> opens;  // online; none: this build lacks it and says so
    };
    // The friends window exists: its entry is checked with the panel (friends_panel_test).
    const Case cases[] = {{std::string(kSide) + "SpinButton", true, UIWindows::DailyRewardWindow},
                          {std::string(kSide) + "DailyRewardsButton", false, UIWindows::DailyRewardsWindow}};
    // One menu serves both cases. Each taps offline first and online second, and must leave the
    // network on and no window open for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        m.d.SetNetwork(false);
        m.d.Tap(c.button);
        EXPECT_EQ(m.d.dialogShown(), c.needsNetwork);
        if (m.d.dialogShown()) {
            EXPECT_EQ(m.d.dialogBody(), m.d.Loc(LKeys::CHECKCONNECTION));
            m.d.AnswerDialog(true);
        }
        // This holds for both entries: the one that shows no connection dialog must not open its
        // window offline either.
        EXPECT_FALSE(m.d.With([&] { return m.d.menu()->IsAnyWindowOpen(); }));
        m.d.Run(2.5);  // a toast of the offline tap goes away
        m.d.SetNetwork(true);
        m.d.Tap(c.button);
        EXPECT_FALSE(m.d.dialogShown());
        if (c.opens) {
            EXPECT_TRUE(m.d.RunUntil([&] { return m.d.WindowOpen(*c.opens); }, 3));
            m.d.Run(1.0);
            // The window is hidden through the menu controller, so this test does not depend on a
            // close button in each window.
            m.d.With([&] { m.d.menu()->HideWindow(*c.opens); });
            m.d.Run(1.0);
            continue;
        }
        Dialog* overlay = m.d.With([] { return DialogBox::dialog(); });
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->toastText().text(), DialogBox::BreakToastLines(m.d.Loc(LKeys::NOTAVAILABLE)));
        EXPECT_FALSE(m.d.With([&] { return m.d.menu()->IsAnyWindowOpen(); }));
        m.d.Run(2.5);
    }
    // Rules and how to play open from the menu and close with their own button.
    for (const char* name : {"Rules", "HowToPlay"}) {
        // The button names and the window names differ ("RulesButton" opens "GameRulesWindow"), so
        // both the enum value and the node path are chosen from the short name.
        const UIWindows window =
            std::string(name) == "Rules" ? UIWindows::GameRulesWindow : UIWindows::HowToPlayWindow;
        m.d.Tap(std::string(kSide) + name + "Button");
        m.d.Run(1.0);
        EXPECT_TRUE(m.d.WindowOpen(window)) << name;
        m.d.Tap(std::string("Canvas/") +
                (std::string(name) == "Rules" ? "GameRulesWindow" : "HowToPlayWindow") +
                "/Panel/CloseButton");
        m.d.Run(1.0);
        EXPECT_FALSE(m.d.WindowOpen(window)) << name;
    }
}

TEST(MenuEntries, TitleNewsShowsTheNewestItemOrAnAlertThatClosesTheWindow) {
    struct Case {
        const char* name;
        std::vector<backend::TitleSeed::News> news;
    };
    // The first item of the seed is the one that must be shown; the second is there to prove that
    // an older one does not take its place.
    const Case cases[] = {{"two items", {{"Season two", "New decks are in."}, {"Older", "Old body"}}},
                          {"none", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The news is part of the seed that a core is built from, so each case needs a core and a
        // device of its own.
        auto seed = Seed();
        seed.news = c.news;
        BackendCore core(seed);
        MenuTestDevice d(&core);
        d.FirstLaunchToMainMenu("Reader");
        d.Tap(std::string(kSide) + "NewsButton");
        d.Run(1.5);
        if (c.news.empty()) {
            EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::NONEWS));
            d.AnswerDialog(true);
            EXPECT_FALSE(d.WindowOpen(UIWindows::TitleNewsWindow));
        } else {
            EXPECT_TRUE(d.WindowOpen(UIWindows::TitleNewsWindow));
            EXPECT_EQ(d.Text("Canvas/TitleNewsWindow/Panel/NewsTitle"), "Season two");
            EXPECT_EQ(d.Text("Canvas/TitleNewsWindow/Panel/NewsBody"), "New decks are in.");
            // The loading screen must be gone once the news is shown, or it would still cover the
            // window.
            EXPECT_FALSE(d.With([] { return DialogBox::showingLoadingScreen(); }));
        }
    }
}

TEST(MenuEntries, SharingPutsTheTextOnTheClipboardAndSaysSo) {
    // Both texts are compared to the letter, spaces and line breaks included. They are built from
    // their arguments alone, so no device is needed yet.
    EXPECT_EQ(IntroScreenUIController::ShareGameText("Varn", "https://example.org/get"),
              "Hey!\nI want to play Varn with you! \n Please download and install the game.\n"
              "https://example.org/get\n\nThanks.");
    EXPECT_EQ(
        IntroScreenUIController::ShareRoomText("Varn", "M", "4821"),
        "Hey!\nI want to play Varn with you!\n Please download and install the game.\nM\nAfter installing "
        "the game, tap on Play with Friends button and tap Join button and enter this Room code: "
        "4821\n\nThanks.");
    Menu m;
    m.d.Tap(std::string(kSide) + "ShareButton");
    const std::string copied = m.d.With([&] { return m.d.app->device().clipboard(); });
    // Only the opening is compared, because what follows it depends on the app's own settings.
    EXPECT_EQ(copied.rfind("Hey!\nI want to play ", 0), 0u) << copied;
    Dialog* overlay = m.d.With([] { return DialogBox::dialog(); });
    ASSERT_NE(overlay, nullptr);
    // The toast holds its text already broken into lines, so the expected text goes through the
    // same function.
    EXPECT_EQ(overlay->toastText().text(), DialogBox::BreakToastLines(m.d.Loc(LKeys::SHARECOPIED)));
}

TEST(MenuEntries, TheFeedbackFormChecksItsFieldsAndStoresAReport) {
    Menu m;
    m.d.SetNetwork(false);
    m.d.Tap(std::string(kSide) + "FeedbackButton");
    EXPECT_EQ(m.d.dialogBody(), m.d.Loc(LKeys::CHECKCONNECTION));
    m.d.AnswerDialog(true);
    EXPECT_FALSE(m.d.WindowOpen(UIWindows::FeebackWindow));
    m.d.SetNetwork(true);
    m.d.Tap(std::string(kSide) + "FeedbackButton");
    m.d.Run(1.0);
    ASSERT_TRUE(m.d.WindowOpen(UIWindows::FeebackWindow));
    EXPECT_EQ(At<engine::InputField>(m.d, "Canvas/FeebackWindow/Panel/SubjectInput").placeholder(),
              m.d.Loc(LKeys::WRITETITLE));
    struct Case {
        const char* subject;
        const char* description;
        LKeys alert;
    };
    // Spaces alone count as an empty field, so the second case gets the same alert as a missing
    // subject. "Too short" is filled in but under the required length, and has an alert of its
    // own.
    const Case refused[] = {{"", "A long enough text", LKeys::FILLALLTHEDETAILS},
                            {"Decks", "   ", LKeys::FILLALLTHEDETAILS},
                            {"Decks", "Too short", LKeys::DESCRPTOOSHORT}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.description);
        m.d.Type("Canvas/FeebackWindow/Panel/SubjectInput", c.subject);
        m.d.Type("Canvas/FeebackWindow/Panel/DescriptionInput", c.description);
        m.d.Tap("Canvas/FeebackWindow/Panel/SendButton");
        EXPECT_EQ(m.d.dialogBody(), m.d.Loc(c.alert));
        m.d.AnswerDialog(true);
        EXPECT_TRUE(m.d.WindowOpen(UIWindows::FeebackWindow));
    }
    // All three refusals happen on the device; not one reached the backend.
    EXPECT_EQ(m.d.requests->Count("reports/submit"), 0u);
    // The spaces around the subject are there to be trimmed: the stored report must read "Mehr
    // Decks". The umlaut in the description must come back from the database unchanged.
    m.d.Type("Canvas/FeebackWindow/Panel/SubjectInput", "  Mehr Decks  ");
    m.d.Type("Canvas/FeebackWindow/Panel/DescriptionInput", "Bitte mehr Antwortkarten für Büros");
    m.d.Tap("Canvas/FeebackWindow/Panel/SendButton");
    m.d.Run(1.0);
    EXPECT_FALSE(m.d.WindowOpen(UIWindows::FeebackWindow));
    EXPECT_EQ(m.d.With([] { return DialogBox::dialog()->toastText().text(); }),
              DialogBox::BreakToastLines(m.d.Loc(LKeys::THANKSFORFEEDBACK)));
    // The operators' view: the backend's own database, read as varn-tool reads it.
    auto store = backend::SqliteBackendStore::Open((m.core.folder.path() / "backend.db").string());
    ASSERT_TRUE(store) << store.error().message;
    // The limit of 5 is more than the one report expected, so a report stored twice would show up
    // in the size check.
    auto reports = store.value()->GetReports(kTitleId, 5);
    ASSERT_TRUE(reports) << reports.error().message;
    ASSERT_EQ(reports.value().size(), 1u);
    EXPECT_EQ(reports.value()[0].subject, "Mehr Decks");
    EXPECT_EQ(reports.value()[0].body, "Bitte mehr Antwortkarten für Büros");
    // The report must be filed under the account of the player who sent it.
    EXPECT_EQ(reports.value()[0].accountId, m.d.With([] { return PlayerProfile::backendID(); }));
}

// --- the rating request

struct RatingStart {
    int launchesBefore;  // this run is the next one
    // The cases fill this struct by position, so the order of the fields matters: {9, true, true}
    // means nine launches before, asked once and enjoying, with rated left false.
    bool askedOnce = false;
    bool enjoying = false;
    bool rated = false;
};

// A device on its launch `launchesBefore + 1` with the stored answers, at the main menu.
struct RatingMenu {
    BackendCore core;
    MenuTestDevice d;
    // The options are completed before the device is built from them, because the stored answers
    // must be in place when it boots. WithStart is static since it runs while `d` does not exist
    // yet.
    explicit RatingMenu(RatingStart start, MenuDeviceOptions options = {})
        : d(&core, WithStart(start, std::move(options))) {
        d.FirstLaunchToMainMenu("Rater");
    }
    static MenuDeviceOptions WithStart(RatingStart start, MenuDeviceOptions options) {
        // The start values are captured by copy, because the callback runs after this function's
        // parameters are gone. A beforeBoot already set in the options is replaced.
        options.beforeBoot = [start] {
            PlayerPreference::SetLaunchCount(start.launchesBefore);
            PlayerPreference::SetAskedOnceIfEnjoyingTheGame(start.askedOnce);
            PlayerPreference::SetEnjoyingTheGame(start.enjoying);
            PlayerPreference::SetDidRate(start.rated);
        };
        return options;
    }
    // The body of the dialog shown within the rating delay, empty when none.
    std::string Asked() {
        // The result is ignored on purpose: when nothing is asked, the full delay plus a margin of
        // 1.5 passes and the body read next is empty.
        d.RunUntil([&] { return d.dialogShown(); }, IntroScreenUIController::kRateDelay + 1.5);
        return d.dialogBody();
    }
    std::tuple<bool, bool, bool> Answers() {
        // The order is asked once, enjoying, rated, as the comparisons in the tests expect.
        return d.With([] {
            return std::tuple{PlayerPreference::askedOnceIfEnjoyingTheGame(),
                              PlayerPreference::enjoyingTheGame(), PlayerPreference::didRate()};
        });
    }
};

TEST(MenuRating, AskedOnTheRightLaunchesOnlyOncePerRun) {
    struct Case {
        const char* name;
        RatingStart start;
        LKeys asked;  // TITLE: nothing asked
    };
    // The run itself counts as one more launch, so {4} is the fifth. In these cases questions come
    // on multiples of five: the fifth asks, the sixth is silent. After a yes the tenth goes
    // straight to the rating request, and a rating already given ends it. After a no the fifteenth
    // and twenty-fifth stay silent and the twentieth asks again.
    const Case cases[] = {
        {"fifth launch, never asked", {4}, LKeys::AREYOUENJOYING},
        {"sixth launch", {5}, LKeys::TITLE},
        {"first launch", {0}, LKeys::TITLE},
        {"tenth, rated already", {9, true, true, true}, LKeys::TITLE},
        {"tenth, said yes before", {9, true, true}, LKeys::RATEUSREQUEST},
        {"fifteenth, said no before", {14, true, false}, LKeys::TITLE},
        {"twentieth, said no before: asked again", {19, true, false}, LKeys::AREYOUENJOYING},
        {"twenty-fifth, said no at the twentieth", {24, true, false}, LKeys::TITLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RatingMenu m(c.start);
        const std::string asked = m.Asked();
        EXPECT_EQ(asked, c.asked == LKeys::TITLE ? std::string() : m.d.Loc(c.asked));
    }
    // Once per run: a second visit of the main menu asks nothing.
    RatingMenu m({4});
    ASSERT_EQ(m.Asked(), m.d.Loc(LKeys::AREYOUENJOYING));
    // Back leaves the stored answers as they were, so they would still allow the question. The
    // silence on the second visit therefore comes from the limit of once per run.
    m.d.Back();
    m.d.Run(1.0);
    m.d.With([&] { m.d.menu()->ContinueToMainMenu(); });
    EXPECT_EQ(m.Asked(), "");
}

TEST(MenuRating, AnswersAreStoredAndTheBackKeyChangesNothing) {
    {
        RatingMenu m({4});
        ASSERT_EQ(m.Asked(), m.d.Loc(LKeys::AREYOUENJOYING));
        m.d.Back();
        m.d.Run(1.0);
        EXPECT_FALSE(m.d.dialogShown());
        // Back does not even count as having been asked, unlike a no, which stores (true, false,
        // false) in the last block.
        EXPECT_EQ(m.Answers(), std::tuple(false, false, false));
    }
    {
        // Yes, then Rate now: rated, with the store page opened.
        RatingMenu m({4});
        ASSERT_EQ(m.Asked(), m.d.Loc(LKeys::AREYOUENJOYING));
        m.d.AnswerDialog(true);
        // The yes leads to a second dialog, which is waited for before it is answered; otherwise
        // the next answer could come before there is a request to answer.
        ASSERT_TRUE(m.d.RunUntil([&] { return m.d.dialogShown(); }, 2));
        EXPECT_EQ(m.d.dialogBody(), m.d.Loc(LKeys::RATEUSREQUEST));
        m.d.AnswerDialog(true);
        EXPECT_EQ(m.Answers(), std::tuple(true, true, true));
        EXPECT_EQ(m.d.app->device().lastOpenedURL(),
                  "https://store.example.org/store/apps/details?id=" + m.d.app->options().packageIdentifier);
    }
    {
        // No: asked once, not enjoying, and the feedback form is offered.
        RatingMenu m({4});
        ASSERT_EQ(m.Asked(), m.d.Loc(LKeys::AREYOUENJOYING));
        m.d.AnswerDialog(false);
        // The answers are read right after the no, before the run that brings up the feedback
        // form, so they must not depend on what the player does there.
        EXPECT_EQ(m.Answers(), std::tuple(true, false, false));
        m.d.Run(1.0);
        EXPECT_TRUE(m.d.WindowOpen(UIWindows::FeebackWindow));
    }
}

}  // namespace
}  // namespace varn::testing
