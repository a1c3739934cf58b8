// Window events reach the App: clicks land on the button under them whatever the window's
// size (the screen is letterboxed), keys and text reach their receivers, closing quits and
// minimising sends the App to the background; a window fitted to the display opens inside it
// and F11 turns full screen on and off; the device's clipboard is the window system's.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Node.h"
#include "engine/platform/DeviceServices.h"
#include "engine/render/SdlClipboard.h"
#include "engine/render/WindowEvents.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace engine::testing {
namespace {

// SDL_Event is a union, so only the member that belongs to the type is filled: motion for a move,
// button for a press or release.
SDL_Event Mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
    }
    return e;
}

// The key is given by its keycode. mods carries held modifiers, such as KMOD_LCTRL for a paste.
SDL_Event KeyDown(SDL_Keycode key, Uint16 mods = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mods;
    return e;
}

// SDL reports all window changes under one event type and keeps the kind in a byte of its own,
// hence the cast.
SDL_Event Window(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(id);
    return e;
}

// Two buttons side by side at the screen's middle height and a field under them.
const char* kLayout =
    R"({"nodes": [{"name": "Screen", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
  "children": [
    {"name": "Left", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "anchoredPosition": [70, -430],
     "sizeDelta": [200, 100], "components": [{"type": "Image"}, {"type": "Button"}]},
    {"name": "Right", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "anchoredPosition": [270, -430],
     "sizeDelta": [200, 100], "components": [{"type": "Image"}, {"type": "Button"}]},
    {"name": "Field", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "anchoredPosition": [70, -600],
     "sizeDelta": [400, 60], "components": [{"type": "Image"}, {"type": "InputField"}]}]}]})";

// The callbacks capture this, so the object must stay where it was built and must not be copied or
// moved. The layout has to be loaded first, since the constructor looks the two buttons up.
struct Clicks {
    int left = 0;
    int right = 0;
    Subscription a, b;
    explicit Clicks(App& app) {
        a = Comp<Button>(*app.scenes().FindInScenes("Screen/Left")).onClick.Subscribe([this] { ++left; });
        b = Comp<Button>(*app.scenes().FindInScenes("Screen/Right")).onClick.Subscribe([this] { ++right; });
    }
};

TEST(RenderWindow, ClickReachesTheButtonUnderItAfterAResize) {
    struct Case {
        int width, height;
        // The scale is the smaller of width / 540 and height / 960, and each offset is half of
        // what is left over. For 1080 x 960 that is min(2, 1) = 1 and (1080 - 540) / 2 = 270.
        float scale, offsetX, offsetY;  // the letterbox the window should show
    };
    const Case cases[] = {
        {540, 960, 1, 0, 0},    {1080, 960, 1, 270, 0},  // wide: bars left and right
        {540, 1500, 1, 0, 270},                          // tall: bars above and below
        {270, 480, 0.5f, 0, 0},                          // small
        {1080, 1920, 2, 0, 0},                           // large
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        RenderDevice device;
        device.WriteLayout("Fixture", kLayout);
        device.Load("Fixture");
        SDL_SetWindowSize(device.renderer->window(), c.width, c.height);
        render::WindowEvents events(device.app, *device.renderer);
        Clicks clicks(device.app);
        // Maps a point of the 540 x 960 screen to a window pixel. (300, 480) becomes (570, 480) in
        // the 1080 x 960 window and (150, 240) in the 270 x 480 one.
        auto at = [&](float x, float y) {
            return std::pair{static_cast<int>(c.offsetX + x * c.scale),
                             static_cast<int>(c.offsetY + y * c.scale)};
        };
        // The counters are read after the Step that follows the press and the release.
        auto click = [&](std::pair<int, int> p) {
            events.Handle(Mouse(SDL_MOUSEBUTTONDOWN, p.first, p.second));
            events.Handle(Mouse(SDL_MOUSEBUTTONUP, p.first, p.second));
            device.Step();
        };
        // The buttons meet at x = 270, so this point and the next lie 30 and 10 pixels from the
        // shared edge. A small error in scale or offset would hit the wrong button or none.
        click(at(300, 480));  // inside Right, near its left edge
        EXPECT_EQ(clicks.right, 1);
        EXPECT_EQ(clicks.left, 0);
        click(at(260, 440));  // inside Left, near its right edge
        EXPECT_EQ(clicks.left, 1);
        // A press that moves off its button and is released elsewhere clicks nothing.
        const auto from = at(100, 480);
        const auto to = at(400, 480);
        events.Handle(Mouse(SDL_MOUSEBUTTONDOWN, from.first, from.second));
        events.Handle(Mouse(SDL_MOUSEMOTION, to.first, to.second));
        events.Handle(Mouse(SDL_MOUSEBUTTONUP, to.first, to.second));
        device.Step();
        // The sum still has the two earlier clicks, so neither the button pressed nor the one
        // under the release gained one.
        EXPECT_EQ(clicks.left + clicks.right, 2);
        // In a letterbox bar there is no screen, so nothing is pressed.
        const auto bar = c.offsetX > 0 ? std::pair{10, c.height / 2} : std::pair{c.width / 2, 10};
        // Handle returns whether the press landed on the screen. In the wide window (10, 480) is
        // in the left bar, which is 270 pixels wide, so false is expected; without bars the point
        // is on the screen and the result is true.
        EXPECT_EQ(events.Handle(Mouse(SDL_MOUSEBUTTONDOWN, bar.first, bar.second)),
                  c.offsetX == 0 && c.offsetY == 0);
    }
}

