// Screens and windows of a scene's controller: their transitions on the game clock, the global
// lock that drops requests made during a transition, the back key, and the guard checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/Input.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Node.h"
#include "engine/platform/DeviceServices.h"
#include "engine/ui/GroupOpacity.h"
#include "engine/ui/Label.h"
#include "src/player/Game.h"
#include "src/player/PlayerPreference.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "src/ui/framework/UIController.h"
#include "tests/src/ui/framework/UITestDevice.h"

namespace varn {

// A controller that writes what reaches it, as the menus' controllers would act on it.
class RecordingUIController : public UIController {
  public:
    // Kept apart from the fixture's log, which records the transition callbacks.
    std::vector<std::string> log;
    // The entry itself carries the order of events: a plain "back" means that the loading screen
    // had already gone when the key arrived here.
    void HandleBack() override {
        log.push_back(DialogBox::showingLoadingScreen() ? "back, loading still up" : "back");
    }
};
// Lets the scene's JSON create the controller by this type name.
VARN_REGISTER_BEHAVIOUR(RecordingUIController);

namespace {

// Loaded as a scene of its own, so the overlay and the sounds outlive the unloading of the menu.
constexpr const char* kBoot = R"({"nodes": [
  {"name": "SoundManager", "components": [{"type": "SoundManager"}]},
  {"name": "DialogBox", "components": [{"type": "DialogBox"}]}
]})";

// Entry and exit positions differ per panel, so a position tells which way it moved. Splash and
// Profile turn the banner off, while Main and Friends leave it at its default. Instant has no
// animation and no GroupOpacity. The empty names in both lists are slots the controller has to put
// up with.
constexpr const char* kScene = R"({"nodes": [{
  "name": "Canvas", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
  "components": [{"type": "RecordingUIController",
                  "screens": ["Splash", "", "Main", "Instant"],
                  "windows": ["Profile", "Friends", ""]}],
  "children": [
    {"name": "Splash", "components": [{"type": "GroupOpacity"},
      {"type": "UIScreen", "screenName": "SplashScreen", "panelEntryPos": [0, -500], "panelExitPos": [0, 500], "showBannerAd": false}]},
    {"name": "Main", "components": [{"type": "GroupOpacity"},
      {"type": "UIScreen", "screenName": "MainMenuScreen", "panelEntryPos": [1080, 0], "panelExitPos": [-1080, 0]}]},
    {"name": "Instant", "components": [
      {"type": "UIScreen", "screenName": "GameplayScreen", "hasEntryAnimation": false, "hasExitAnimation": false}]},
    {"name": "Profile", "components": [{"type": "GroupOpacity"},
      {"type": "UIWindow", "windowName": "ProfileWindow", "panelEntryPos": [0, -1920], "panelExitPos": [0, -1920], "showBannerAd": false}]},
    {"name": "Friends", "components": [{"type": "GroupOpacity"},
      {"type": "UIWindow", "windowName": "FriendsWindow", "panelEntryPos": [1080, 0], "panelExitPos": [1080, 0]}]}
  ]}]})";

class UIControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PlayerPreference::SetIsSFXEnabled(true);
        // Globals outlive a single test, and a lock left set would make the controller drop the
        // first request.
        Game::globals().tweeningUI = false;
        device.LoadInline("Boot", kBoot);
        scene = &device.LoadInline("Menu", kScene);
        device.Step();  // InitApp
        controller = scene->Find("Canvas")->GetComponent<RecordingUIController>();
        ASSERT_NE(controller, nullptr);
        // Subscribed after the first frame, so the list holds only what the test itself causes.
        banner =
            UIController::onBannerWantedEvent().Subscribe([this](bool show) { banners.push_back(show); });
    }
    // Dereferences the result of Find directly, so the name must be a child of Canvas in the scene
    // above.
    engine::Node& Panel(const char* name) { return *scene->Find(std::string("Canvas/") + name); }
    bool Locked() const { return Game::globals().tweeningUI; }
    // Copies the text into the callback, which may run frames after the call that made it. The
    // order of entries in log is the order in which the callbacks ran.
    UIController::Callback Note(std::string what) {
        return [this, what] { log.push_back(what); };
    }

    testing::UITestDevice device;
    engine::Scene* scene = nullptr;
    RecordingUIController* controller = nullptr;
    std::vector<std::string> log;
    std::vector<bool> banners;
    engine::Subscription banner;
};

