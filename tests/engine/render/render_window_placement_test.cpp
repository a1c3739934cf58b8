// Where the game's window opens: it fits a small laptop display keeping the screen's aspect,
// reopens where the player left it while that place is still on a display, and is kept in the
// settings store across runs.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/platform/SettingsStore.h"
#include "engine/render/WindowPlacement.h"
#include "tests/engine/platform_test_dir.h"

namespace engine::render {
namespace {

const Vector2 kScreen{540, 960};

bool Inside(const WindowBox& box, const WindowBox& area) {
    return box.x >= area.x && box.y >= area.y && box.x + box.width <= area.x + area.width &&
           box.y + box.height <= area.y + area.height;
}

TEST(WindowPlacement, FirstWindowFitsTheUsableAreaKeepingTheAspect) {
    struct Case {
        const char* name;
        WindowBox area;
    };
    const Case cases[] = {
        {"laptop 1366x768 under a 28 px panel", {0, 28, 1366, 740}},
        {"full HD", {0, 0, 1920, 1050}},
        {"portrait 800x1280", {0, 0, 800, 1280}},
        {"narrow 400x900", {0, 0, 400, 900}},
        {"second display to the right", {1920, 0, 1280, 1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowBox box = OpeningBox({c.area}, kScreen, std::nullopt);
        EXPECT_TRUE(Inside(box, c.area)) << box.x << "," << box.y << " " << box.width << "x" << box.height;
        // Room is left for the title bar and the borders.
        EXPECT_LE(box.height, c.area.height * 0.9 + 1);
        EXPECT_NEAR(static_cast<double>(box.width) / box.height, 540.0 / 960.0, 0.01);
        // Centred, and as large as fits: one side takes 90 % of the area.
        EXPECT_NEAR(box.x + box.width / 2.0, c.area.x + c.area.width / 2.0, 1);
        EXPECT_TRUE(box.height >= static_cast<int>(c.area.height * 0.9) - 1 ||
                    box.width >= static_cast<int>(c.area.width * 0.9) - 1);
    }
    // The 1366 x 768 laptop: the whole 9:16 screen in 666 px of height.
    EXPECT_EQ(OpeningBox({{0, 28, 1366, 740}}, kScreen, std::nullopt), (WindowBox{496, 65, 374, 666}));
}

TEST(WindowPlacement, AStoredBoxReopensWhereItWasWhileItsDisplayIsThere) {
    const std::vector<WindowBox> two = {{0, 0, 1366, 740}, {1366, 0, 1920, 1080}};
    struct Case {
        const char* name;
        std::vector<WindowBox> areas;
        WindowBox stored;
        WindowBox expected;
    };
    const Case cases[] = {
        {"kept as it was", two, {100, 50, 360, 640}, {100, 50, 360, 640}},
        {"on the second display", two, {2000, 100, 540, 960}, {2000, 100, 540, 960}},
        {"hanging off the bottom: moved up", two, {100, 300, 400, 700}, {100, 40, 400, 700}},
        {"taller than the display: shrunk", two, {10, 0, 540, 960}, {10, 0, 540, 740}},
        {"its display was unplugged: a first window",
         {{0, 0, 1366, 740}},
         {2000, 100, 540, 960},
         OpeningBox({{0, 0, 1366, 740}}, kScreen, std::nullopt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpeningBox(c.areas, kScreen, c.stored), c.expected);
    }
}

TEST(WindowPlacement, MinimumSizeIsHalfTheScreenUnlessTheDisplayIsSmaller) {
    EXPECT_EQ(MinimumWindowSize({{0, 0, 1366, 740}}, kScreen), (WindowSize{270, 480}));
    const WindowSize tiny = MinimumWindowSize({{0, 0, 640, 480}}, kScreen);
    EXPECT_LE(tiny.height, 480 * 0.9 + 1);
    EXPECT_EQ(tiny, (WindowSize{OpeningBox({{0, 0, 640, 480}}, kScreen, std::nullopt).width,
                                OpeningBox({{0, 0, 640, 480}}, kScreen, std::nullopt).height}));
}

TEST(WindowPlacement, TheBoxAndFullScreenSurviveARestartOfTheStore) {
    testing::TestDir dir;
    {
        SettingsStore store(dir / "preferences.json");
        EXPECT_FALSE(StoredWindowBox(store));
        EXPECT_FALSE(StoredFullScreen(store));
        StoreWindowBox(store, {-20, 35, 400, 711});
        StoreFullScreen(store, true);
        ASSERT_TRUE(store.Save());
    }
    SettingsStore store(dir / "preferences.json");
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(StoredWindowBox(store), (WindowBox{-20, 35, 400, 711}));
    EXPECT_TRUE(StoredFullScreen(store));
    // A box with a missing or empty size is no box.
    store.DeleteKey("windowY");
    EXPECT_FALSE(StoredWindowBox(store));
    StoreWindowBox(store, {0, 0, 0, 500});
    EXPECT_FALSE(StoredWindowBox(store));
}

}  // namespace
}  // namespace engine::render
