// The layout components: the root scaler's aspect buckets, the orientation-following table,
// visibility by skin, platform and service, the scroll reset, and the property animator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/LayoutError.h"
#include "engine/core/Node.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollView.h"
#include "src/ui/framework/TableLayoutGroupDuelLayout.h"
#include "src/ui/framework/UIRootScaler.h"
#include "tests/src/ui/framework/UITestDevice.h"

namespace varn {
namespace {

// The reference height of 1000 equals none of the five listed heights, so any expected value
// proves that UIRootScaler replaced it. The "%s" is filled in by ScalerScene.
constexpr const char* kScalerScene = R"({"nodes": [{
  "name": "Canvas", "components": [
    {"type": "CanvasScaler", "referenceResolution": [1080, 1000]},
    {"type": "UIRootScaler", "orientation": "%s", "Eighteen_X_Nine": 2160, "Sixteen_X_Nine": 1920,
     "Sixteen_X_Ten": 1728, "Four_X_Three": 1440, "Three_X_Two": 1620}]}]})";

// Swaps the two characters of "%s" for the orientation. The placeholder must stay in the template:
// without it find returns npos, and replace throws std::out_of_range.
std::string ScalerScene(const char* orientation) {
    std::string text = kScalerScene;
    text.replace(text.find("%s"), 2, orientation);
    return text;
}

// The ratio is width / height cut to two decimals, not rounded. 1440 x 2960 is 0.4864, cut to
// 0.48, which selects 2160. 1280 x 1920 is 0.666, cut to 0.66, where rounding would give 0.67. A
// ratio that isn't listed, such as 0.46, falls back to Sixteen_X_Nine.
TEST(UIRootScaler, PicksTheReferenceHeightByTheTruncatedAspectRatio) {
    struct Case {
        const char* orientation;
        float width, height;
        float referenceHeight;
    };
    const Case cases[] = {
        {"portrait", 1080, 1920, 1920},   // 0.5625 -> 0.56
        {"portrait", 1080, 2160, 2160},   // 0.50
        {"portrait", 1080, 2340, 1920},   // 0.4615 -> 0.46, not listed
        {"portrait", 1536, 2048, 1440},   // 0.75
        {"portrait", 1080, 1728, 1728},   // 0.625 -> 0.62
        {"portrait", 1280, 1920, 1620},   // 0.666 -> 0.66
        {"portrait", 540, 960, 1920},     // the desktop window
        {"portrait", 1125, 2436, 1920},   // 0.4618 -> 0.46
        {"portrait", 1440, 2960, 2160},   // 0.4864 -> 0.48
        {"Landscape", 1920, 1080, 1920},  // 1.777 -> 1.77: not 1.78, the default
        {"Landscape", 2160, 1080, 2160},  // 2.00
        {"Landscape", 1600, 1000, 1728},  // 1.60
        {"Landscape", 2048, 1536, 1440},  // 1.333 -> 1.33
        {"Landscape", 1920, 1280, 1920},  // 1.50: landscape 3:2 uses Sixteen_X_Nine
    };
    // Each case needs its own device with the screen size set before the scene loads, because the
    // scaler chooses its height when its node is switched on and ignores later size changes.
    for (const Case& c : cases) {
        testing::UITestDevice device;
        device.app.SetScreenSize({c.width, c.height});
        engine::Scene& scene = device.LoadInline("Root", ScalerScene(c.orientation));
        auto* scaler = scene.Find("Canvas")->GetComponent<engine::CanvasScaler>();
        EXPECT_FLOAT_EQ(scaler->referenceResolution().y, c.referenceHeight)
            << c.orientation << " " << c.width << " x " << c.height;
        // Only the height is chosen by ratio; the width must remain the layout's 1080.
        EXPECT_FLOAT_EQ(scaler->referenceResolution().x, 1080);
    }
}

TEST(UIRootScaler, RotatingChangesNothingUntilTheRootIsSwitchedOnAgain) {
    testing::UITestDevice device;
    device.app.SetScreenSize({1080, 2160});
    engine::Scene& scene = device.LoadInline("Root", ScalerScene("portrait"));
    engine::Node& canvas = *scene.Find("Canvas");
    auto* scaler = canvas.GetComponent<engine::CanvasScaler>();
    ASSERT_FLOAT_EQ(scaler->referenceResolution().y, 2160);
    // 1536 x 2048 has the ratio 0.75, which would select 1440. The frames run next give the scaler
    // time to react, and the height must still be 2160.
    device.app.SetScreenSize({1536, 2048});
    device.Run(0.1);
    EXPECT_FLOAT_EQ(scaler->referenceResolution().y, 2160);
    // Switching off and on makes the scaler choose again. The result is read without running a
    // frame, so the choice must be made during SetActive.
    canvas.SetActive(false);
    canvas.SetActive(true);
    EXPECT_FLOAT_EQ(scaler->referenceResolution().y, 1440);
}

