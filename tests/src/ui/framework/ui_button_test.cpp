// UIButton: click timing, press feedback, the disabled state, listeners, and its style per skin.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/app/Input.h"
#include "engine/core/LayoutError.h"
#include "engine/core/Node.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/LayoutElement.h"
#include "src/player/Game.h"
#include "src/player/PlayerPreference.h"
#include "src/ui/framework/UIButton.h"
#include "tests/src/ui/framework/UITestDevice.h"

namespace varn {
namespace {

// Drives UIButton with pointer events on a device whose frames the tests step themselves, then
// reads back colours, scale, sizes, played clips and listener calls. The style has two entries
// that differ in each value, so a result tells which entry was applied. The click tests share
// ButtonScene, which loads the scene and lets the appear animation end before anything is pressed.
// The style tests build a device per case instead, because the skin must be chosen before the
// scene loads.
constexpr const char* kStyle = R"({"type": "UIButtonStyle", "styles": [
  {"sprite": "buttons/red", "normalColor": "#CC0000", "pressedColor": "#550000", "disabledColor": "#777777",
   "buttonHeight": 120, "verticalPivot": 0.25, "buttonTapAudioClip": "Tap"},
  {"sprite": "buttons/blue", "normalColor": "#0000CC", "pressedColor": "#000055", "disabledColor": "#888888",
   "buttonHeight": 90, "verticalPivot": 0.75, "buttonTapAudioClip": "ButtonTap"}
]})";

// Loaded ahead of the buttons so that a SoundManager exists by the time a press wants its clip.
constexpr const char* kBoot =
    R"({"nodes": [{"name": "SoundManager", "components": [{"type": "SoundManager"}]}]})";

// Play's own green is in neither style entry, so an unstyled button can be told from a styled one.
// Its label and icon are there for the disabled fade, and Tagged carries a child that the fade
// must skip. Tagged is 300 units away, more than the tallest styled height of 120, so the two
// buttons don't overlap.
constexpr const char* kScene = R"({"nodes": [{
  "name": "Root", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
  "children": [
    {"name": "Play", "sizeDelta": [300, 100],
     "components": [{"type": "Image", "color": "#00FF00"}, {"type": "UIButton", "style": "test/Button"}],
     "children": [
       {"name": "Caption", "components": [{"type": "Label", "text": "Play", "color": "#FFFFFF"}]},
       {"name": "Icon", "components": [{"type": "Image", "color": "#FFFFFF"}]}]},
    {"name": "Tagged", "anchoredPosition": [0, 300], "sizeDelta": [300, 100],
     "components": [{"type": "Image"}, {"type": "UIButton", "style": "test/Button"}],
     "children": [{"name": "Badge", "tag": "NonButtonChild", "components": [{"type": "Image", "color": "#FFFFFF"}]}]}
  ]}]})";

