// The renderer draws the engine's tree: what is placed where, in which order, with which
// opacity, fill and rotation, read back from the PNG it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/Log.h"
#include "engine/render/FillShape.h"
#include "engine/render/TextRenderer.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/VectorAnimationPlayer.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace engine::testing {
namespace {

// A node whose screen rectangle (y down) is x, y, w, h in a full-screen parent.
std::string Box(const std::string& name, int x, int y, int w, int h, const std::string& components,
                const std::string& extra = "") {
    // Layout coordinates grow upwards, so y is negated: a box at 40, 40 gets the anchoredPosition
    // [40, -40] from the top left corner of its parent. The text in extra is pasted in behind the
    // components array, so it must start with a comma and hold whole JSON members, such as
    // "active" or "children".
    return R"({"name": ")" + name + R"(", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
      "anchoredPosition": [)" +
           std::to_string(x) + ", " + std::to_string(-y) + R"(],
      "sizeDelta": [)" +
           std::to_string(w) + ", " + std::to_string(h) + R"(], "components": [)" + components + "]" + extra +
           "}";
}

// The single root called Screen is stretched over the whole display, so boxes placed in it have
// pixel coordinates. Tests find their nodes by paths that begin with that name.
std::string Layout(const std::string& nodes) {
    return R"({"nodes": [{"name": "Screen", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
      "children": [)" +
           nodes + "]}]}";
}

TEST(RenderDraw, ImagesInPlaceInSiblingOrderAndOnlyWhenActive) {
    RenderDevice device;
    device.WriteLayout(
        "Fixture",
        Layout(Box("Red", 40, 40, 100, 100, R"({"type": "Image", "color": "#FF0000"})") + "," +
               Box("GreenOverRed", 100, 100, 100, 100, R"({"type": "Image", "color": "#00FF00"})") + "," +
               Box("Hidden", 300, 40, 100, 100, R"({"type": "Image", "color": "#0000FF"})",
                   R"(, "active": false)") +
               "," +
               Box("HiddenParent", 300, 300, 100, 100, "",
                   R"(, "active": false, "children": [)" +
                       Box("Child", 0, 0, 100, 100, R"({"type": "Image", "color": "#0000FF"})") + "]") +
               "," +
               Box("Disabled", 40, 300, 100, 100,
                   R"({"type": "Image", "color": "#0000FF", "enabled": false})")));
    device.Load("Fixture");
    const Picture shot = device.Snapshot();
    ASSERT_EQ(shot.width, 540);
    ASSERT_EQ(shot.height, 960);

    EXPECT_TRUE(IsRed(shot.At(60, 60)));
    EXPECT_TRUE(IsRed(shot.At(139, 99)));    // last row and column of the red square
    EXPECT_TRUE(IsBlack(shot.At(141, 60)));  // just outside it
    const Rgba overlap = shot.At(120, 120);  // the later sibling is on top
    EXPECT_TRUE(overlap.g > 200 && overlap.r < 60) << overlap.r << "," << overlap.g;
    // One point each inside Hidden, inside the child of HiddenParent, and inside Disabled. The
    // child is active itself and must vanish only because its parent is not.
    for (auto [x, y] : {std::pair{350, 90}, std::pair{350, 350}, std::pair{90, 350}})
        EXPECT_TRUE(IsBlack(shot.At(x, y))) << x << "," << y;
}

TEST(RenderDraw, LaterScenesAndThePersistentSceneAreOnTop) {
    RenderDevice device;
    device.WriteLayout("Below",
                       Layout(Box("Keep", 0, 0, 200, 200, R"({"type": "Image", "color": "#0000FF"})") + "," +
                              Box("Plain", 0, 300, 200, 200, R"({"type": "Image", "color": "#0000FF"})")));
    device.WriteLayout("Above",
                       Layout(Box("Top", 100, 100, 200, 500, R"({"type": "Image", "color": "#FF0000"})")));
    device.Load("Below");
    // This has to come before the second load, because both layouts have a root called Screen and
    // the lookup goes by name. The whole tree moves to the persistent scene.
    device.app.scenes().DontDestroyOnLoad(*device.app.scenes().FindInScenes("Screen"));
    device.Load("Above", LoadMode::Additive);
    const Picture shot = device.Snapshot();
    // This point lies in both Keep (0 to 200) and Top (100 to 300). The point 250, 250 below lies
    // in Top only and shows that the later scene is drawn at all.
    const Rgba kept = shot.At(150, 150);  // the persistent scene covers the later one
    EXPECT_TRUE(kept.b > 200 && kept.r < 60);
    EXPECT_TRUE(IsRed(shot.At(250, 250)));
}

TEST(RenderDraw, GroupOpacityMultipliesDownTheTree) {
    struct Case {
        const char* name;
        const char* outer;
        const char* inner;
        // The red channel of a white box over a black background, so it is 255 times the combined
        // opacity: 0.5 gives 128 and 0.5 times 0.5 gives 64. Where the inner group ignores its
        // parents the outer 0.25 drops out and 128 remains, not 32.
        int expected;
    };
    const Case cases[] = {
        {"one group at half", R"({"type": "GroupOpacity", "alpha": 0.5})", "", 128},
        {"two groups at half", R"({"type": "GroupOpacity", "alpha": 0.5})",
         R"({"type": "GroupOpacity", "alpha": 0.5})", 64},
        {"inner ignores outer", R"({"type": "GroupOpacity", "alpha": 0.25})",
         R"({"type": "GroupOpacity", "alpha": 0.5, "ignoreParentGroups": true})", 128},
        {"disabled group", R"({"type": "GroupOpacity", "alpha": 0.5, "enabled": false})", "", 255},
        {"hidden group", R"({"type": "GroupOpacity", "alpha": 0})", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderDevice device;
        device.WriteLayout(
            "Fixture",
            Layout(Box(
                "Outer", 0, 0, 200, 200, c.outer,
                R"(, "children": [)" +
                    Box("Inner", 0, 0, 200, 200, c.inner,
                        R"(, "children": [)" +
                            Box("White", 0, 0, 200, 200, R"({"type": "Image", "color": "#FFFFFF"})") + "]") +
                    "]")));
        device.Load("Fixture");
        const Picture shot = device.Snapshot();
        // A few steps of tolerance, because blending in 8 bits rounds at each stage.
        EXPECT_NEAR(shot.At(100, 100).r, c.expected, 3);
    }
}

TEST(RenderDraw, FillShapesCoverTheirAmount) {
    // The shape is measured in a unit square with y growing upwards. The field area is the covered
    // share of that square, and inside and outside are sample points which must and must not be
    // covered. A point at 2, 2 means that there is nothing to sample.
    struct Case {
        FillMethod method;
        float amount;
        bool clockwise;
        int origin;
        float area;
        Vector2 inside;
        Vector2 outside;
    };
    // The area alone cannot tell a left half from a right half, so the sample points pin down
    // origin and direction. For example, 0.75 clockwise from the bottom passes left, top and right
    // and leaves out the lower right, where 0.9, 0.1 lies.
    const Case cases[] = {
        {FillMethod::Horizontal, 0.3f, true, 0, 0.3f, {0.1f, 0.5f}, {0.5f, 0.5f}},
        {FillMethod::Horizontal, 0.3f, true, 1, 0.3f, {0.9f, 0.5f}, {0.5f, 0.5f}},
        {FillMethod::Vertical, 0.6f, true, 1, 0.6f, {0.5f, 0.9f}, {0.5f, 0.1f}},
        // From the bottom, clockwise: through the left side first.
        {FillMethod::Radial360, 0.5f, true, 0, 0.5f, {0.2f, 0.5f}, {0.8f, 0.5f}},
        {FillMethod::Radial360, 0.5f, false, 0, 0.5f, {0.8f, 0.5f}, {0.2f, 0.5f}},
        {FillMethod::Radial360, 0.25f, true, 2, 0.25f, {0.7f, 0.9f}, {0.3f, 0.9f}},
        {FillMethod::Radial360, 0.75f, true, 0, 0.75f, {0.9f, 0.9f}, {0.9f, 0.1f}},
        {FillMethod::Radial360, 1.0f, true, 3, 1.0f, {0.9f, 0.1f}, {2, 2}},
        {FillMethod::Radial180, 0.5f, true, 0, 0.5f, {0.2f, 0.5f}, {0.8f, 0.5f}},
        {FillMethod::Radial90, 0.5f, true, 0, 0.5f, {0.2f, 0.8f}, {0.8f, 0.2f}},
        {FillMethod::Radial360, 0.0f, true, 0, 0.0f, {2, 2}, {0.5f, 0.2f}},
        {FillMethod::Radial360, 0.5f, true, 9, 0.5f, {0.2f, 0.5f}, {0.8f, 0.5f}},  // bad origin: bottom
    };
    // A point is in a triangle when it is on the same side of all three edges; mixed signs put it
    // outside. This works for either winding, and points on an edge count as inside. For the
    // triangle 0,0 1,0 0,1 the point 0.2, 0.2 gives 0.2, 0.6 and 0.2, so it is inside, while 0.9,
    // 0.9 gives -0.8 for the slanted edge and is outside.
    auto contains = [](const std::vector<render::FillTriangle>& tris, Vector2 p) {
        for (const auto& t : tris) {
            auto side = [&](Vector2 a, Vector2 b) {
                return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
            };
            const float d1 = side(t.a, t.b), d2 = side(t.b, t.c), d3 = side(t.c, t.a);
            if (!((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0))) return true;
        }
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.method)) + " amount " + std::to_string(c.amount) +
                     " origin " + std::to_string(c.origin) + (c.clockwise ? " cw" : " ccw"));
        const auto tris = render::FillShape(c.method, c.amount, c.clockwise, c.origin);
        EXPECT_NEAR(render::FillArea(tris), c.area, 1e-4);
        // Skips the marker 2, 2, used where an empty shape has no inside or a full one has no
        // outside.
        if (c.inside.x <= 1) {
            EXPECT_TRUE(contains(tris, c.inside));
        }
        if (c.outside.x <= 1) {
            EXPECT_FALSE(contains(tris, c.outside));
        }
    }
}

// A ring sprite drawn by the test: white ring, transparent elsewhere.
void WriteRing(const std::filesystem::path& file, int size) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr);
    auto* px = static_cast<std::uint32_t*>(s->pixels);
    // Both the centre coordinate and the outer radius, since the picture is square.
    const float c = size / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The half moves the measurement to the middle of the pixel, which keeps the ring
            // symmetric about the centre.
            const float r = std::hypot(x + 0.5f - c, y + 0.5f - c);
            // For a size of 128 the ring runs from radius 38.4 to 63, which leaves a transparent
            // margin of one pixel at the border.
            const bool on = r < c - 1 && r > c * 0.6f;
            // The pitch is in bytes and may include padding at the end of a row, so rows are
            // stepped by pitch / 4 pixels and not by the width.
            px[y * (s->pitch / 4) + x] = on ? SDL_MapRGBA(s->format, 255, 255, 255, 255) : 0;
        }
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(IMG_SavePNG(s, file.c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(s);
}

TEST(RenderDraw, RingAtHalfFillCoversHalfItsPixels) {
    RenderDevice device;
    WriteRing(device.dir / "assets" / "ui" / "ring.png", 128);
    auto ring = [](const std::string& name, int x, float fill) {
        return Box(name, x, 100, 200, 200,
                   R"({"type": "Image", "sprite": "ui/ring.png", "color": "#FFD000", "imageType": "Filled",
                       "fillMethod": "Radial360", "fillAmount": )" +
                       std::to_string(fill) + "}");
    };
    device.WriteLayout("Fixture",
                       Layout(ring("Full", 0, 1) + "," + ring("Half", 250, 0.5f) + "," + ring("None", 0, 0)));
    device.Load("Fixture");
    const Picture shot = device.Snapshot();
    // The red limit of 128 keeps a blended edge pixel only when it is more than about half
    // covered, so the soft edges do not inflate the counts.
    auto yellow = [](Rgba p) { return p.r > 128 && p.g > 100 && p.b < 60; };
    const int full = shot.Count(0, 100, 200, 300, yellow);
    const int half = shot.Count(250, 100, 450, 300, yellow);
    // Scaled from 128 to 200 pixels the ring spans radius 60 to about 98, roughly 19000 pixels.
    // The lower bound makes sure that the ratio below compares real areas.
    ASSERT_GT(full, 10000);
    EXPECT_NEAR(static_cast<double>(half) / full, 0.5, 0.03);
    // The ring's centre is at 350, 200, so both side points are 90 pixels away from it, well
    // within the band. Only the direction of the fill can make them differ.
    EXPECT_TRUE(yellow(shot.At(250 + 10, 200)));  // the left side (clockwise from the bottom)
    EXPECT_FALSE(yellow(shot.At(450 - 10, 200)));
    EXPECT_FALSE(yellow(shot.At(100, 200)));  // the ring's hole stays empty
    EXPECT_TRUE(yellow(shot.At(100, 100 + 10)));
}

TEST(RenderDraw, RotationTurnsTheNodeAndItsChildrenAboutThePivot) {
    RenderDevice device;
    // The bar is centred on the 540 by 960 screen. Unturned it would cover x 120 to 420 and y 460
    // to 500; after 90 degrees it covers x 250 to 290 and y 330 to 630. The tip is anchored to the
    // middle of the right end, so it must travel along with the bar.
    device.WriteLayout("Fixture", Layout(R"({"name": "Bar", "anchorMin": [0, 1], "anchorMax": [0, 1],
      "anchoredPosition": [270, -480], "sizeDelta": [300, 40], "rotation": [0, 0, 90],
      "components": [{"type": "Image", "color": "#FF0000"}],
      "children": [{"name": "Tip", "anchorMin": [1, 0.5], "anchorMax": [1, 0.5], "sizeDelta": [20, 20],
                    "components": [{"type": "Image", "color": "#00FF00"}]}]})"));
    device.Load("Fixture");
    const Picture shot = device.Snapshot();
    EXPECT_TRUE(IsRed(shot.At(270, 480 - 100)));
    EXPECT_TRUE(IsRed(shot.At(270, 480 + 100)));
    // This point was inside the unturned bar, so black here rules out a renderer that ignores the
    // rotation.
    EXPECT_TRUE(IsBlack(shot.At(270 + 100, 480)));
    // Turned counter-clockwise, the right end of the bar points up.
    const Rgba tip = shot.At(270, 480 - 150);
    EXPECT_TRUE(tip.g > 200 && tip.r < 60) << tip.r << "," << tip.g;
}

TEST(RenderDraw, MissingSpriteIsItsColourAndWarnsOnce) {
    RenderDevice device;
    int warnings = 0;
    // Only lines naming this sprite are counted, so other warnings cannot disturb the result. Two
    // snapshots follow, and the second must not warn again.
    Log::SetSink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::Warning && line.find("ui/missing.png") != std::string_view::npos) ++warnings;
    });
    device.WriteLayout("Fixture",
                       Layout(Box("A", 0, 0, 100, 100,
                                  R"({"type": "Image", "sprite": "ui/missing.png", "color": "#FF0000"})")));
    device.Load("Fixture");
    device.Snapshot();
    const Picture shot = device.Snapshot();
    // The sink holds a reference to the local counter, so it has to be removed before the test
    // returns.
    Log::SetSink(nullptr);
    EXPECT_TRUE(IsRed(shot.At(50, 50)));
    EXPECT_EQ(warnings, 1);
}

TEST(RenderDraw, AVectorAnimationDrawsItsCurrentFrameAndASpriteRendererItsSprite) {
    RenderDevice device;
    const auto sprite = device.dir / "assets" / "ui" / "white.png";
    std::filesystem::create_directories(sprite.parent_path());
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 255));
    ASSERT_EQ(IMG_SavePNG(s, sprite.c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(s);
    // The player is paused, so the picture depends only on the frame the test selects. The clip is
    // not part of the layout and is attached after loading.
    device.WriteLayout(
        "Fixture",
        Layout(
            Box("Flash", 40, 40, 200, 200, R"({"type": "VectorAnimationPlayer", "playing": false})") + "," +
            Box("Sprite", 300, 40, 100, 100,
                R"({"type": "SpriteRenderer", "sprite": "ui/white.png", "color": "#FF0000"})") +
            "," + Box("NoSprite", 300, 300, 100, 100, R"({"type": "SpriteRenderer", "color": "#FF0000"})")));
    device.Load("Fixture");
    // Frame 0: the lower-left half of the box red; frame 1: a white square in its upper right quarter.
    auto clip = std::make_shared<VectorClip>();
    // Points are fractions of the box with y growing upwards. The box covers 40 to 240 on the
    // screen, so the pixel 60, 220 is 0.1, 0.1 and lies in the triangle, while 220, 60 is 0.9, 0.9
    // and lies beyond its slanted edge.
    clip->frames.push_back({VectorShape{*Color::FromHex("#FF0000"), {{0, 0}, {1, 0}, {0, 1}}}});
    clip->frames.push_back({VectorShape{Color::White(), {{0.5f, 0.5f}, {1, 0.5f}, {1, 1}, {0.5f, 1}}}});
    auto& player = Comp<VectorAnimationPlayer>(*device.app.scenes().FindInScenes("Screen/Flash"));
    player.SetClip(clip);

    Picture shot = device.Snapshot("frame0.png");
    EXPECT_TRUE(IsRed(shot.At(60, 220)));    // near the bottom-left corner
    EXPECT_TRUE(IsBlack(shot.At(220, 60)));  // the top-right corner is outside the triangle
    EXPECT_TRUE(IsRed(shot.At(350, 90))) << "the sprite, tinted";
    EXPECT_TRUE(IsBlack(shot.At(350, 350))) << "a sprite renderer without a sprite draws nothing";

    // The clip has two frames, so its end is frame 1. The corner that was red must then be black:
    // a new frame replaces the old one and is not drawn over it.
    player.JumpToEnd();
    shot = device.Snapshot("frame1.png");
    EXPECT_TRUE(IsWhite(shot.At(200, 80)));
    EXPECT_TRUE(IsBlack(shot.At(60, 220)));
}

TEST(RenderDraw, ScrollViewClipsItsContent) {
    RenderDevice device;
    device.WriteLayout(
        "Fixture",
        Layout(Box("View", 100, 100, 200, 200, R"({"type": "ScrollView", "content": "Content"})",
                   R"(, "children": [)" +
                       Box("Content", 0, 0, 200, 600, R"({"type": "Image", "color": "#FF0000"})") + "]")));
    device.Load("Fixture");
    const Picture shot = device.Snapshot();
    // The view ends at y 300 while its content reaches down to 700. The two points are 10 pixels
    // either side of that edge, and both lie within the content, so only clipping can make the
    // second one black.
    EXPECT_TRUE(IsRed(shot.At(150, 290)));
    EXPECT_TRUE(IsBlack(shot.At(150, 310)));
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

TEST(RenderDraw, ExtremeLayoutValuesDrawNothingAndHarmNothing) {
    RenderDevice device;
    // A side of 100 scaled by 1e38 would be 1e40, more than a float can hold, so sizes can become
    // infinite. Flat has zero scale and Negative has sizes below zero. Text is included because it
    // has to be rendered at some size first.
    device.WriteLayout(
        "Fixture",
        Layout(Box("Huge", 0, 0, 100, 100, R"({"type": "Image", "color": "#0000FF"})",
                   R"(, "localScale": [1e38, 1e38, 1])") +
               "," +
               Box("HugeText", 0, 0, 100, 100, R"({"type": "Label", "text": "big", "fontSize": 1000})",
                   R"(, "localScale": [1e38, 1e38, 1])") +
               "," +
               Box("Flat", 0, 0, 100, 100,
                   R"({"type": "Label", "text": "flat"}, {"type": "Image", "color": "#0000FF"})",
                   R"(, "localScale": [0, 0, 1])") +
               "," + Box("Negative", 0, 0, -100, -100, R"({"type": "Image", "color": "#0000FF"})") + "," +
               Box("Red", 200, 200, 50, 50, R"({"type": "Image", "color": "#FF0000"})")));
    device.Load("Fixture");
    const Picture shot = device.Snapshot();
    // Red is the last sibling, so finding it in place shows that drawing went on past all the
    // extreme nodes before it.
    EXPECT_TRUE(IsRed(shot.At(225, 225)));
}

}  // namespace
}  // namespace engine::testing