TEST_F(UIControllerTest, InitAppHidesEveryScreenAndWindow) {
    for (const char* name : {"Splash", "Main", "Instant", "Profile", "Friends"})
        EXPECT_FALSE(Panel(name).activeSelf()) << name;
    EXPECT_FALSE(controller->IsAnyWindowOpen());
}

TEST_F(UIControllerTest, AScreenEntersWithItsSlideAndBecomesTheStateOnlyAtTheEnd) {
    device.audio().ClearPlays();
    controller->ShowScreen(UIScreens::MainMenuScreen, Note("begin"), Note("complete"));
    // Two pieces of state move at different times: activeScreen changes with the request, but
    // uiScreen only when the transition ends.
    EXPECT_EQ(Game::globals().activeScreen, controller->GetScreen(UIScreens::MainMenuScreen));
    EXPECT_TRUE(Panel("Main").activeSelf());
    // The panel is put at its entry position at once, before a tween has moved it.
    EXPECT_EQ(Panel("Main").rect().anchoredPosition, (engine::Vector2{1080, 0}));
    ASSERT_FALSE(device.audio().plays().empty());
    EXPECT_EQ(device.audio().plays().back().clip, "Slide");
    EXPECT_TRUE(log.empty()) << "begin runs when the tweens begin, in the next frame";

    device.Step();
    // The first frame starts the tweens, and with them come the begin callback, the lock and the
    // banner event.
    EXPECT_EQ(log, (std::vector<std::string>{"begin"}));
    EXPECT_TRUE(Locked());
    EXPECT_EQ(banners, (std::vector<bool>{true}));
    EXPECT_NE(Game::uiScreen(), UIScreens::MainMenuScreen);

    // Past the end of the entry: the complete callback has run, the lock is off and the panel
    // rests at its origin, fully opaque.
    device.Run(0.4);
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "complete"}));
    EXPECT_FALSE(Locked());
    EXPECT_EQ(Game::uiScreen(), UIScreens::MainMenuScreen);
    EXPECT_EQ(Panel("Main").rect().anchoredPosition, (engine::Vector2{0, 0}));
    auto* fade = Panel("Main").GetComponent<engine::GroupOpacity>();
    ASSERT_NE(fade, nullptr);
    EXPECT_FLOAT_EQ(fade->alpha(), 1.0f);
}

TEST_F(UIControllerTest, AnotherScreenFirstClosesTheCurrentOne) {
    controller->ShowScreen(UIScreens::SplashScreen);
    device.Run(0.5);
    controller->ShowScreen(UIScreens::MainMenuScreen, {}, Note("main in"));
    // Only the old screen is checked at this point: it is inactive and rests at its exit position.
    // The new one gets the next 0.45 s to finish its entry.
    device.Run(0.25);
    EXPECT_FALSE(Panel("Splash").activeSelf());
    EXPECT_EQ(Panel("Splash").rect().anchoredPosition, (engine::Vector2{0, 500}));
    device.Run(0.45);
    EXPECT_EQ(log, (std::vector<std::string>{"main in"}));
    EXPECT_EQ(Game::uiScreen(), UIScreens::MainMenuScreen);
    // The screen that was closed becomes the previous one once the new one has taken over.
    EXPECT_EQ(Game::prevUIScreen(), UIScreens::SplashScreen);
}

TEST_F(UIControllerTest, RequestsDuringATransitionAreDroppedWithTheirCallbacks) {
    struct Case {
        const char* what;
        std::function<void(UIController&, UIController::Callback)> request;
    };
    // Each request passes the same callback as begin and as complete, so either one running would
    // set the flag.
    const std::vector<Case> requests = {
        {"ShowScreen", [](UIController& c, auto cb) { c.ShowScreen(UIScreens::GameplayScreen, cb, cb); }},
        {"HideScreen",
         [](UIController& c, auto cb) { c.HideScreen(UIScreens::MainMenuScreen, false, cb, cb); }},
        {"ShowWindow", [](UIController& c, auto cb) { c.ShowWindow(UIWindows::FriendsWindow, cb, cb); }},
        {"HideWindow", [](UIController& c, auto cb) { c.HideWindow(UIWindows::ProfileWindow, cb, cb); }},
    };
    const std::vector<std::pair<const char*, std::function<void(UIController&)>>> transitions = {
        {"screen entering", [](UIController& c) { c.ShowScreen(UIScreens::MainMenuScreen); }},
        {"window entering", [](UIController& c) { c.ShowWindow(UIWindows::ProfileWindow); }},
    };
    for (const auto& [during, start] : transitions) {
        for (const Case& c : requests) {
            // Back to a known state before each pair. These calls would be dropped too if the lock
            // were still on, which is why each round ends by checking that it is off.
            controller->HideAllWindows(true);
            controller->ShowScreen(UIScreens::GameplayScreen);  // instant: a known state
            device.Step();
            start(*controller);
            device.Step();
            // Makes sure that the request really falls inside a transition; otherwise the checks
            // below would prove nothing about dropping.
            ASSERT_TRUE(Locked()) << during;
            bool called = false;
            c.request(*controller, [&] { called = true; });
            // Outlasts the transition, so a request that was queued instead of dropped would show
            // up as a callback or an open window.
            device.Run(0.7);
            EXPECT_FALSE(called) << c.what << " during " << during;
            EXPECT_FALSE(Panel("Friends").activeSelf()) << c.what << " during " << during;
            EXPECT_FALSE(Locked());
        }
    }
}

