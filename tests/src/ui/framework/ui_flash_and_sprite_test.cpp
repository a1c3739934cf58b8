// UIFlashAnimation and UISpriteRenderer: the style of the current skin gives the vector animation
// player its clip and sequence, and the sprite renderer its sprite and colour.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/LayoutError.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/VectorAnimationPlayer.h"
#include "src/ui/framework/UIFlashAnimation.h"
#include "tests/src/ui/framework/UITestDevice.h"

namespace varn {
namespace {

// Two clips of four frames: "Burst" plays 1..3; the second skin's clip has two shapes a frame.
constexpr const char* kOne = R"({"frameRate": 10, "sequences": {"Burst": [1, 3]}, "frames": [
  {"shapes": []},
  {"shapes": [{"points": [[0, 0], [1, 0], [0, 1]]}]},
  {"shapes": [{"points": [[0, 0], [1, 0], [0, 1]]}]},
  {"shapes": [{"points": [[0, 0], [1, 0], [0, 1]]}]}]})";
// Burst starts at frame 0 here, and that is the one frame with shapes. A rewind therefore shows
// two shapes at frame 0, where kOne shows one shape at frame 1, so the two clips can't be
// confused.
constexpr const char* kTwo = R"({"frameRate": 10, "sequences": {"Burst": [0, 3]}, "frames": [
  {"shapes": [{"points": [[0, 0], [1, 0], [0, 1]]}, {"points": [[1, 1], [0, 1], [1, 0]]}]},
  {"shapes": []}, {"shapes": []}, {"shapes": []}]})";

// The layout's player names no clip, so a clip found later can only come from the style. Star and
// KeepStar share one style and differ in overrideSprite.
constexpr const char* kScene = R"({"nodes": [{"name": "Root", "children": [
  {"name": "Flash", "components": [{"type": "VectorAnimationPlayer", "loop": false},
    {"type": "UIFlashAnimation", "style": "test/Flash", "animationKey": "Burst",
     "resetToStartOnEnable": true, "jumpToEndFrameOnDisable": true}]},
  {"name": "Star", "components": [{"type": "SpriteRenderer", "sprite": "layout", "color": "#FFFFFF"},
    {"type": "UISpriteRenderer", "style": "test/Star"}]},
  {"name": "KeepStar", "components": [{"type": "SpriteRenderer", "sprite": "layout"},
    {"type": "UISpriteRenderer", "style": "test/Star", "overrideSprite": true}]}
]}]})";

struct FlashScene {
    // The device is built first because the body writes below its assets folder. Each style has
    // two entries, so skins 0 and 1 find one and skin 2 finds none. A test can pass its own
    // secondClip to break test/two while the style still refers to it.
    explicit FlashScene(int skin, const std::string& secondClip = kTwo) : device(skin) {
        WriteClip("test/one", kOne);
        WriteClip("test/two", secondClip);
        device.WriteStyle(
            "test/Flash",
            R"({"type": "UIFlashStyle", "styles": [{"clip": "test/one"}, {"clip": "test/two"}]})");
        device.WriteStyle("test/Star", R"({"type": "UISpriteRendererStyle", "styles": [
            {"sprite": "star", "normalColor": "#FFCC00"}, {"sprite": "moon", "normalColor": "#3366FF"}]})");
    }
    // The name may hold a slash: "test/one" goes to animations/test/one.json. An ofstream doesn't
    // create folders, so they are made first. The stream is a temporary, closed at the end of its
    // statement, so the file is complete before a scene loads.
    void WriteClip(const std::string& name, const std::string& json) {
        const auto file = device.files.assets / "animations" / (name + ".json");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << json;
    }
    engine::Scene& Load() {
        engine::Scene& scene = device.LoadInline("Flash", kScene);
        device.Step();  // the first frame applies the styles
        return scene;
    }
    testing::UITestDevice device;
};

