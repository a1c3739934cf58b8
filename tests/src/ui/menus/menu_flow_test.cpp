// The menu scene's flow as a player meets it: the first launch from the boot scene through the
// language choice and the guest login to the main menu, an offline match and back, the second
// launch straight to the main menu, the choice after the splash, the play entries and the back
// key on each screen.
#include <gtest/gtest.h>

#include "src/match/BadWordFilter.h"
#include "src/match/VarnGameManager.h"
#include "tests/src/ui/menus/MenuTestDevice.h"

namespace varn::testing {
namespace {

TEST(MenuFirstLaunch, LanguageThenGuestLoginThenMainMenuThenOfflineMatchAndBack) {
    BackendCore core;
    MenuTestDevice d(&core);
    // The boot scene hands over to the menu scene after its delay; the menu starts on the splash.
    d.Run(0.9);
    EXPECT_EQ(d.menu(), nullptr);
    ASSERT_TRUE(d.RunUntil([&] { return d.Shown("Canvas/SplashScreen"); }, 3));
    EXPECT_FALSE(d.Shown("Canvas/LoginScreen"));

    // A new install: the language buttons first, then the guest window a moment after the tap.
    ASSERT_TRUE(d.RunUntil([&] { return d.Shown("Canvas/LoginScreen/SelectLangButtons/French"); }, 10));
    d.Run(0.6);  // the buttons grow in
    d.Tap("Canvas/LoginScreen/SelectLangButtons/French");
    EXPECT_EQ(d.With([] { return PlayerPreference::defaultSelectedLangCode(); }), "fr");
    EXPECT_EQ(d.Text("Canvas/LoginScreen/SelectLangButtons/Title"), d.Loc(LKeys::SELECTLANGUAGE));
    EXPECT_EQ(d.Loc(LKeys::SETTINGS), "Paramètres");
    EXPECT_FALSE(d.WindowOpen(UIWindows::GuestLoginWindow));
    ASSERT_TRUE(d.RunUntil([&] { return d.WindowOpen(UIWindows::GuestLoginWindow); }, 4));
    d.Run(1.5);
    // The strip scrolls in from 0.3 to its start.
    EXPECT_NEAR(d.menu()->avatarScrollView().horizontalNormalizedPosition(), 0.0f, 1e-4);

    // No avatar yet: the window stays with its text.
    d.Type("Canvas/GuestLoginWindow/Panel/NameInput", "  Ann  ");
    d.Tap("Canvas/GuestLoginWindow/Panel/SubmitButton");
    EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::CHOOSESUITABLEAVATAR));
    d.AnswerDialog(true);
    EXPECT_TRUE(d.WindowOpen(UIWindows::GuestLoginWindow));

    d.Tap("Canvas/GuestLoginWindow/Panel/AvatarStrip/Content/Avatar3");
    EXPECT_EQ(d.With([] { return PlayerProfile::guestAvatarIndex(); }), 3);
    d.Tap("Canvas/GuestLoginWindow/Panel/SubmitButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::MainMenuScreen; }, 10)) << d.dialogBody();
    d.Run(2.0);
    EXPECT_FALSE(d.WindowOpen(UIWindows::GuestLoginWindow));
    EXPECT_EQ(d.Text("Canvas/MainMenuScreen/TopBar/ProfileButton/NameLabel"), "Ann");
    EXPECT_EQ(d.Text("Canvas/MainMenuScreen/TopBar/Coins/CoinsLabel"),
              std::to_string(d.With([] { return PlayerProfile::totalCoins(); })));
    EXPECT_TRUE(d.Shown("Canvas/MainMenuScreen/TopBar/ProfileButton"));
    EXPECT_EQ(d.Text("Canvas/MainMenuScreen/VersionLabel"), "V " + d.app->options().appVersion);
    EXPECT_TRUE(d.With([] { return PlayerPreference::isLoggedIn(); }));
    EXPECT_EQ(d.requests->Count("profile/display-name"), 1u);
    EXPECT_EQ(d.requests->Count("login"), 1u);

    // The offline entry loads the match scenes in the offline mode.
    d.Tap("Canvas/MainMenuScreen/PlayOfflineButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Find("VarnGame") != nullptr; }, 3));
    EXPECT_EQ(d.With([] { return Game::playMode(); }), PlayModes::Offline);
    EXPECT_EQ(d.menu(), nullptr);
    ASSERT_TRUE(d.RunUntil([&] { return d.Shown("Canvas/SetupScreen"); }, 3));

    // The match is left by loading the menu scene again (the in-game controller's part); the
    // menu then comes back at the main menu, without the splash or a second login.
    d.app->scenes().LoadScene("IntroScene");
    ASSERT_TRUE(d.RunUntil([&] { return d.menu() != nullptr; }, 3));
    d.Step();
    EXPECT_FALSE(d.Shown("Canvas/SplashScreen"));
    ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::MainMenuScreen; }, 3));
    EXPECT_EQ(d.Text("Canvas/MainMenuScreen/TopBar/ProfileButton/NameLabel"), "Ann");
    // The language chosen on the first launch is still the one in use.
    EXPECT_EQ(d.Loc(LKeys::SETTINGS), "Paramètres");
    EXPECT_EQ(d.requests->Count("login"), 1u);
}