TEST_F(UIControllerTest, AScreenWithoutAnimationSwitchesAtOnceAndNeverRunsBegin) {
    controller->ShowScreen(UIScreens::GameplayScreen, Note("begin"), Note("complete"));
    // Read without a frame in between: with no animation, the state changes inside the call.
    EXPECT_EQ(Game::uiScreen(), UIScreens::GameplayScreen);
    EXPECT_TRUE(Panel("Instant").activeSelf());
    device.Run(0.5);
    // The begin callback belongs to the start of the tweens, and this screen has none, so only
    // complete arrives.
    EXPECT_EQ(log, (std::vector<std::string>{"complete"}));
}

TEST_F(UIControllerTest, NamesTheListsDoNotHold) {
    controller->ShowScreen(UIScreens::GameplayScreen);
    // PauseScreen is not in the controller's list. Showing it closes the current screen but runs
    // neither callback.
    controller->ShowScreen(UIScreens::PauseScreen, Note("show begin"), Note("show complete"));
    EXPECT_FALSE(Panel("Instant").activeSelf()) << "the current screen still closes";
    controller->HideScreen(UIScreens::PauseScreen, false, Note("hide begin"), Note("hide complete"));
    controller->HideWindow(UIWindows::ChatWindow, Note("window begin"), Note("window complete"));
    // The three calls differ for a missing name: showing a screen runs nothing, hiding a screen
    // runs only complete, and hiding a window runs both.
    EXPECT_EQ(log, (std::vector<std::string>{"hide complete", "window begin", "window complete"}));

    controller->ShowWindow(UIWindows::ProfileWindow);
    device.Run(0.6);
    // ChatWindow is not listed either, yet asking for it still closes the window that was open.
    controller->ShowWindow(UIWindows::ChatWindow);
    device.Run(0.6);
    EXPECT_FALSE(Panel("Profile").activeSelf()) << "the last window still closes";
}

TEST_F(UIControllerTest, HideAllWindowsAnimatedClosesEachInTheSameFrameAndTheyCountAsOpenUntilTheyEnd) {
    controller->ShowWindow(UIWindows::ProfileWindow);
    device.Run(0.6);
    // The second window's own show closes the first; bring the first back without the rule.
    controller->GetWindow(UIWindows::FriendsWindow)->ShowWindow();
    device.Run(0.6);
    // Goes to the window directly, past the controller's rule that a new window closes the last
    // one, so both end up open.
    controller->GetWindow(UIWindows::ProfileWindow)->ShowWindow();
    device.Run(0.6);
    ASSERT_TRUE(Panel("Profile").activeSelf());
    ASSERT_TRUE(Panel("Friends").activeSelf());

    controller->HideAllWindows(false);
    // In the middle of the exit both panels must have left their resting place, which shows that
    // they move together and not one after the other.
    device.Run(0.3);
    EXPECT_TRUE(controller->IsAnyWindowOpen());
    EXPECT_NE(Panel("Profile").rect().anchoredPosition, (engine::Vector2{0, 0}));
    EXPECT_NE(Panel("Friends").rect().anchoredPosition, (engine::Vector2{0, 0}));
    // Now 0.55 s after the request, both exits are over and the windows stop counting as open.
    device.Run(0.25);
    EXPECT_FALSE(controller->IsAnyWindowOpen());
}