// A plain struct rather than a test fixture, so a table-driven test can build a fresh one for each
// case. The click listener holds this, so an instance must stay where it was built.
struct ButtonScene {
    explicit ButtonScene(int skinIndex = 0) : device(skinIndex) {
        PlayerPreference::SetIsSFXEnabled(true);
        // The style has to exist before the scene that names it is loaded.
        device.WriteStyle("test/Button", kStyle);
        device.LoadInline("Boot", kBoot);
        scene = &device.LoadInline("Buttons", kScene);
        device.Run(0.6);  // the appear animation
        button = scene->Find("Root/Play")->GetComponent<UIButton>();
        clicks = button->onButtonPressAction.Subscribe([this] { ++clickCount; });
    }
    // Worked out anew on each call, because the style changes the button's height and pivot and
    // with them its place on screen.
    engine::Vector2 Centre(const char* path = "Root/Play") {
        const engine::Rect r = scene->Find(path)->ScreenRect();
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    // A button without an Image reads as fully transparent, which fails the colour checks instead
    // of dereferencing null.
    engine::Color imageColor() {
        auto* image = button->node().GetComponent<engine::Image>();
        return image ? image->color() : engine::Color::Clear();
    }

    testing::UITestDevice device;
    engine::Scene* scene = nullptr;
    UIButton* button = nullptr;
    int clickCount = 0;
    // Declared last and so destroyed first: the subscription ends before the device and its button
    // go away.
    engine::Subscription clicks;
};

// Each release restarts the wait of 0.1 s. Releases at 0.1 and 0.15 give one click at 0.25, while
// releases at 0.1 and 0.5 are far enough apart to give two, at 0.2 and 0.6.
TEST(UIButtonClicks, AClickComesATenthOfASecondAfterTheLastRelease) {
    struct Case {
        const char* what;
        std::vector<double> releasesAt;  // seconds from the start; a press a frame before each
        std::vector<double> clicksAt;
        bool dragOutFirst;
    };
    const Case cases[] = {
        {"one tap", {0.1}, {0.2}, false},
        {"two releases within 0.1 s", {0.1, 0.15}, {0.25}, false},
        {"two releases apart", {0.1, 0.5}, {0.2, 0.6}, false},
        {"dragged out and released outside", {0.1}, {}, true},
    };
    for (const Case& c : cases) {
        ButtonScene s;
        engine::Input& input = s.device.app.input();
        // Loading the scene has already used up clock time, so the click times are taken relative
        // to this point.
        const double start = s.device.app.time().time();
        std::vector<double> clicksAt;
        auto when = s.button->onButtonPress.Subscribe(
            [&] { clicksAt.push_back(s.device.app.time().time() - start); });
        double now = 0;
        for (double release : c.releasesAt) {
            // Runs to one frame before the release, so the press gets a frame of its own. For 0.1
            // and 0.15: run to 0.083, press, step to 0.1, release, step to 0.117; the next round
            // then runs only 0.017 to reach 0.133.
            s.device.Run(release - 1.0 / 60 - now);
            input.PointerDown(s.Centre());
            // The point (1, 1) lies in a corner of the screen, outside the centred button, so the
            // release no longer counts as a click.
            if (c.dragOutFirst) input.PointerMove({1, 1});
            s.device.Step();
            input.PointerUp(c.dragOutFirst ? engine::Vector2{1, 1} : s.Centre());
            s.device.Step();
            now = release + 1.0 / 60;
        }
        // Long enough for a pending click, and for one too many, to arrive.
        s.device.Run(1.0);
        // Fatal, because the loop below indexes both lists by the same number.
        ASSERT_EQ(clicksAt.size(), c.clicksAt.size()) << c.what;
        // The tolerance of two and a half frames, about 0.042 s, is less than the 0.05 s between
        // 0.2 and 0.25, so a click timed from the first of two releases would still fail.
        for (std::size_t i = 0; i < clicksAt.size(); ++i)
            EXPECT_NEAR(clicksAt[i], c.clicksAt[i], 2.5 / 60) << c.what;
        if (c.dragOutFirst) {
            ASSERT_FALSE(s.device.audio().plays().empty());
            EXPECT_EQ(s.device.audio().plays().back().clip, "Tap") << "feedback without a click";
        }
    }
}

TEST(UIButtonClicks, PressFeedbackSqueezesFlashesAndSounds) {
    ButtonScene s;
    // Drops whatever played during set-up, so the count of one below belongs to this press.
    s.device.audio().ClearPlays();
    s.device.app.input().PointerDown(s.Centre());
    float smallest = 1;
    float darkest = 1;
    // The pointer stays down for 24 frames, 0.4 s at 60 a second. The extremes are gathered frame
    // by frame because the squeeze and the flash pass through their lowest values somewhere in
    // between.
    for (int frame = 0; frame < 24; ++frame) {
        s.device.Step();
        smallest = std::min(smallest, s.button->node().rect().localScale.x);
        // Red alone is enough: it goes from 0xCC, 0.8, down to 0x55, about 0.33, and the other
        // channels are zero in both colours.
        darkest = std::min(darkest, s.imageColor().r);
    }
    EXPECT_NEAR(smallest, 0.9f, 0.01f) << "squeezed to SCALETO";
    EXPECT_NEAR(darkest, 0x55 / 255.0f, 0.02f) << "flashed to the pressed colour";
    ASSERT_EQ(s.device.audio().plays().size(), 1u);
    EXPECT_EQ(s.device.audio().plays()[0].clip, "Tap") << "the style's sound";
    s.device.app.input().PointerUp(s.Centre());
    // Covers the click delay and the way back to the resting scale and colour.
    s.device.Run(0.5);
    EXPECT_FLOAT_EQ(s.button->node().rect().localScale.x, 1.0f);
    EXPECT_EQ(s.imageColor(), *engine::Color::FromHex("#CC0000")) << "the style applied again";
    EXPECT_EQ(s.clickCount, 1);
}

TEST(UIButtonClicks, ADisabledButtonShowsItAndIgnoresPresses) {
    ButtonScene s;
    s.button->ChangeButtonState(ButtonState::Disabled);
    auto* caption = s.scene->Find("Root/Play/Caption")->GetComponent<engine::Label>();
    auto* icon = s.scene->Find("Root/Play/Icon")->GetComponent<engine::Image>();
    EXPECT_EQ(s.imageColor(), *engine::Color::FromHex("#777777"));
    // The button's own image takes the style's disabled colour, while the label and image below it
    // keep their colour and drop to half alpha.
    EXPECT_FLOAT_EQ(caption->color().a, 0.5f);
    EXPECT_FLOAT_EQ(icon->color().a, 0.5f);

    s.device.audio().ClearPlays();
    // The result is not checked: what matters is that no click, sound or squeeze follows, wherever
    // the tap lands.
    s.device.app.input().TapNode(s.button->node());
    s.device.Run(0.5);
    EXPECT_EQ(s.clickCount, 0);
    EXPECT_TRUE(s.device.audio().plays().empty());
    EXPECT_FLOAT_EQ(s.button->node().rect().localScale.x, 1.0f);

    // Enabling must undo both parts, the children's alpha and the image's colour.
    s.button->ChangeButtonState(ButtonState::Enabled);
    EXPECT_FLOAT_EQ(caption->color().a, 1.0f);
    EXPECT_EQ(s.imageColor(), *engine::Color::FromHex("#CC0000"));

    auto* tagged = s.scene->Find("Root/Tagged")->GetComponent<UIButton>();
    tagged->ChangeButtonState(ButtonState::Disabled);
    EXPECT_FLOAT_EQ(testing::Component<engine::Image>(s.scene->Find("Root/Tagged/Badge")).color().a, 1.0f)
        << "a NonButtonChild image is left alone";
}

TEST(UIButtonClicks, LayoutListenersHearFirstAndOnlyCodeListenersAreRemoved) {
    ButtonScene s;
    std::vector<std::string> heard;
    // The two events stand for the two kinds of listener: onButtonPress for those wired in a
    // layout, onButtonPressAction for those added in code.
    auto layout = s.button->onButtonPress.Subscribe([&] { heard.push_back("layout"); });
    auto code = s.button->onButtonPressAction.Subscribe([&] { heard.push_back("code"); });
    s.device.app.input().TapNode(s.button->node());
    // Twice the click delay, so the click has arrived before the list is read.
    s.device.Run(0.2);
    EXPECT_EQ(heard, (std::vector<std::string>{"layout", "code"}));
    s.button->RemoveAllListeners();
    s.device.app.input().TapNode(s.button->node());
    s.device.Run(0.2);
    EXPECT_EQ(heard, (std::vector<std::string>{"layout", "code", "layout"}));
    // The scene's own counter listens to onButtonPressAction, so it too was removed and missed the
    // second click.
    EXPECT_EQ(s.clickCount, 1);
}

TEST(UIButtonStyles, TheEntryOfTheCurrentSkinIsApplied) {
    struct Case {
        int skin;
        bool cleaner;
        const char* color;  // nullptr: the layout's colour stays
        float height;
        float pivotY;
        const char* sprite;
    };
    // The skin is the index of the style entry. With the cleaner on, skin 1 falls back to entry 0
    // and turns red. Skin 2 lies past the two entries, so the layout's green, height of 100,
    // centred pivot and empty sprite stay.
    const Case cases[] = {
        {0, false, "#CC0000", 120, 0.25f, "buttons/red"},
        {1, false, "#0000CC", 90, 0.75f, "buttons/blue"},
        {1, true, "#CC0000", 120, 0.25f, "buttons/red"},
        {2, false, nullptr, 100, 0.5f, ""},
    };
    for (const Case& c : cases) {
        testing::UITestDevice device(c.skin);
        // Set before the scene loads, so the flag is in place when the button picks its entry.
        Game::globals().useGameSkinCleaner = c.cleaner;
        device.WriteStyle("test/Button", kStyle);
        engine::Scene& scene = device.LoadInline("Buttons", kScene);
        device.Run(0.6);
        engine::Node& play = *scene.Find("Root/Play");
        const engine::Color expected =
            c.color ? *engine::Color::FromHex(c.color) : *engine::Color::FromHex("#00FF00");
        EXPECT_EQ(testing::Component<engine::Image>(&play).color(), expected) << "skin " << c.skin;
        EXPECT_FLOAT_EQ(play.LocalSize().y, c.height) << "skin " << c.skin;
        EXPECT_FLOAT_EQ(play.rect().pivot.y, c.pivotY) << "skin " << c.skin;
        EXPECT_EQ(testing::Component<engine::Image>(&play).sprite(), c.sprite) << "skin " << c.skin;
    }
}

TEST(UIButtonStyles, ALayoutElementOnTheButtonGetsTheStyledSizeAsItsMinimum) {
    constexpr const char* kInGroup = R"({"nodes": [{
      "name": "Root", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
      "children": [{"name": "Play", "sizeDelta": [300, 100],
        "components": [{"type": "Image"}, {"type": "LayoutElement", "minWidth": 10, "minHeight": 20},
                       {"type": "UIButton", "style": "test/Button"}]}]}]})";
    struct Case {
        int skin;
        float minWidth, minHeight;  // the layout's own values when the skin has no entry
    };
    // The style sets only a height, so the minimum width is the layout's 300 while the minimum
    // height is 120 or 90. Skin 2 has no entry, and the element keeps its own 10 and 20.
    for (const Case& c : {Case{0, 300, 120}, Case{1, 300, 90}, Case{2, 10, 20}}) {
        testing::UITestDevice device(c.skin);
        device.WriteStyle("test/Button", kStyle);
        engine::Scene& scene = device.LoadInline("Buttons", kInGroup);
        device.Run(0.6);
        auto& layout = testing::Component<engine::LayoutElement>(scene.Find("Root/Play"));
        EXPECT_FLOAT_EQ(layout.minWidth(), c.minWidth) << "skin " << c.skin;
        EXPECT_FLOAT_EQ(layout.minHeight(), c.minHeight) << "skin " << c.skin;
    }
}