TEST(TableLayout, TakesTheColumnSetOfTheOrientationWhenSwitchedOn) {
    testing::UITestDevice device;
    engine::Scene& scene = device.LoadInline("Table", R"({"nodes": [{
      "name": "Grid", "sizeDelta": [1000, 1000],
      "components": [{"type": "TableLayoutGroupDuelLayout",
        "portraitSetting": {"columnSizes": [200, 300], "columnSpace": 10, "rowSpace": 20, "rowHeight": 50},
        "landscapeSetting": {"columnSizes": [100, 100, 100], "columnSpace": 5, "rowSpace": 5, "rowHeight": 80}}],
      "children": [{"name": "C0", "sizeDelta": [50, 40]}, {"name": "C1", "sizeDelta": [50, 70]},
                   {"name": "Off", "active": false}, {"name": "C2", "sizeDelta": [50, 40]}]}]})");
    device.Step();
    engine::Node& grid = *scene.Find("Grid");
    auto* table = grid.GetComponent<TableLayoutGroupDuelLayout>();
    EXPECT_EQ(table->columnWidths(), (std::vector<float>{200, 300}));
    // The first column is 200 wide with a gap of 10, so C1 starts at x = 210. C1 is 70 tall, more
    // than the rowHeight of 50, so the first row is 70 high; with the rowSpace of 20, C2 lands at
    // y = -90. The inactive node "Off" takes no cell, or C2 would stand in the second column.
    EXPECT_EQ(scene.Find("Grid/C0")->rect().anchoredPosition, (engine::Vector2{0, 0}));
    EXPECT_EQ(scene.Find("Grid/C1")->rect().anchoredPosition, (engine::Vector2{210, 0}));
    EXPECT_EQ(scene.Find("Grid/C2")->rect().anchoredPosition, (engine::Vector2{0, -90}))
        << "row as tall as C1";

    // A 960 x 540 screen is landscape. The grid is switched off and on because the column set is
    // taken at that moment, and the Step after it lays out the children.
    device.app.SetScreenSize({960, 540});
    grid.SetActive(false);
    grid.SetActive(true);
    device.Step();
    EXPECT_EQ(table->columnWidths(), (std::vector<float>{100, 100, 100}));
    EXPECT_FLOAT_EQ(table->minimumRowHeight(), 80);
    // Three columns of 100 with gaps of 5 put the third cell at 100 + 5 + 100 + 5 = 210, in the
    // first row. This again depends on "Off" being skipped; otherwise C2 would wrap to the second
    // row.
    EXPECT_EQ(scene.Find("Grid/C2")->rect().anchoredPosition, (engine::Vector2{210, 0}));
}

TEST(Visibility, BySkinAndPlatformAtCreation) {
    struct Case {
        const char* what;
        const char* data;
        bool expected;
    };
    // The skin's entry decides first, then a platform entry that matches the device can overrule
    // it. On the test device an IOS entry has no effect and an ANDROID one does. Of two ANDROID
    // entries the first wins, so the last case is hidden although the second says visible.
    const Case cases[] = {
        {"no skin data", R"([])", true},
        {"skin hidden", R"([{"isVisible": false}])", false},
        {"skin visible, no platforms", R"([{"isVisible": true}])", true},
        {"entries for IOS only",
         R"([{"isVisible": true, "platformData": [{"platform": "IOS", "isVisible": false}]}])", true},
        {"first phone entry decides",
         R"([{"isVisible": true, "platformData": [{"platform": "ANDROID", "isVisible": false},
                                                  {"platform": "ANDROID", "isVisible": true}]}])",
         false},
    };
    for (const Case& c : cases) {
        testing::UITestDevice device;
        const std::string layout =
            std::string(
                R"({"nodes": [{"name": "Store", "components": [{"type": "PlatformSpecificVisibility", )") +
            R"("skinVisibilityData": )" + c.data + "}]}]}";
        // No frame is run before the check, so the visibility must be settled while the scene is
        // being created.
        engine::Scene& scene = device.LoadInline("Vis", layout);
        EXPECT_EQ(scene.Find("Store")->activeSelf(), c.expected) << c.what;
    }
}

TEST(Visibility, ASkinBeyondTheDataLeavesTheNodeAsLaidOut) {
    // Skin 1 looks past a list of one entry. That entry hides the node, so falling back to it, or
    // to skin 0, would fail the check.
    testing::UITestDevice device(1);
    engine::Scene& scene = device.LoadInline("Vis", R"({"nodes": [{"name": "Store",
      "components": [{"type": "PlatformSpecificVisibility", "skinVisibilityData": [{"isVisible": false}]}]}]})");
    EXPECT_TRUE(scene.Find("Store")->activeSelf());
}

