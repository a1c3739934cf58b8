// What the software renderer keeps between frames (copies at the size on screen, tints
// multiplied in, the background held as a snapshot) must never change the picture: a frame
// drawn from them matches the first frame of a fresh renderer, and follows every change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/ui/Image.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace engine::testing {
namespace {

// An opaque pattern and a black overlay that grows darker to the right.
void WriteSprites(const std::filesystem::path& ui) {
    std::filesystem::create_directories(ui);
    for (const bool overlay : {false, true}) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 27, 48, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(s, nullptr);
        auto* px = static_cast<std::uint32_t*>(s->pixels);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 27; ++x)
                px[y * (s->pitch / 4) + x] = overlay
                                                 ? SDL_MapRGBA(s->format, 0, 0, 0, static_cast<Uint8>(x * 9))
                                                 : SDL_MapRGBA(s->format, static_cast<Uint8>(120 + x * 5),
                                                               static_cast<Uint8>(200 - y * 2),
                                                               static_cast<Uint8>((x * y) % 200), 255);
        const auto file = ui / (overlay ? "overlay.png" : "pattern.png");
        ASSERT_EQ(IMG_SavePNG(s, file.c_str()), 0) << IMG_GetError();
        SDL_FreeSurface(s);
    }
}

std::string Scene(const std::string& tint, int boxX) {
    auto full = [](const std::string& name, const std::string& components) {
        return R"({"name": ")" + name + R"(", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
          "components": [)" +
               components + "]}";
    };
    return R"({"nodes": [{"name": "Screen", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
      "children": [)" +
           full("Table", R"({"type": "Image", "sprite": "ui/pattern.png", "color": ")" + tint + R"("})") +
           "," + full("Shade", R"({"type": "Image", "sprite": "ui/overlay.png"})") + "," +
           R"({"name": "Box", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [100, 100],
               "anchoredPosition": [)" +
           std::to_string(boxX) + R"(, -200], "components": [{"type": "Image", "color": "#FF0000"}]},)" +
           full("Dim", R"({"type": "Image", "color": "#00000080"})") + "]}]}";
}

// The first frame of a fresh renderer: nothing kept from earlier frames.
Picture FirstFrame(const std::string& tint, int boxX) {
    RenderDevice device;
    WriteSprites(device.dir / "assets" / "ui");
    device.WriteLayout("Fixture", Scene(tint, boxX));
    device.Load("Fixture");
    return device.Snapshot("first.png");
}

int Differences(const Picture& a, const Picture& b) {
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const Rgba p = a.At(x, y), q = b.At(x, y);
            n += std::abs(p.r - q.r) > 2 || std::abs(p.g - q.g) > 2 || std::abs(p.b - q.b) > 2 ? 1 : 0;
        }
    return n;
}

TEST(RenderCaches, LaterFramesMatchAFreshRendererAndFollowChanges) {
    RenderDevice device;
    WriteSprites(device.dir / "assets" / "ui");
    device.WriteLayout("Fixture", Scene("#80FF80", 200));
    device.Load("Fixture");
    for (int frame = 0; frame < 4; ++frame) device.Snapshot();
    const Picture steady = device.Snapshot("steady.png");
    const Picture fresh = FirstFrame("#80FF80", 200);
    ASSERT_EQ(steady.width, fresh.width);
    EXPECT_EQ(Differences(steady, fresh), 0);
    // The translucent fill halves the red box.
    EXPECT_NEAR(steady.At(250, 250).r, 127, 3);

    // A new tint on the background and a moved box show at once and stay right.
    Node* table = device.app.scenes().FindInScenes("Screen/Table");
    Node* box = device.app.scenes().FindInScenes("Screen/Box");
    ASSERT_NE(table, nullptr);
    ASSERT_NE(box, nullptr);
    table->GetComponent<Image>()->SetColor(*Color::FromHex("#8080FF"));
    box->rect().anchoredPosition = {300, -200};
    const Picture changed = FirstFrame("#8080FF", 300);
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(Differences(device.Snapshot(), changed), 0);
    }
}

}  // namespace
}  // namespace engine::testing