TEST(UIButtonStyles, ABrokenStyleFileIsALoadErrorNamingIt) {
    // In order: another style's type, a misspelt key, a clip name that is not accepted, and an
    // empty list. Each row also gives a word the message must contain, so the error points at the
    // faulty part.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"type": "UITextStyle", "styles": [{}]})", "expected a UIButtonStyle"},
        {R"({"type": "UIButtonStyle", "styles": [{"normalColour": "#FFFFFF"}]})", "normalColour"},
        {R"({"type": "UIButtonStyle", "styles": [{"buttonTapAudioClip": "Boom"}]})", "buttonTapAudioClip"},
        {R"({"type": "UIButtonStyle", "styles": []})", "styles"},
    };
    for (const auto& [json, mentions] : cases) {
        testing::UITestDevice device;
        device.WriteStyle("test/Button", json);
        device.WriteLayout("Buttons", kScene);
        // The load is only requested here; the error is expected from the step that carries it
        // out, which is why the step alone stands inside the try.
        device.app.scenes().LoadScene("Buttons");
        try {
            device.Step();
            ADD_FAILURE() << "loaded with " << json;
        } catch (const engine::LayoutError& error) {
            // The message must name the style file and not just the layout that refers to it.
            EXPECT_NE(std::string(error.what()).find("styles/test/Button.json"), std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what()).find(mentions), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace varn