TEST_F(UIControllerTest, ClosingAClosedWindowSetsTheBannerForTheScreenAndCompletes) {
    struct Case {
        const char* screen;
        std::optional<UIScreens> show;
        bool bannerShown;
    };
    const Case cases[] = {
        {"no screen", std::nullopt, false},
        {"a screen without banner", UIScreens::SplashScreen, false},
        {"a screen with banner", UIScreens::MainMenuScreen, true},
    };
    for (const Case& c : cases) {
        // Forgets the screen of the previous row, so each row starts with none.
        Game::globals().activeScreen = nullptr;
        if (c.show) {
            controller->ShowScreen(*c.show);
            device.Run(0.5);
        }
        // Showing the screen raised banner events of its own; only those from closing the window
        // are of interest.
        banners.clear();
        log.clear();
        // Friends was never opened, so there is nothing to animate: the banner event and complete
        // come within the call, and begin is skipped.
        controller->GetWindow(UIWindows::FriendsWindow)->CloseWindow(false, Note("begin"), Note("complete"));
        EXPECT_EQ(banners, (std::vector<bool>{c.bannerShown})) << c.screen;
        EXPECT_EQ(log, (std::vector<std::string>{"complete"})) << c.screen;
    }
}

TEST_F(UIControllerTest, ShowingTheOpenWindowAgainLeavesItOpen) {
    controller->ShowWindow(UIWindows::ProfileWindow);
    device.Run(0.6);
    // The rule that a new window closes the last one must not apply when both are the same window.
    controller->ShowWindow(UIWindows::ProfileWindow);
    device.Run(0.6);
    EXPECT_TRUE(Panel("Profile").activeSelf());
    EXPECT_EQ(Panel("Profile").rect().anchoredPosition, (engine::Vector2{0, 0}));
}

TEST_F(UIControllerTest, BackKeyReachesHandleBackOnceAfterTheOverlayHasCancelledItsLoadingScreen) {
    int cancels = 0;
    DialogBox::ShowLoadingScreen("Finding players...", true, [&] { ++cancels; });
    device.Run(0.6);
    device.app.input().BackKey();
    device.Step();
    // One key press, one entry, and its text shows that the overlay had dealt with its loading
    // screen first.
    EXPECT_EQ(controller->log, (std::vector<std::string>{"back"}));
    // A further second, in which neither the key nor the cancel callback may be handled again.
    device.Run(1.0);
    EXPECT_EQ(controller->log.size(), 1u);
    EXPECT_EQ(cancels, 1);
}

TEST_F(UIControllerTest, AScreenGoneInTheMiddleOfItsTransitionDoesNotLeaveTheUILocked) {
    controller->ShowScreen(UIScreens::MainMenuScreen);
    device.Step();
    ASSERT_TRUE(Locked());
    // The panel goes away with its tweens half done, so their normal end can't be what releases
    // the lock.
    device.app.scenes().UnloadScene("Menu");
    device.Run(0.1);
    EXPECT_FALSE(Locked());
    // The global pointer must be cleared as well, or it would go on pointing to a screen that no
    // longer exists.
    EXPECT_EQ(Game::globals().activeScreen, nullptr);
}

TEST_F(UIControllerTest, GuardChecksAnswerAndExplain) {
    device.app.device().SetReachabilityOverride(engine::NetworkReachability::NotReachable);
    int retries = 0;
    // The check answers false at once and also raises a dialog; the callback waits for the
    // player's answer to it.
    EXPECT_FALSE(controller->CheckIfConnectedToInternet(true, [&] { ++retries; }));
    ASSERT_TRUE(DialogBox::showingDialog());
    EXPECT_EQ(DialogBox::dialog()->title().text(), "NO INTERNET");
    EXPECT_FALSE(controller->CheckIfLoggedInToCurrentSession()) << "answered even while a dialog shows";
    device.Run(0.7);
    device.app.input().TapNode(DialogBox::dialog()->okButton().node());
    device.Run(0.7);
    // Tapping the OK button ran the retry once and closed the dialog.
    EXPECT_EQ(retries, 1);
    EXPECT_FALSE(DialogBox::showingDialog());

    device.app.device().SetReachabilityOverride(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    // With a network the same check answers true and must leave the screen free of dialogs.
    EXPECT_TRUE(controller->CheckIfConnectedToInternet());
    EXPECT_FALSE(DialogBox::showingDialog());
}

}  // namespace
}  // namespace varn
