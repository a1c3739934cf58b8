// The process-wide game state of one device: screens, play modes, the configuration cache,
// levels, localized lookups and the isolation of two devices in one process.
#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/Localization.h"
#include "engine/platform/SettingsStore.h"
#include "src/player/Game.h"
#include "src/player/PlayerPreference.h"
#include "src/ui/framework/UIScreen.h"  // the handle of the active screen
#include "tests/src/support/GameTestDevice.h"

namespace varn {
namespace {

using testing::GameTestDevice;

// Drives the static functions of Game and PlayerPreference and checks what they remember. They
// work on the app that is current, so the tests that depend on stored state build a GameTestDevice
// and keep a ScopedCurrentApp alive while they make calls; the new device supplies the starting
// values they expect. Most tests set something through one call and read it back through another,
// such as a text stored with PlayerPreference::SetGameConfig and read with Game::config(). The
// level test uses no device at all.
TEST(GameScreens, SettingTheSameScreenTwiceMakesItThePreviousOneAndRaisesBothTimes) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    std::vector<UIScreens> raised;
    // The handler writes to raised by reference; raised is declared first and so outlives the
    // subscription.
    auto subscription = Game::onUIStateChangedEvent().Subscribe([&](UIScreens s) { raised.push_back(s); });

    EXPECT_EQ(Game::uiScreen(), UIScreens::SplashScreen);
    Game::SetUIState(UIScreens::LoginScreen);
    Game::SetUIState(UIScreens::MainMenuScreen);
    EXPECT_EQ(Game::prevUIScreen(), UIScreens::LoginScreen);
    // The pair of previous and current goes from LoginScreen, MainMenuScreen to MainMenuScreen,
    // MainMenuScreen: the current screen moves to previous even when the new one is equal, and the
    // event is raised a third time.
    Game::SetUIState(UIScreens::MainMenuScreen);
    EXPECT_EQ(Game::prevUIScreen(), UIScreens::MainMenuScreen);
    EXPECT_EQ(Game::uiScreen(), UIScreens::MainMenuScreen);
    EXPECT_EQ(raised,
              (std::vector{UIScreens::LoginScreen, UIScreens::MainMenuScreen, UIScreens::MainMenuScreen}));
}

TEST(GamePlayModes, OnlyTheTwoOnlineModesAreOnlineGames) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    EXPECT_EQ(Game::playMode(), PlayModes::Offline);
    for (const auto& [mode, online] :
         {std::pair{PlayModes::Offline, false}, std::pair{PlayModes::OnlineRandom, true},
          std::pair{PlayModes::OnlinePrivate, true}}) {
        EXPECT_EQ(Game::SetGameMode(mode), mode);
        EXPECT_EQ(Game::isOnlineGame(), online) << EnumName(mode);
    }
}

TEST(GameInitialState, TitleFlagsKeepTheirDefaultsUntilALogin) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    const GameGlobals& g = Game::globals();
    EXPECT_EQ(g.remoteGameVersion, -1);
    EXPECT_TRUE(g.showBanner);
    EXPECT_TRUE(g.showInterstial);
    EXPECT_EQ(g.bannerAdPriority, -1);
    EXPECT_FALSE(g.isInvitationMode);
    EXPECT_EQ(g.activeScreen, nullptr);
}

TEST(GameConfigCache, WithNothingStoredTheDefaultIsCachedAndKept) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    // This read is a step of the test and not just a check: it puts {1, 1} into the cache, which
    // is why the text stored next has no effect.
    EXPECT_EQ(Game::config(), (GameConfig{1, 1}));
    // Once cached, a later stored text does not change what is read.
    PlayerPreference::SetGameConfig(R"({"_configVersion": 7, "_dataSample": 3})");
    EXPECT_EQ(Game::config(), (GameConfig{1, 1}));
}

TEST(GameConfigCache, AStoredConfigurationIsParsedAfreshOnEveryReadUntilOneIsCached) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    PlayerPreference::SetGameConfig(R"({"_configVersion": 4, "_dataSample": 2})");
    EXPECT_EQ(Game::config(), (GameConfig{4, 2}));
    PlayerPreference::SetGameConfig(R"({"_configVersion": 5, "_dataSample": 9})");
    // The second text is seen because reading a stored configuration, unlike falling back to the
    // default, leaves the cache empty.
    EXPECT_EQ(Game::config(), (GameConfig{5, 9}));
    Game::CacheGameConfig(GameConfig{8, 8});
    // The stored text still says {5, 9}; the cached value wins over it.
    EXPECT_EQ(Game::config(), (GameConfig{8, 8}));
}