TEST(MenuSecondLaunch, GoesStraightToTheMainMenuWithTheSameAccountAndLanguage) {
    BackendCore core;
    TempFolder data;
    std::string firstAccount;
    {
        MenuDeviceOptions options;
        options.dataDir = data.path();
        MenuTestDevice first(&core, options);
        first.FirstLaunchToMainMenu("Rosalind");
        firstAccount = first.With([] { return PlayerProfile::backendID(); });
        first.With([] {
            PlayerPreference::SetDefaultSelectedLangCode("de");
            PlayerPreference::Flush();
            return 0;
        });
    }
    MenuDeviceOptions options;
    options.dataDir = data.path();
    MenuTestDevice second(&core, options);
    bool sawGuestWindow = false;
    bool sawLanguages = false;
    ASSERT_TRUE(second.RunUntil(
        [&] {
            sawGuestWindow |= second.WindowOpen(UIWindows::GuestLoginWindow);
            sawLanguages |= second.Shown("Canvas/LoginScreen");
            return second.screen() == UIScreens::MainMenuScreen;
        },
        10));
    EXPECT_FALSE(sawGuestWindow);
    EXPECT_FALSE(sawLanguages);
    EXPECT_EQ(second.With([] { return PlayerProfile::backendID(); }), firstAccount);
    EXPECT_EQ(second.Text("Canvas/MainMenuScreen/TopBar/ProfileButton/NameLabel"), "Rosali");
    EXPECT_EQ(second.Loc(LKeys::SETTINGS), "Einstellungen");
}

}  // namespace
}  // namespace varn::testing

