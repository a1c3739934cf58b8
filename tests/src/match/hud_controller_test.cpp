// The in-game controller: the back key and the pause screen (which stops an offline match), leaving for the
// main menu (with the interstitial hook), the awards for playing, the coin counter and ping label, the music
// and sound switches, and the invitation dialog.
#include <gtest/gtest.h>

#include "engine/platform/DeviceServices.h"
#include "engine/platform/Localization.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/AchievementData.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"
#include "tests/src/match/hud_device.h"

namespace varn::testing {
namespace {

// Checks the in-game controller by playing it through HudDevice on a simulated clock and reading
// back what the player would see. Each test builds its own devices, in many cases starts a match
// without network, and calls Settle so that screen transitions are over before anything is read.
// Input goes in as taps, the back key or direct controller calls through Do; results come out as
// visible nodes, label texts, recorded pushes and counted main menu loads. Profile, settings and
// globals belong to the current app, so direct reads of them sit inside a ScopedCurrentApp block.
constexpr const char* kPause = "HudCanvas/PauseScreen";
constexpr const char* kGameplay = "HudCanvas/GameplayScreen";

// Gives the completed steps of one achievement, matching records by the enum's name. Both missing
// data and a missing record give -1, which no test expects, so neither can pass for an achievement
// with 0 steps.
int Progress(HudDevice& d, AchievementID id) {
    engine::ScopedCurrentApp current(d.device.app);
    const auto& data = BackendManager::instance()->achievements.achievementsData();
    if (!data) return -1;
    for (const AchievementData& record : data->achievements)
        if (record.achievementID() == EnumName(id)) return record.completedSteps();
    return -1;
}

TEST(HudBackKey, ThePauseScreenStopsAnOfflineMatchAndSaysAnOnlineOneGoesOn) {
    for (const PlayModes mode : {PlayModes::Offline, PlayModes::OnlineRandom}) {
        const bool offline = mode == PlayModes::Offline;
        SCOPED_TRACE(offline ? "offline" : "online");
        HudDevice d(mode);
        d.StartWithoutNetwork(4, 0, {1, 2, 3});
        // The question is opened and picked first so that the match is in a timed phase. Forty
        // seconds outlast the whole test, which runs for less than 15 simulated seconds, so the
        // timer cannot run out midway and spoil the comparisons.
        d.Call([](VarnGameManager& m) {
            m.OnOpenQuestion();
            m.OnPickedAQuestion();
            m.TimerEachRound = 40;
            m.StartTimer();
        });
        d.Settle();
        ASSERT_TRUE(d.Shown(kGameplay));
        const float before = d.gm().Timer;

        d.Back();
        d.Settle();
        EXPECT_TRUE(d.ui().gamePaused());
        EXPECT_TRUE(d.Shown(kPause));
        EXPECT_FALSE(d.Shown(kGameplay));
        EXPECT_EQ(d.Screen(), UIScreens::PauseScreen);
        EXPECT_EQ(d.Shown("HudCanvas/PauseScreen/MatchGoesOnNote"), !offline);
        if (!offline) {
            EXPECT_EQ(d.Text("HudCanvas/PauseScreen/MatchGoesOnNote"),
                      "The match goes on while you are here.");
        }
        // Together with the Settle after the back key, about 10.8 seconds pass between reading the
        // timer and comparing it. Online it must therefore fall by more than 9; offline it may
        // differ by at most 1, which leaves room for the frames around the moment of pausing.
        d.RunFor(10);
        if (offline) {
            EXPECT_NEAR(d.gm().Timer, before, 1.0f) << "the phase timer stands still";
        } else {
            EXPECT_LT(d.gm().Timer, before - 9.0f) << "the match must keep running under the pause screen";
        }

        d.Back();
        d.Settle();
        EXPECT_FALSE(d.ui().gamePaused());
        EXPECT_FALSE(d.Shown(kPause));
        EXPECT_TRUE(d.Shown(kGameplay));
        // The second back press only closes the pause screen; it must not count as leaving the
        // match.
        EXPECT_EQ(d.mainMenuLoads, 0);
        // The timer is read again after the transition, so the 2 seconds that follow are measured
        // from the resumed state alone and must take off more than 1.5.
        const float resumed = d.gm().Timer;
        d.RunFor(2);
        EXPECT_LT(d.gm().Timer, resumed - 1.5f) << "resumed, the timer runs again";
    }
}

TEST(HudBackKey, ClosesAWindowOrADialogBeforeTouchingThePauseScreen) {
    // One thing that can lie over the match: how to open it, and what must hold after a single
    // back press.
    struct Case {
        const char* what;
        std::function<void(HudDevice&)> open;
        std::function<void(HudDevice&)> check;
    };
    const Case cases[] = {
        {"rules window",
         [](HudDevice& d) { d.Do([](GameSceneUIController& c) { c.ShowGameRulesWindow(); }); },
         [](HudDevice& d) { EXPECT_FALSE(d.Shown("HudCanvas/GameRulesWindow")); }},
        {"chat window", [](HudDevice& d) { d.Tap("HudCanvas/GameplayScreen/TopBar/ChatButton"); },
         [](HudDevice& d) { EXPECT_FALSE(d.Shown("HudCanvas/ChatWindow")); }},
        {"invitation dialog",
         [](HudDevice& d) {
             d.Do([](GameSceneUIController& c) { c.ShowInvite("push-7", "4321", "Robin", "id-7", false); });
         },
         [](HudDevice& d) {
             EXPECT_EQ(d.DialogShown(), "");
             // Cancelled is an answer of No: the inviter hears of it.
             ASSERT_EQ(d.pushes.size(), 1u);
             // Searching backwards from position 0 can match only at the start, so this is a
             // prefix test. The inviter's reply continues with the player's own id and name, which
             // this test does not set and so does not compare.
             EXPECT_EQ(d.pushes[0].data.rfind("InvitationResponse@Reject@", 0), 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new device for each case keeps the recorded pushes and any open window of one case out
        // of the next.
        HudDevice d;
        d.StartWithoutNetwork(4, 0, {1, 2, 3});
        d.Settle();
        c.open(d);
        d.Settle();
        d.Back();
        d.Settle();
        c.check(d);
        // The back press is used up by the window or dialog. If it also reached the pause screen,
        // the match would now be paused behind the player's back.
        EXPECT_FALSE(d.ui().gamePaused());
        EXPECT_TRUE(d.Shown(kGameplay));
    }
}

TEST(HudQuit, AConfirmedQuitGoesToTheMainMenuOnceWithTheAdvertWhenOneIsReady) {
    // A way of quitting: whether an advert is ready, whether ads were removed, how many adverts
    // must then be shown, and whether the quit starts on the pause screen or on the match screen.
    struct Case {
        const char* what;
        bool ready;
        bool removed;
        int shownAds;
        bool fromPause;
    };
    const Case cases[] = {
        {"no advert service", false, false, 0, true},
        {"advert ready", true, false, 1, true},
        {"advert ready, ads removed", true, true, 0, true},
        // Asked from the match screen itself: the connection is closed, so the player must not stay.
        {"from the match screen", false, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HudDevice d;
        int shown = 0;
        auto& ads = GameSceneUIController::externalServices(d.device.app);
        // The advert hooks are set only when an advert is to be ready. In the other cases they
        // stay as the device left them, which covers quitting with no advert service at all.
        if (c.ready) {
            ads.interstitialAdReady = [] { return true; };
            ads.adsRemoved = [removed = c.removed] { return removed; };
            ads.showInterstitial = [&shown] { ++shown; };
        }
        d.StartWithoutNetwork(4, 0, {1, 2, 3});
        d.Settle();
        if (c.fromPause) {
            d.Tap("HudCanvas/GameplayScreen/TopBar/PauseButton");
            d.Settle();
            ASSERT_TRUE(d.Shown(kPause));
            d.Tap("HudCanvas/PauseScreen/QuitButton");
        } else {
            d.Do([](GameSceneUIController& ui) { ui.QuitGame(); });
        }
        d.Settle();
        // DialogShown gives the title and the message joined as "TITLE: message". The expected
        // message is looked up with this device's app current, so both sides use the same text
        // table.
        EXPECT_EQ(
            d.DialogShown(), "QUIT: " + [&] {
                engine::ScopedCurrentApp current(d.device.app);
                return Game::GetLocTxt(LKeys::QUITCONFIRMATION);
            }());
        d.AnswerDialog(true);
        EXPECT_TRUE(d.LoadingShown()) << "the player waits on the loading screen";
        // AnswerDialog has already run 0.8 seconds after the tap, and the menu must still not be
        // loaded. The next 2.5 seconds must bring exactly one load, so the exit falls between 0.8
        // and 3.3 seconds after the answer.
        EXPECT_EQ(d.mainMenuLoads, 0);
        d.RunFor(2.5);
        EXPECT_EQ(shown, c.shownAds);
        EXPECT_EQ(d.mainMenuLoads, 1);
        d.RunFor(3);
        EXPECT_FALSE(d.LoadingShown()) << "the main menu takes the loading screen away";
    }
}

TEST(HudQuit, CancellingTheQuitDialogStaysInTheMatch) {
    HudDevice d;
    d.StartWithoutNetwork(4, 0, {1, 2, 3});
    d.Settle();
    // The pause screen is opened first so that refusing has a visible place to return to, checked
    // below.
    d.Do([](GameSceneUIController& c) { c.TogglePauseScreen(); });
    d.Settle();
    d.Do([](GameSceneUIController& c) { c.QuitGame(); });
    d.Settle();
    d.AnswerDialog(false);
    d.RunFor(2);
    EXPECT_EQ(d.mainMenuLoads, 0);
    EXPECT_TRUE(d.Shown(kPause));
    EXPECT_FALSE(d.LoadingShown());
}

TEST(HudLeaving, TheMainMenuIsLoadedOnceHoweverManyWaysOutAreTaken) {
    HudDevice d;
    d.StartWithoutNetwork(4, 0, {1, 2, 3});
    d.Settle();
    // All three requests are made inside one Do call, so no frame passes between them. The menu
    // loads are counted by scene event, so a second load would show up as 2.
    d.Do([](GameSceneUIController& c) {
        c.ContinueToMainMenu();
        c.ContinueToMainMenu();
        c.ShowAdAndContinueToMainMenu();
    });
    // The match engine's own way out (the result screen's button) goes through the controller.
    d.Call([](VarnGameManager& m) { m.ContinueToMainMenu(); });
    d.RunFor(0.5);
    EXPECT_EQ(d.mainMenuLoads, 1);
}

TEST(HudAwards, AGameCountsWhenItsResultIsShownNotWhenTheMatchScreenOpensAndALevelUpCounts) {
    // A fresh device with a profile just below level 2 (50 XP is level 1, 125 is level 2).
    HudDevice d;
    {
        engine::ScopedCurrentApp current(d.device.app);
        // Without achievement data Progress would give -1 instead of the 0 expected before the
        // first result.
        BackendManager::instance()->achievements.CreateNewAchievementsData();
        PlayerProfile::SetPlayerXP(50);
        Game::GetPlayerLevel({});
    }
    // The readers enter the app's scope on each call, because the scope used for the setup above
    // ended with its block.
    auto games = [&] {
        engine::ScopedCurrentApp current(d.device.app);
        return PlayerProfile::gamesPlayed();
    };
    auto xp = [&] {
        engine::ScopedCurrentApp current(d.device.app);
        return PlayerProfile::playerXP();
    };
    const int before = games();
    // A match screen that is open for a while, and left, is no game played.
    d.RunFor(5);
    EXPECT_EQ(xp(), 50);
    EXPECT_EQ(games(), before);
    EXPECT_EQ(Progress(d, AchievementID::play1game), 0);

    d.Call([](VarnGameManager& gm) { gm.ShowResultScreen(); });
    d.Step();
    // The result adds 100 XP: 50 + 100 = 150, which is past the 125 needed for level 2.
    EXPECT_EQ(xp(), 150);
    EXPECT_EQ(games(), before + 1);
    // These are steps, not completions. One finished game moves all the game-count achievements by
    // one, and the one level gained does the same for all the level achievements, including those
    // for levels 5 and 10.
    for (AchievementID id :
         {AchievementID::play1game, AchievementID::play25games, AchievementID::play50games,
          AchievementID::completelevel2, AchievementID::completelevel5, AchievementID::completelevel10})
        EXPECT_EQ(Progress(d, id), 1) << EnumName(id);
    // The result shown again (a rejoin's state) is the same game.
    d.Call([](VarnGameManager& gm) { gm.ShowResultScreen(); });
    d.RunFor(3);
    EXPECT_EQ(xp(), 150) << "a game is counted once";
    EXPECT_EQ(games(), before + 1);
}

TEST(HudCounters, TheCoinCounterCountsToTheNewBalanceAndThePingReadsInMilliseconds) {
    // Without a network the stored balance is the player's; with one, the backend's currency.
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online ? "backend currency" : "stored coins");
        HudDevice d;
        const std::string coins = "HudCanvas/GameplayScreen/TopBar/Coins/CoinsLabel";
        {
            engine::ScopedCurrentApp current(d.device.app);
            // Reachability decides which balance counts, so it is set before any coins are read.
            // Online, the backend currency is seeded from the stored coins.
            d.device.app.device().SetReachabilityOverride(
                online ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                       : engine::NetworkReachability::NotReachable);
            if (online) PlayerProfile::InitCurrency(PlayerPreference::coins());
        }
        // The label has to be at rest before its value is taken as the start of the count.
        d.Settle();
        const int start = std::stoi(d.Text(coins));
        {
            engine::ScopedCurrentApp current(d.device.app);
            EXPECT_EQ(start, PlayerProfile::totalCoins());
            PlayerProfile::AddCoins(400);
        }
        // The count is sampled three times. After one step it still reads the start; 0.4 seconds
        // later it lies strictly between the ends; a second after that it is exact. From 100, that
        // means 100, then something from 101 to 499, then 500.
        d.Step();
        EXPECT_EQ(std::stoi(d.Text(coins)), start) << "the count starts after a short pause";
        d.RunFor(0.4);
        const int middle = std::stoi(d.Text(coins));
        EXPECT_GT(middle, start);
        EXPECT_LT(middle, start + 400);
        d.RunFor(1);
        EXPECT_EQ(std::stoi(d.Text(coins)), start + 400);
    }

    // This device is in the default offline mode, where the ping label is hidden, so only its text
    // is checked. No frame runs between the event and the reading: the label must be written as
    // the event is raised.
    HudDevice d;
    {
        engine::ScopedCurrentApp current(d.device.app);
        RoomServiceManager* rooms = RoomServiceManager::instance();
        ASSERT_NE(rooms, nullptr);
        rooms->onRoomPingBroadcastEvent.Raise(87);
    }
    EXPECT_EQ(d.Text("HudCanvas/GameplayScreen/TopBar/PingLabel"), "Ping: 87ms");
}

TEST(HudCounters, ThePingIsShownOnlyWhereThereIsAServer) {
    for (const PlayModes mode : {PlayModes::Offline, PlayModes::OnlinePrivate, PlayModes::OnlineRandom}) {
        SCOPED_TRACE(static_cast<int>(mode));
        HudDevice d(mode);
        d.Settle();
        EXPECT_EQ(d.Shown("HudCanvas/GameplayScreen/TopBar/PingLabel"), mode != PlayModes::Offline);
    }
}

TEST(HudSwitches, MusicAndSoundSwitchesFlipTheStoredSettingAndTheirTickMarks) {
    // A switch on the pause screen, the tick mark that shows its state, and the getter for the
    // stored setting. The getter reads the current app's settings, hence the scoped reader below.
    struct Case {
        const char* button;
        const char* tick;
        bool (*stored)();
    };
    const Case cases[] = {
        {"MusicToggle", "HudCanvas/PauseScreen/MusicToggle/TickMark", &PlayerPreference::isMusicEnabled},
        {"SFXToggle", "HudCanvas/PauseScreen/SFXToggle/TickMark", &PlayerPreference::isSFXEnabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        HudDevice d;
        d.StartWithoutNetwork(4, 0, {1, 2, 3});
        d.Settle();
        d.Do([](GameSceneUIController& ui) { ui.TogglePauseScreen(); });
        d.Settle();
        auto stored = [&] {
            engine::ScopedCurrentApp current(d.device.app);
            return c.stored();
        };
        // The loop expects off after the first tap and on after the second, which holds only if
        // the setting starts on.
        ASSERT_TRUE(stored());
        EXPECT_TRUE(d.Node(c.tick).activeSelf());
        for (bool expected : {false, true}) {
            d.Tap(std::string("HudCanvas/PauseScreen/") + c.button);
            d.RunFor(0.2);
            EXPECT_EQ(stored(), expected);
            EXPECT_EQ(d.Node(c.tick).activeSelf(), expected);
        }
    }
}

TEST(HudInvite, TheAnswerGoesBackByPushAndAnAcceptanceLeavesForTheInvitedRoom) {
    // An answer to an invitation, with or without network, and what must follow: the reply sent
    // and whether the player leaves the match.
    struct Case {
        const char* what;
        bool yes;
        bool network;
        const char* data;  // prefix of the reply's data, "" for none
        bool leaves;
    };
    const Case cases[] = {
        {"accepted", true, true, "InvitationResponse@Accept@", true},
        {"accepted without network", true, false, "", false},
        {"rejected", false, true, "InvitationResponse@Reject@", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HudDevice d;
        {
            // Name and backend id are set before the dialog opens because the reply carries them:
            // an acceptance reads "InvitationResponse@Accept@B-42@Sam".
            engine::ScopedCurrentApp current(d.device.app);
            d.device.app.device().SetReachabilityOverride(
                c.network ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                          : engine::NetworkReachability::NotReachable);
            PlayerProfile::SetPlayerName("Sam");
            PlayerProfile::SetBackendID("B-42");
        }
        d.StartWithoutNetwork(4, 0, {1, 2, 3});
        d.Settle();
        // Three of these arguments are followed to their ends: "push-9" must be the reply's
        // target, "5678" the room handed to the main menu, and "Robin" the name in the question.
        d.Do([](GameSceneUIController& ui) { ui.ShowInvite("push-9", "5678", "Robin", "R-9", false); });
        d.Settle();
        EXPECT_EQ(d.DialogShown(), "INVITATION: Robin has invited you to a private game. Do you accept?");
        d.AnswerDialog(c.yes);
        d.RunFor(0.5);

        if (*c.data) {
            ASSERT_EQ(d.pushes.size(), 1u);
            EXPECT_EQ(d.pushes[0].pushID, "push-9");
            EXPECT_EQ(d.pushes[0].data, std::string(c.data) + "B-42@Sam");
            EXPECT_EQ(d.pushes[0].text,
                      c.yes ? "Sam has accepted your invite." : "Sam has rejected your invite.");
        } else {
            EXPECT_TRUE(d.pushes.empty());
        }
        EXPECT_EQ(d.mainMenuLoads, c.leaves ? 1 : 0);
        // These two values were recorded when the main menu scene loaded, so they show what the
        // menu finds then, whatever happens to the globals later.
        EXPECT_EQ(d.invitationAtMenuLoad, c.leaves ? "5678" : "");
        EXPECT_EQ(d.joiningNewGameAtMenuLoad, c.leaves);
        engine::ScopedCurrentApp current(d.device.app);
        if (!c.leaves) {
            EXPECT_FALSE(Game::globals().isInvitationMode);
        }
        // Accepting without a network sends nothing and stays in the match; the player learns why
        // from a toast. The expected text goes through the same line breaking as the toast, or a
        // wrapped message would not compare equal.
        if (c.yes && !c.network) {
            Dialog* dialog = DialogBox::dialog();
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->toastScreen().activeInHierarchy());
            EXPECT_EQ(dialog->toastText().text(),
                      DialogBox::BreakToastLines(Game::GetLocTxt(LKeys::CHECKCONNECTION)));
        }
    }
}

}  // namespace
}  // namespace varn::testing

namespace varn::testing {
namespace {

TEST(HudTexts, ThePauseScreenAndTheWindowsSpeakThePlayersLanguage) {
    HudDevice d;
    {
        engine::ScopedCurrentApp current(d.device.app);
        ASSERT_TRUE(d.device.app.localization().SetLanguage("fr").ok());
    }
    d.StartWithoutNetwork(4, 0, {1, 2, 3});
    d.Settle();
    struct Case {
        std::function<void(GameSceneUIController&)> open;
        const char* path;
        const char* text;
    };
    // The rows share one device and run in order. Those with an empty open step read further
    // labels on the pause screen that the first row opened, so they cannot be moved ahead of it.
    const Case cases[] = {
        {[](GameSceneUIController& c) { c.TogglePauseScreen(); }, "HudCanvas/PauseScreen/Title",
         "Partie en pause"},
        {{}, "HudCanvas/PauseScreen/ResumeButton/Label", "Reprendre"},
        {{}, "HudCanvas/PauseScreen/QuitButton/Label", "Quitter"},
        {[](GameSceneUIController& c) { c.ShowGameRulesWindow(); }, "HudCanvas/GameRulesWindow/Panel/Title",
         "Règles du jeu"},
        {[](GameSceneUIController& c) {
             // The rules window from the row before is still open and has to go before the next
             // window is shown.
             c.HideAllWindows(true);
             c.ShowHowToPlayWindow();
         },
         "HudCanvas/HowToPlayWindow/Panel/CloseButton/Label", "Fermer"},
    };
    for (const Case& c : cases) {
        // An empty std::function tests false; calling it would throw.
        if (c.open) {
            d.Do(c.open);
            d.Settle();
        }
        EXPECT_TRUE(d.Shown(c.path)) << c.path;
        EXPECT_EQ(d.Text(c.path), c.text) << c.path;
    }
}

}  // namespace
}  // namespace varn::testing