// Both nodes start active, so only "Hidden" has to change; "Shown" checks that a visible entry
// leaves its node on.
TEST(Visibility, ByService) {
    testing::UITestDevice device;
    engine::Scene& scene = device.LoadInline("Vis", R"({"nodes": [
      {"name": "Hidden", "components": [{"type": "ServiceSpecificVisibility", "service": {"service": "FACEBOOK", "visible": false}}]},
      {"name": "Shown", "active": true, "components": [{"type": "ServiceSpecificVisibility", "service": {"service": "BACKEND", "visible": true}}]}
    ]})");
    EXPECT_FALSE(scene.Find("Hidden")->activeSelf());
    EXPECT_TRUE(scene.Find("Shown")->activeSelf());
}

TEST(ResetScrollView, ReturnsToTheStartEachTimeItIsShown) {
    testing::UITestDevice device;
    // The content is larger than the 400 x 400 view on both axes, leaving 800 units to scroll
    // across and 1200 down. Without that room a normalized position would have nothing to move.
    engine::Scene& scene = device.LoadInline("Scroll", R"({"nodes": [{"name": "List", "sizeDelta": [400, 400],
      "components": [{"type": "ScrollView", "content": "Content", "horizontal": true}, {"type": "ResetScrollView"}],
      "children": [{"name": "Content", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [1200, 1600]}]}]})");
    engine::Node& list = *scene.Find("List");
    auto* view = list.GetComponent<engine::ScrollView>();
    EXPECT_EQ(view->normalizedPosition(), (engine::Vector2{0, 0}));
    view->SetNormalizedPosition({0.7f, 0.4f});
    // The position is read straight after the switch, with no frame between, so the reset must
    // happen as the list is shown. Both axes were moved off zero to check that both return.
    list.SetActive(false);
    list.SetActive(true);
    EXPECT_EQ(view->normalizedPosition(), (engine::Vector2{0, 0}));
}

TEST(UIAnimator, ChannelsRunFromStartToEndAndResetWhenSwitchedOff) {
    testing::UITestDevice device;
    // The translation has no explicit end: it runs to the laid-out (40, 50). That position has to
    // be read before the channel moves the node to its start at (0, -200).
    engine::Scene& scene =
        device.LoadInline("Anim", R"({"nodes": [{"name": "Badge", "anchoredPosition": [40, 50],
      "components": [{"type": "Image", "color": "#FFFFFF"}, {"type": "UIAnimator",
        "translate": true, "translateFrom": [0, -200], "translateToCurrentPostion": true, "translateTime": 0.5,
        "translateEase": "easeOutCirc",
        "rotate": true, "rotateZFrom": 0, "rotateZTo": 90, "rotateTime": 0.5, "rotateDelay": 0.25,
        "color": true, "componentType": "Image", "colorFrom": "#FFFFFF00", "colorTo": "#FFFFFFFF",
        "colorRandomTime": true, "colorRandomRange": [0.2, 0.4]}]}]})");
    engine::Node& badge = *scene.Find("Badge");
    device.Run(0.2);
    EXPECT_FLOAT_EQ(badge.rect().rotation.z, 0) << "the rotation waits for its delay";
    // This brings the total to 0.9 seconds. The slowest channel is the rotation, with 0.25 of
    // delay and 0.5 of running; the random colour time is at most 0.4. All channels have ended
    // whatever time was drawn.
    device.Run(0.7);
    EXPECT_EQ(badge.rect().anchoredPosition, (engine::Vector2{40, 50})) << "ends where it was laid out";
    EXPECT_FLOAT_EQ(badge.rect().rotation.z, 90);
    EXPECT_FLOAT_EQ(testing::Component<engine::Image>(&badge).color().a, 1);
    // Switching off returns each channel to its start value, not to the layout. The alpha of 0
    // shows that the colour channel drives the image, since the layout's own colour is already
    // opaque.
    badge.SetActive(false);
    EXPECT_EQ(badge.rect().anchoredPosition, (engine::Vector2{0, -200}));
    EXPECT_FLOAT_EQ(badge.rect().rotation.z, 0);
    EXPECT_FLOAT_EQ(testing::Component<engine::Image>(&badge).color().a, 0);
}

// The name is refused both when the node has no animations at all and when it misses the one
// present, "Spn" against "Spin".
TEST(UIPanelAnimator, PlayOnEnableMustNameOneOfTheNodesAnimations) {
    const char* cases[] = {R"({"type": "UIPanelAnimator", "playOnEnable": "Spin"})",
                           R"({"type": "UIPanelAnimator", "playOnEnable": "Spn", "animations": {"Spin":
            {"property": "rotation", "from": 0, "to": -360, "duration": 1, "loop": "Restart"}}})"};
    for (const char* component : cases) {
        SCOPED_TRACE(component);
        testing::UITestDevice device;
        try {
            // The error must come out of LoadInline itself, as the test runs no frame. It has to
            // name the playOnEnable key so that a layout's author can find the mistake.
            device.LoadInline(
                "Bad", std::string(R"({"nodes": [{"name": "Wheel", "components": [)") + component + "]}]}");
            ADD_FAILURE() << "loaded";
        } catch (const engine::LayoutError& error) {
            EXPECT_NE(std::string(error.what()).find("playOnEnable"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace varn