namespace varn::testing {
namespace {

// What shows once the splash has ended, by build, network and what earlier runs stored.
TEST(MenuAfterSplash, FollowsTheBuildTheNetworkAndTheStoredLogin) {
    enum class Outcome { MainMenu, LanguageButtons, GuestWindow, NoNetDialog };
    const struct {
        const char* name;
        bool offlineBuild;
        bool network;
        bool storedLogin;
        bool languageChosen;
        Outcome outcome;
    } cases[] = {
        {"online, returning player", false, true, true, false, Outcome::MainMenu},
        {"online, new player, language chosen", false, true, false, true, Outcome::GuestWindow},
        {"online, new player", false, true, false, false, Outcome::LanguageButtons},
        {"online build without network, returning", false, false, true, true, Outcome::MainMenu},
        {"online build without network, new", false, false, false, false, Outcome::NoNetDialog},
        {"offline build, new player", true, false, false, false, Outcome::GuestWindow},
        {"offline build, returning player", true, true, true, false, Outcome::MainMenu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackendCore core;
        TempFolder data;
        if (c.storedLogin && !c.offlineBuild) {
            // An account made by an earlier run of this install.
            MenuDeviceOptions first;
            first.dataDir = data.path();
            MenuTestDevice earlier(&core, first);
            earlier.FirstLaunchToMainMenu("Earlier");
            earlier.With([] {
                PlayerPreference::Flush();  // as the app does when it quits
                return 0;
            });
        }
        MenuDeviceOptions options;
        options.dataDir = data.path();
        options.offlineBuild = c.offlineBuild;
        options.network = c.network;
        const bool storedLogin = c.storedLogin;
        const bool languageChosen = c.languageChosen;
        options.beforeBoot = [storedLogin, languageChosen] {
            if (storedLogin) {
                PlayerPreference::SetIsLoggedIn(true);
                PlayerPreference::SetPlayerName("Earlier");
            }
            PlayerPreference::SetDefaultLangSelected(languageChosen);
        };
        MenuTestDevice d(&core, options);
        d.Run(1.0 + 2.0 + 3.0);
        switch (c.outcome) {
            case Outcome::MainMenu:
                EXPECT_EQ(d.screen(), UIScreens::MainMenuScreen);
                EXPECT_FALSE(d.dialogShown()) << d.dialogBody();
                break;
            case Outcome::LanguageButtons:
                EXPECT_EQ(d.screen(), UIScreens::LoginScreen);
                EXPECT_TRUE(d.Shown("Canvas/LoginScreen/SelectLangButtons"));
                EXPECT_FALSE(d.WindowOpen(UIWindows::GuestLoginWindow));
                break;
            case Outcome::GuestWindow:
                EXPECT_TRUE(d.WindowOpen(UIWindows::GuestLoginWindow));
                EXPECT_NE(d.screen(), UIScreens::MainMenuScreen);
                break;
            case Outcome::NoNetDialog:
                EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::CHECKCONNECTION));
                d.AnswerDialog(true);
                EXPECT_TRUE(d.app->quitRequested());
                break;
        }
        // Only an online build with a network talks to the backend.
        if (c.offlineBuild || !c.network) {
            EXPECT_EQ(d.requests->Count("login"), 0u);
        }
    }
}

TEST(MenuGuestLogin, OfflineBuildTakesANameWithoutAvatarOrNetwork) {
    MenuDeviceOptions options;
    options.offlineBuild = true;
    options.network = false;
    MenuTestDevice d(nullptr, options);
    ASSERT_TRUE(d.RunUntil([&] { return d.WindowOpen(UIWindows::GuestLoginWindow); }, 5));
    d.Run(1.0);
    d.Type("Canvas/GuestLoginWindow/Panel/NameInput", "Al!");
    d.Tap("Canvas/GuestLoginWindow/Panel/SubmitButton");
    EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::PLAYERNAMEERROR));
    d.AnswerDialog(true);
    d.Type("Canvas/GuestLoginWindow/Panel/NameInput", "abc");
    d.Tap("Canvas/GuestLoginWindow/Panel/SubmitButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::MainMenuScreen; }, 3)) << d.dialogBody();
    EXPECT_EQ(d.Text("Canvas/MainMenuScreen/TopBar/ProfileButton/NameLabel"), "abc");
    EXPECT_FALSE(d.Shown("Canvas/MainMenuScreen/TopBar/ProfileButton"));  // online only
    EXPECT_TRUE(d.With([] { return PlayerPreference::isLoggedIn(); }));
    EXPECT_EQ(d.With([] { return PlayerProfile::guestAvatarIndex(); }), -1);
}

TEST(MenuGuestLogin, OnlineBuildRefusesAShortNameAndABadWord) {
    BackendCore core;
    MenuDeviceOptions options;
    options.beforeBoot = [] { PlayerPreference::SetDefaultLangSelected(true); };
    MenuTestDevice d(&core, options);
    ASSERT_TRUE(d.RunUntil([&] { return d.WindowOpen(UIWindows::GuestLoginWindow); }, 5));
    d.Run(1.5);
    d.Tap("Canvas/GuestLoginWindow/Panel/AvatarStrip/Content/Avatar0");
    const std::string bad = BadWordFilter::GetBlackList().front();
    for (const auto& [typed, key] : {std::pair<std::string, LKeys>{" Al! ", LKeys::PLAYERNAMEERROR},
                                     {"my " + bad, LKeys::BADWORDINNAME}}) {
        d.Type("Canvas/GuestLoginWindow/Panel/NameInput", typed);
        d.Tap("Canvas/GuestLoginWindow/Panel/SubmitButton");
        EXPECT_EQ(d.dialogBody(), d.Loc(key)) << typed;
        d.AnswerDialog(true);
        EXPECT_TRUE(d.WindowOpen(UIWindows::GuestLoginWindow));
        EXPECT_EQ(
            d.Find("Canvas/GuestLoginWindow/Panel/NameInput")->GetComponent<engine::InputField>()->text(),
            typed);
    }
    EXPECT_EQ(d.requests->Count("login"), 0u);
}

