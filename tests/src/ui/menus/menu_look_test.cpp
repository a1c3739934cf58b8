// The menu scene's screens and windows and the dialog overlay, in every language of the text
// table: everything shown lies inside the portrait screen, and the language buttons mark the
// chosen language only. A tool that links the renderer may set LookShot() to draw each state
// to a PNG for a person to look at; the test itself draws nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Rect.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"
#include "src/ui/framework/UIText.h"
#include "tests/src/ui/menus/MenuTestDevice.h"

namespace varn::testing {

// Set by a picture-taking tool; empty in the test run.
std::function<void(engine::App&, const std::string&)>& LookShot() {
    // A function-local static is built on the first call, so a hook can be set whatever order the
    // program's statics are initialised in. The reference always leads to this one object, so an
    // assignment through LookShot() lasts.
    static std::function<void(engine::App&, const std::string&)> shot;
    return shot;
}

namespace {

// Index i pairs a language code with its button: 2 is "de" and "Deutsch". The tests loop over this
// array and index kLanguageButtons with the same i, so a new language needs an entry at the same
// position in both.
constexpr const char* kLanguages[] = {"en", "fr", "de", "es", "it", "pt"};
constexpr const char* kLanguageButtons[] = {"English", "French",  "Deutsch",
                                            "Spanish", "Italian", "Portugues"};

// Every shown picture or text under `root` (scrolled content aside: its view clips it) lies
// on the 540 x 960 screen.
void ExpectOnScreen(const engine::Node& root, const std::string& state) {
    // A depth-first walk with its own stack. It holds borrowed pointers only; the parents keep
    // owning their children.
    std::vector<const engine::Node*> stack{&root};
    while (!stack.empty()) {
        const engine::Node* node = stack.back();
        stack.pop_back();
        // A switched-off node drops out with its whole subtree, because its children are never
        // pushed.
        if (!node->activeSelf()) continue;
        if (node->GetComponent<engine::Image>() || node->GetComponent<engine::Label>()) {
            const engine::Rect r = node->ScreenRect();
            // Half a unit of slack at each edge absorbs rounding: x = -0.4 passes, -0.6 fails. A
            // failed EXPECT does not stop the walk, so one run names each node that sticks out.
            EXPECT_TRUE(r.x >= -0.5f && r.y >= -0.5f && r.xMax() <= 540.5f && r.yMax() <= 960.5f)
                << state << ": " << node->Path() << " at " << r.x << "," << r.y << " size " << r.width << "x"
                << r.height;
        }
        // This comes after the rectangle check, so a scroll view that carries a picture is still
        // checked itself; only its content is left out.
        if (node->GetComponent<engine::ScrollView>()) continue;
        for (const auto& child : node->children()) stack.push_back(child.get());
    }
}

// A null node must be caught before it is dereferenced, and a hidden one before the walk:
// ExpectOnScreen would skip a switched-off root and pass without having checked anything. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void Look(MenuTestDevice& d, engine::Node* node, const std::string& state) {
    ASSERT_NE(node, nullptr) << state;
    ASSERT_TRUE(node->activeInHierarchy()) << state << ": " << node->Path() << " is not shown";
    ExpectOnScreen(*node, state);
    // An empty std::function throws when called, hence the test before the call.
    if (LookShot()) LookShot()(*d.app, state);
}
void Look(MenuTestDevice& d, const std::string& path, const std::string& state) {
    Look(d, d.Find(path), state);
}
// A layer of the dialog overlay, wherever the facade made it.
engine::Node* Layer(MenuTestDevice& d, const std::string& name) {
    Dialog* overlay = d.With([] { return DialogBox::dialog(); });
    // A missing overlay gives null as well, so Look reports it under the state's name.
    return overlay ? overlay->node().Find(name) : nullptr;
}

void ExpectMarked(MenuTestDevice& d, const std::string& group, const std::string& chosen) {
    // `group` must end in "/", since names are appended directly. All six buttons are checked, not
    // just the chosen one, so a mark left behind on the previous language fails too. Copying into
    // std::string makes the comparison below one of text, not of pointers.
    for (const std::string name : kLanguageButtons) {
        const bool selected = name == chosen;
        engine::Node* label = d.Find(group + name + "/Label");
        UIText* text = label ? label->GetComponent<UIText>() : nullptr;
        engine::Node* frame = d.Find(group + name + "/Selected");
        ASSERT_TRUE(text && frame) << group << name;
        EXPECT_EQ(text->textColorState(), selected ? TextColorState::selected : TextColorState::normal)
            << group << name;
        EXPECT_EQ(frame->activeSelf(), selected) << group << name;
    }
}

TEST(MenuLook, FirstLaunchScreensFitInEveryLanguage) {
    for (std::size_t i = 0; i < std::size(kLanguages); ++i) {
        const std::string lang = kLanguages[i];
        SCOPED_TRACE(lang);
        BackendCore core;
        // A new backend and device for each language, because the language choice belongs to the
        // first launch. The core is declared first, so it outlives the device that was given its
        // address.
        MenuTestDevice d(&core);
        ASSERT_TRUE(d.RunUntil([&] { return d.Shown("Canvas/SplashScreen"); }, 3));
        d.Run(0.6);
        // No language has been picked yet here, so one look in the first pass stands for them all.
        // The same goes for the language buttons below.
        if (i == 0) Look(d, "Canvas/SplashScreen", "splash");
        ASSERT_TRUE(d.RunUntil([&] { return d.Shown("Canvas/LoginScreen/SelectLangButtons/English"); }, 10));
        d.Run(0.8);
        if (i == 0) Look(d, "Canvas/LoginScreen", "languages");
        d.Tap(std::string("Canvas/LoginScreen/SelectLangButtons/") + kLanguageButtons[i]);
        d.Run(0.6);
        ExpectMarked(d, "Canvas/LoginScreen/SelectLangButtons/", kLanguageButtons[i]);
        Look(d, "Canvas/LoginScreen", "login-" + lang);
        // Nothing is tapped for this: the guest login window has to open by itself once a language
        // is chosen.
        ASSERT_TRUE(d.RunUntil([&] { return d.WindowOpen(UIWindows::GuestLoginWindow); }, 6));
        d.Run(1.2);
        d.Tap("Canvas/GuestLoginWindow/Panel/AvatarStrip/Content/Avatar3");
        Look(d, "Canvas/GuestLoginWindow", "guest-" + lang);
    }
}

TEST(MenuLook, MainMenuWindowsAndDialogsFitInEveryLanguage) {
    BackendCore core;
    MenuTestDevice d(&core);
    d.FirstLaunchToMainMenu("Bartholomew");
    // One device serves all six languages, so each pass must end on the main menu with its
    // windows, dialogs and toast gone; otherwise the next pass would start from the wrong state.
    for (std::size_t i = 0; i < std::size(kLanguages); ++i) {
        const std::string lang = kLanguages[i];
        SCOPED_TRACE(lang);
        d.With([&] { d.menu()->ChangeLanguage(lang); });
        d.Run(0.5);
        Look(d, "Canvas/MainMenuScreen", "main-" + lang);
        d.Tap("Canvas/MainMenuScreen/Carousel/RightArrow");
        d.Run(1.0);
        Look(d, "Canvas/MainMenuScreen/Carousel/PlayPrivate", "private-" + lang);
        d.Tap("Canvas/MainMenuScreen/Carousel/LeftArrow");
        d.Run(1.0);

        d.Tap("Canvas/MainMenuScreen/SettingsButton");
        ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::SettingsScreen; }, 2));
        d.Run(0.6);
        // The language was changed through the menu controller, not through these buttons, so this
        // checks that the settings screen picks up a change made elsewhere.
        ExpectMarked(d, "Canvas/SettingsScreen/Languages/", kLanguageButtons[i]);
        Look(d, "Canvas/SettingsScreen", "settings-" + lang);
        d.Tap("Canvas/SettingsScreen/BackButton");
        ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::MainMenuScreen; }, 2));
        d.Run(0.6);

        d.Tap("Canvas/MainMenuScreen/TopBar/ProfileButton");
        d.Run(1.2);
        Look(d, "Canvas/ProfileWindow", "profile-" + lang);
        d.Tap("Canvas/ProfileWindow/Panel/UpdateProfileButton");
        d.Run(1.4);
        Look(d, "Canvas/UpdateProfileWindow", "update-" + lang);
        // The update window was opened from the profile window, so it is closed first and the
        // profile window after it.
        d.Tap("Canvas/UpdateProfileWindow/Panel/CloseButton");
        d.Run(1.4);
        d.Tap("Canvas/ProfileWindow/Panel/CloseButton");
        d.Run(1.0);
        ASSERT_FALSE(d.WindowOpen(UIWindows::ProfileWindow));

        // The overlay's three layers with the longest texts the menus give them.
        d.With([&] {
            DialogBox::Show(Game::GetLocTxt(LKeys::NONET), Game::GetLocTxt(LKeys::CHECKCONNECTION),
                            Game::GetLocTxt(LKeys::OK), {});
        });
        d.Run(0.8);
        Look(d, Layer(d, "DialogScreen"), "dialog-" + lang);
        // Both dialogs use the layer "DialogScreen". The first is closed before the second is
        // shown, so the next look measures the two-button one.
        d.With([] { DialogBox::ForceCloseDialogWithCancelCallback(); });
        d.With([&] {
            DialogBox::Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::AREYOUSURETOLOGOUT),
                            Game::GetLocTxt(LKeys::LOGOUT), Game::GetLocTxt(LKeys::CANCEL), {}, false, true);
        });
        d.Run(0.8);
        Look(d, Layer(d, "DialogScreen"), "dialog2-" + lang);
        d.With([] { DialogBox::ForceCloseDialogWithCancelCallback(); });
        d.With([&] {
            DialogBox::ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
            DialogBox::ShowToastMessage(Game::GetLocTxt(LKeys::TIPSELECTLANG), 5.0);
        });
        d.Run(0.8);
        Look(d, Layer(d, "LoadingScreen"), "loading-" + lang);
        Look(d, Layer(d, "ToastScreen"), "toast-" + lang);
        d.With([] { DialogBox::HideLoadingScreen(); });
        // The toast was asked to stay for 5.0. It is still up for the look after 0.8, and this run
        // takes the total to 6.3, past its end, before the next language starts.
        d.Run(5.5);
    }
}