TEST(GameConfigCache, ADamagedStoredTextIsNotReadAsAConfiguration) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    // In order: a text cut short, a version given as a string, a missing version, a number above
    // 2147483647, the largest 32-bit int, and an array where an object is needed.
    for (const char* text : {"{", R"({"_configVersion": "4", "_dataSample": 2})", R"({"_dataSample": 2})",
                             R"({"_configVersion": 99999999999, "_dataSample": 2})", "[1, 2]"}) {
        EXPECT_FALSE(GameConfig::FromJson(text).ok()) << text;
    }
    // Damaged stored text gives the same result as no stored text, the default {1, 1}.
    PlayerPreference::SetGameConfig("{");
    EXPECT_EQ(Game::config(), (GameConfig{1, 1}));
}

TEST(GameLevels, ThresholdsAndLevelsFollowTheExperienceRule) {
    struct Case {
        int xp, level, min, max;
    };
    // A level covers its minimum but not its maximum: 49 is still level 0 and 50 is level 1.
    // Negative experience counts as level 0, and 1625 has a next threshold of 1925, so level 10 is
    // not the last one.
    for (const Case c : {Case{-20, 0, 0, 50}, Case{0, 0, 0, 50}, Case{49, 0, 0, 50}, Case{50, 1, 50, 125},
                         Case{124, 1, 50, 125}, Case{125, 2, 125, 225}, Case{1349, 8, 1100, 1350},
                         Case{1625, 10, 1625, 1925}}) {
        // -1 is no expected result, so a limit that FindMyLevel fails to write is noticed.
        int min = -1, max = -1;
        EXPECT_EQ(Game::FindMyLevel(c.xp, min, max), c.level) << c.xp;
        EXPECT_EQ(min, c.min) << c.xp;
        EXPECT_EQ(max, c.max) << c.xp;
    }
    // The steps between thresholds grow by 25 each time: 50, 75, 100 and so on, which makes
    // threshold n equal to 25 * n * (n + 3) / 2. For n = 10 that is 25 * 130 / 2 = 1625.
    const int thresholds[] = {0, 50, 125, 225, 350, 500, 675, 875, 1100, 1350, 1625};
    for (int n = 0; n < 11; ++n) EXPECT_EQ(Game::LevelThreshold(n), thresholds[n]) << n;
}

TEST(GameView, PortraitIsWidthOverHeightBelowOne) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    // The last two are the edge cases: 800 / 800 is exactly one and so not below it, and a plain 0
    // / 0 in floats would be NaN, which does not compare as below one either.
    for (const auto& [w, h, portrait] : {std::tuple{540.f, 960.f, true}, std::tuple{960.f, 540.f, false},
                                         std::tuple{800.f, 800.f, false}, std::tuple{0.f, 0.f, false}}) {
        device.app.SetScreenSize({w, h});
        EXPECT_EQ(Game::isPortrait(), portrait) << w << " x " << h;
    }
}

TEST(GameTexts, LookupsFollowTheCurrentLanguage) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    // Kept as a copy, so the text cannot change along with the language before the two are
    // compared.
    const std::string english = Game::GetLocTxt(LKeys::SETTINGS);
    ASSERT_TRUE(device.app.localization().SetLanguage("de").ok());
    const std::string german = Game::GetLocTxt(LKeys::SETTINGS);
    EXPECT_FALSE(english.empty());
    EXPECT_FALSE(german.empty());
    EXPECT_NE(english, german);
}

TEST(GameDevices, TwoDevicesInOneProcessKeepTheirOwnStateAndPreferences) {
    GameTestDevice a;
    GameTestDevice b(a.clock);
    {
        engine::ScopedCurrentApp current(a.app);
        Game::SetUIState(UIScreens::GameplayScreen);
        Game::SetGameMode(PlayModes::OnlinePrivate);
        Game::globals().roomName = "4821";
        PlayerPreference::SetPlayerName("Ann");
        PlayerPreference::SetCoins(70);
    }
    {
        engine::ScopedCurrentApp current(b.app);
        EXPECT_EQ(Game::uiScreen(), UIScreens::SplashScreen);
        EXPECT_EQ(Game::playMode(), PlayModes::Offline);
        EXPECT_EQ(Game::globals().roomName, "");
        EXPECT_EQ(PlayerPreference::playerName(), "Player");
        EXPECT_EQ(PlayerPreference::coins(), 0);
    }
    // Making the first device current again shows that its saved name outlasted the time the other
    // device was in use.
    engine::ScopedCurrentApp current(a.app);
    EXPECT_EQ(PlayerPreference::playerName(), "Ann");
}

}  // namespace
}  // namespace varn