TEST(UIFlashAnimation, TheSkinsClipPlaysItsSequenceRewoundWhenShownAndEndedWhenHidden) {
    struct Case {
        int skin;
        std::size_t shapesAtStart;  // on the sequence's first frame
        int firstFrame;             // -1: the skin has no entry, so no clip
    };
    for (const Case& c : {Case{0, 1, 1}, Case{1, 2, 0}, Case{2, 0, -1}}) {
        SCOPED_TRACE("skin " + std::to_string(c.skin));
        FlashScene s(c.skin);
        engine::Scene& scene = s.Load();
        engine::Node& flash = *scene.Find("Root/Flash");
        auto& player = testing::Component<engine::VectorAnimationPlayer>(&flash);
        if (c.firstFrame < 0) {
            EXPECT_EQ(player.clip(), nullptr) << "no entry: the player keeps what it had";
            continue;
        }
        ASSERT_NE(player.clip(), nullptr);
        EXPECT_EQ(player.sequence(), "Burst");
        // One second at 10 frames a second is ten frame times, more than the three or four frames
        // of Burst. With loop off, the player must then be resting on frame 3.
        s.device.Run(1.0);
        EXPECT_EQ(player.frame(), 3) << "a single run holds the sequence's last frame";
        // No frame runs between the switches and the checks, so the rewind has to happen inside
        // SetActive. For skin 0 the frame goes from 3 back to 1.
        flash.SetActive(false);
        flash.SetActive(true);
        EXPECT_EQ(player.frame(), c.firstFrame) << "rewound when switched on";
        ASSERT_NE(player.currentShapes(), nullptr);
        EXPECT_EQ(player.currentShapes()->size(), c.shapesAtStart);
        // The player was just rewound to frame 1 or 0 and has not advanced since, so frame 3 can
        // only come from jumpToEndFrameOnDisable.
        flash.SetActive(false);
        EXPECT_EQ(player.frame(), 3) << "at the last frame when switched off";
    }
}

// Skin 0 plays test/one, yet the broken clip is test/two. The load must fail all the same, so a
// bad clip of another skin is noticed whichever skin is current.
TEST(UIFlashAnimation, ABrokenClipFailsTheLayoutNamingTheFile) {
    FlashScene s(0, R"({"frameRate": 10, "frames": [{"shapes": [{"points": [[0, 0]]}]}]})");
    // Load() is not used here because the error is expected from the Step inside the try block.
    // LoadScene stands outside it, so an exception thrown there would not be caught.
    s.device.WriteLayout("Flash", kScene);
    s.device.app.scenes().LoadScene("Flash");
    try {
        s.device.Step();
        ADD_FAILURE() << "loaded with a broken clip";
    } catch (const engine::LayoutError& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("animations/test/two.json"), std::string::npos) << what;
        EXPECT_NE(what.find("points"), std::string::npos) << what;
    }
}

TEST(UISpriteRenderer, TheSkinsSpriteAndColourUnlessTheLayoutKeepsItsSprite) {
    struct Case {
        int skin;
        const char* sprite;  // of "Star"; "KeepStar" always keeps "layout"
        const char* color;   // nullptr: the layout's colour stays
    };
    for (const Case& c :
         {Case{0, "star", "#FFCC00"}, Case{1, "moon", "#3366FF"}, Case{2, "layout", nullptr}}) {
        SCOPED_TRACE("skin " + std::to_string(c.skin));
        FlashScene s(c.skin);
        engine::Scene& scene = s.Load();
        const auto& star = testing::Component<engine::SpriteRenderer>(scene.Find("Root/Star"));
        const auto& keep = testing::Component<engine::SpriteRenderer>(scene.Find("Root/KeepStar"));
        // With no style entry both nodes must be white: Star's layout says so, and KeepStar's
        // layout gives no colour.
        const engine::Color color = c.color ? *engine::Color::FromHex(c.color) : engine::Color::White();
        EXPECT_EQ(star.sprite(), c.sprite);
        EXPECT_EQ(star.color(), color);
        // overrideSprite protects the sprite alone; the next check expects the style's colour on
        // KeepStar too.
        EXPECT_EQ(keep.sprite(), "layout");
        EXPECT_EQ(keep.color(), color);
    }
}

}  // namespace
}  // namespace varn