TEST(MenuPlayEntries, OnlineEntriesCheckNetworkLoginAndVersionInOrder) {
    BackendCore core;
    MenuTestDevice d(&core);
    d.FirstLaunchToMainMenu("Player");

    // Without a network only the no-network dialog comes, and nothing loads.
    d.SetNetwork(false);
    d.Tap("Canvas/MainMenuScreen/Carousel/PlayOnline");
    EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::CHECKCONNECTION));
    d.AnswerDialog(true);
    EXPECT_FALSE(d.dialogShown());
    EXPECT_NE(d.menu(), nullptr);
    d.SetNetwork(true);

    // A newer published version: the update dialog instead of the match; Update opens the store.
    d.With([] {
        Game::globals().remoteGameVersion = 99;
        return 0;
    });
    d.Tap("Canvas/MainMenuScreen/Carousel/PlayOnline");
    EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::UPDATEGAME));
    d.AnswerDialog(true);
    EXPECT_EQ(d.app->device().lastOpenedURL(),
              "https://store.example.org/store/apps/details?id=" + d.app->options().packageIdentifier);
    EXPECT_NE(d.menu(), nullptr);
    d.With([] {
        Game::globals().remoteGameVersion = -1;
        return 0;
    });

    // The carousel: play entries do nothing while it slides; then the private room entry.
    d.Tap("Canvas/MainMenuScreen/Carousel/RightArrow");
    d.Step();
    ASSERT_TRUE(d.With([] { return Game::globals().tweeningUI; }));
    d.With([&] {
        d.menu()->PlayOnlinePrivate();
        d.menu()->PlayOfflineGame();
        return 0;
    });
    d.Run(0.6);
    EXPECT_NE(d.menu(), nullptr);
    EXPECT_FALSE(d.Shown("Canvas/MainMenuScreen/Carousel/PlayOnline"));
    EXPECT_TRUE(d.Shown("Canvas/MainMenuScreen/Carousel/PlayPrivate"));
    EXPECT_TRUE(d.Shown("Canvas/MainMenuScreen/Carousel/LeftArrow"));
    EXPECT_FALSE(d.Shown("Canvas/MainMenuScreen/Carousel/RightArrow"));
    d.Tap("Canvas/MainMenuScreen/Carousel/PlayPrivate");
    ASSERT_TRUE(d.RunUntil([&] { return d.Find("VarnGame") != nullptr; }, 3));
    EXPECT_EQ(d.With([] { return Game::playMode(); }), PlayModes::OnlinePrivate);

    // Back at the main menu, Single Player is single player again, not the friends screen.
    d.app->scenes().LoadScene("IntroScene");
    ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::MainMenuScreen; }, 3));
    d.Run(0.6);
    d.Tap("Canvas/MainMenuScreen/PlayOfflineButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Find("VarnGame") != nullptr; }, 3));
    EXPECT_EQ(d.With([] { return Game::playMode(); }), PlayModes::Offline);
    ASSERT_TRUE(d.RunUntil([&] { return d.Shown("Canvas/SetupScreen"); }, 3));
}

TEST(MenuBackKey, OnEachScreen) {
    BackendCore core;
    MenuTestDevice d(&core);
    // Splash: ignored.
    ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::SplashScreen; }, 3));
    d.Back();
    d.Run(0.5);
    EXPECT_FALSE(d.dialogShown());

    // Login screen with the guest window: the window closes, the language buttons come back.
    ASSERT_TRUE(d.RunUntil([&] { return d.Shown("Canvas/LoginScreen/SelectLangButtons/English"); }, 10));
    d.Run(0.6);  // the buttons grow in
    d.Tap("Canvas/LoginScreen/SelectLangButtons/English");
    ASSERT_TRUE(d.RunUntil([&] { return d.WindowOpen(UIWindows::GuestLoginWindow); }, 5));
    d.Run(1.0);
    d.Back();
    d.Run(1.0);
    EXPECT_FALSE(d.WindowOpen(UIWindows::GuestLoginWindow));
    EXPECT_TRUE(d.Shown("Canvas/LoginScreen/SelectLangButtons"));
    EXPECT_FALSE(d.dialogShown());

    // Login screen alone: the quit dialog; the back key again cancels it.
    d.Back();
    EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::QUITCONFIRMATION));
    d.Back();
    d.Run(1.0);
    EXPECT_FALSE(d.dialogShown());
    EXPECT_FALSE(d.app->quitRequested());

    // Main menu with the profile window open: it closes.
    d.Tap("Canvas/LoginScreen/SelectLangButtons/English");
    ASSERT_TRUE(d.RunUntil([&] { return d.WindowOpen(UIWindows::GuestLoginWindow); }, 5));
    d.Run(1.5);
    d.Tap("Canvas/GuestLoginWindow/Panel/AvatarStrip/Content/Avatar1");
    d.Type("Canvas/GuestLoginWindow/Panel/NameInput", "Backer");
    d.Tap("Canvas/GuestLoginWindow/Panel/SubmitButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::MainMenuScreen; }, 10));
    d.Run(1.0);
    d.Tap("Canvas/MainMenuScreen/TopBar/ProfileButton");
    d.Run(1.0);
    ASSERT_TRUE(d.WindowOpen(UIWindows::ProfileWindow));
    d.Back();
    d.Run(1.0);
    EXPECT_FALSE(d.WindowOpen(UIWindows::ProfileWindow));
    EXPECT_FALSE(d.dialogShown());

    // Settings: back to the main menu.
    d.Tap("Canvas/MainMenuScreen/SettingsButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::SettingsScreen; }, 2));
    d.Back();
    ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::MainMenuScreen; }, 2));

    // Main menu alone: the quit dialog; Quit stores the preferences and ends the app.
    d.Back();
    EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::QUITCONFIRMATION));
    d.AnswerDialog(true);
    EXPECT_TRUE(d.app->quitRequested());
}

}  // namespace
}  // namespace varn::testing