TEST(RenderWindow, KeysTextAndWindowStateReachTheApp) {
    RenderDevice device;
    device.WriteLayout("Fixture", kLayout);
    device.Load("Fixture");
    render::WindowEvents events(device.app, *device.renderer);
    InputField& field = Comp<InputField>(*device.app.scenes().FindInScenes("Screen/Field"));

    // The point lies in Field, which starts at 70, 600 and is 400 x 60. The click has to come
    // before the text so that the field has the focus.
    events.Handle(Mouse(SDL_MOUSEBUTTONDOWN, 100, 620));
    events.Handle(Mouse(SDL_MOUSEBUTTONUP, 100, 620));
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // SDL's text event holds a fixed array of bytes, so the copy is bounded by its size and always
    // terminated.
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "Ça va");
    events.Handle(text);
    // Click, text and backspace all arrive before one Step, so the result also depends on their
    // order being kept: the last letter of the typed text is removed.
    events.Handle(KeyDown(SDLK_BACKSPACE));
    device.Step();
    EXPECT_TRUE(field.isFocused());
    EXPECT_EQ(field.text(), "Ça v");

    ASSERT_EQ(SDL_SetClipboardText("ümlaut"), 0) << SDL_GetError();
    // The clipboard was filled through SDL itself. The paste goes in after the text already there.
    events.Handle(KeyDown(SDLK_v, KMOD_LCTRL));
    device.Step();
    EXPECT_EQ(field.text(), "Ça vümlaut");

    int backs = 0;
    auto back = device.app.input().onBackKey.Subscribe([&] { ++backs; });
    events.Handle(KeyDown(SDLK_ESCAPE));
    device.Step();
    EXPECT_EQ(backs, 1);

    // Losing the focus alone leaves the App running in front; minimising sends it to the
    // background and restoring brings it back. The state is read right after Handle, with no Step
    // between.
    events.Handle(Window(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(device.app.inBackground());
    events.Handle(Window(SDL_WINDOWEVENT_MINIMIZED));
    EXPECT_TRUE(device.app.inBackground());
    events.Handle(Window(SDL_WINDOWEVENT_RESTORED));
    EXPECT_FALSE(device.app.inBackground());
    // Shows that none of the earlier events, Escape included, asked to quit, so the request below
    // comes from the close event.
    EXPECT_FALSE(device.app.quitRequested());
    events.Handle(Window(SDL_WINDOWEVENT_CLOSE));
    EXPECT_TRUE(device.app.quitRequested());
}

TEST(RenderWindow, AFittedWindowOpensInsideTheDisplayAndF11TurnsFullScreenOnAndOff) {
    // A plain TestDevice is enough for the App, because the test creates its own renderer with
    // fitDisplay set.
    TestDevice device;
    render::RendererOptions options;
    options.offscreen = true;
    options.fitDisplay = true;
    auto created = render::Renderer::Create(options);
    ASSERT_TRUE(created) << created.error().message;
    // The reference is into what created holds, so created has to stay in scope to the end of the
    // test.
    render::Renderer& renderer = *created.value();
    const auto areas = render::Renderer::UsableDisplayAreas();
    ASSERT_FALSE(areas.empty());
    const auto box = renderer.windowedBox();
    ASSERT_TRUE(box);
    // No stored box is passed, so the window must open exactly where the placement code puts a
    // first window for these display areas.
    EXPECT_EQ(*box, render::OpeningBox(areas, {540, 960}, std::nullopt));
    int minW = 0;
    int minH = 0;
    SDL_GetWindowMinimumSize(renderer.window(), &minW, &minH);
    const auto minimum = render::MinimumWindowSize(areas, {540, 960});
    EXPECT_EQ(minW, minimum.width);
    EXPECT_EQ(minH, minimum.height);

    // The App and the renderer are passed in separately, so F11 acts on the renderer made here.
    render::WindowEvents events(device.app, renderer);
    EXPECT_FALSE(renderer.fullScreen());
    EXPECT_TRUE(events.Handle(KeyDown(SDLK_F11)));
    EXPECT_TRUE(renderer.fullScreen());
    EXPECT_FALSE(renderer.windowedBox()) << "a full-screen box is not the one to reopen at";
    SDL_Event repeat = KeyDown(SDLK_F11);
    // While a key is held down, the system sends more key-down events marked as repeats. Acting on
    // them would flip full screen back and forth.
    repeat.key.repeat = 1;
    events.Handle(repeat);
    EXPECT_TRUE(renderer.fullScreen()) << "a held key toggles once";
    events.Handle(KeyDown(SDLK_F11));
    EXPECT_FALSE(renderer.fullScreen());
}

TEST(RenderWindow, CopyAndShareReachTheDesktopClipboardAndPasteComesBack) {
    RenderDevice device;
    DeviceServices& services = device.app.device();
    // The backend takes over the service's clipboard and must be set before the first copy.
    services.SetClipboardBackend(std::make_unique<render::SdlClipboard>());
    services.SetClipboard("ID 7F3A-22");
    // Read through SDL and not through the service, which shows that the text really reached the
    // window system. SDL allocates the string, so it is released with SDL_free.
    char* text = SDL_GetClipboardText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ID 7F3A-22");
    SDL_free(text);
    services.Share("Enter 4721 as the room code", "A match");
    // Sharing copies the first argument alone; the second does not appear in the clipboard.
    EXPECT_EQ(services.clipboard(), "Enter 4721 as the room code");
    // The text is changed behind the service's back, so returning a remembered copy of the last
    // text would fail the check below.
    ASSERT_EQ(SDL_SetClipboardText("copied elsewhere ✓"), 0) << SDL_GetError();
    EXPECT_EQ(services.clipboard(), "copied elsewhere ✓");
}

}  // namespace
}  // namespace engine::testing