TEST(MenuLook, LevelBarsFillFromTheLeftUpToTheirValue) {
    BackendCore core;
    MenuTestDevice d(&core);
    d.FirstLaunchToMainMenu("Filler");
    d.Tap("Canvas/MainMenuScreen/TopBar/ProfileButton");
    d.Run(2.0);  // the window's bar has had its tween
    for (const std::string bar :
         {"Canvas/MainMenuScreen/TopBar/LevelBar", "Canvas/ProfileWindow/Panel/LevelBar"}) {
        engine::Node* node = d.Find(bar);
        engine::Node* fill = d.Find(bar + "/Fill");
        ASSERT_TRUE(node && fill) << bar;
        const engine::Rect track = node->ScreenRect();
        // The fill's sizeDelta.x is the negative of the space left free at both ends together.
        // With -4 the inset is 4, so on a track 200 wide the value 0.25 expects a width of 0.25 *
        // 200 - 4 = 46, starting 2 right of the track's left edge. At value 0 the expected width
        // is -4, so the rectangle must not be clamped at zero.
        const float inset = -fill->rect().sizeDelta.x;
        for (const float value : {0.0f, 0.25f, 1.0f}) {
            node->GetComponent<engine::Slider>()->SetNormalizedValue(value);
            const engine::Rect r = fill->ScreenRect();
            EXPECT_NEAR(r.width, value * track.width - inset, 0.01f) << bar << " at " << value;
            EXPECT_NEAR(r.x, track.x + inset / 2, 0.01f) << bar << " at " << value;
        }
    }
}

}  // namespace
}  // namespace varn::testing