namespace varn::testing {
namespace {

// The backend cannot be reached at all (no daemon, no transport).
TEST(MenuBackendDown, ReturningPlayerStillReachesTheMainMenuAndANewOneGetsTheGuestWindowBack) {
    {
        MenuDeviceOptions options;
        options.beforeBoot = [] {
            PlayerPreference::SetIsLoggedIn(true);
            PlayerPreference::SetLoginType(LoginType::Guest);
            PlayerPreference::SetPlayerName("Regular");
        };
        MenuTestDevice d(nullptr, options);
        ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::MainMenuScreen; }, 8));
        EXPECT_EQ(d.Text("Canvas/MainMenuScreen/TopBar/ProfileButton/NameLabel"), "Regula");
        EXPECT_FALSE(d.dialogShown()) << d.dialogBody();
    }
    {
        MenuDeviceOptions options;
        options.beforeBoot = [] { PlayerPreference::SetDefaultLangSelected(true); };
        MenuTestDevice d(nullptr, options);
        ASSERT_TRUE(d.RunUntil([&] { return d.WindowOpen(UIWindows::GuestLoginWindow); }, 6));
        d.Run(1.5);
        d.Tap("Canvas/GuestLoginWindow/Panel/AvatarStrip/Content/Avatar1");
        d.Type("Canvas/GuestLoginWindow/Panel/NameInput", "Newcomer");
        d.Tap("Canvas/GuestLoginWindow/Panel/SubmitButton");
        // The backend's alert; once dismissed the login screen comes back with the window.
        ASSERT_TRUE(d.RunUntil([&] { return d.dialogShown(); }, 5));
        EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::CONNECTFAILED));
        d.AnswerDialog(true);
        ASSERT_TRUE(d.RunUntil([&] { return d.WindowOpen(UIWindows::GuestLoginWindow); }, 5));
        EXPECT_EQ(d.screen(), UIScreens::LoginScreen);
        EXPECT_FALSE(d.app->quitRequested());
        EXPECT_FALSE(d.With([] { return PlayerPreference::isLoggedIn(); }));
    }
}

}  // namespace
}  // namespace varn::testing

namespace varn::testing {
namespace {

// The main menu shows the first six characters of the name as the player sees them: a character
// of several bytes is never cut, and a stray byte shows as one replacement character.
TEST(MenuMainMenuName, TheFirstSixCharactersAreShownWhole) {
    const struct {
        std::string stored;
        std::string shown;
    } cases[] = {
        {"Ann", "Ann"},
        {"Zo\xC3\xAB M\xC3\xBCller", "Zo\xC3\xAB M\xC3\xBC"},
        {"\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD"
         "Annabel",
         "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD"
         "Anna"},
        {"ab\x80"
         "cdefg",
         "ab\xEF\xBF\xBD"
         "cde"},
        {"\xE2\x82"
         "Annabel",
         "\xEF\xBF\xBD"
         "Annab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        MenuDeviceOptions options;
        const std::string stored = c.stored;
        options.beforeBoot = [stored] {
            PlayerPreference::SetIsLoggedIn(true);
            PlayerPreference::SetLoginType(LoginType::Guest);
            PlayerPreference::SetPlayerName(stored);
        };
        MenuTestDevice d(nullptr, options);
        ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::MainMenuScreen; }, 8));
        EXPECT_EQ(d.Text("Canvas/MainMenuScreen/TopBar/ProfileButton/NameLabel"), c.shown);
    }
}

}  // namespace
}  // namespace varn::testing
