// WindowPlacement: where the game's window opens, and what of it is kept across runs.
//
// A first window takes the largest box of the screen's aspect that fits 90 % of the usable
// area (the display less its panels and docks) of the primary display, centred on it, so that
// its title bar and its whole screen stay in view on a small laptop display. A window that was
// placed before opens where it was, shrunk and moved into the usable area of the display that
// holds its centre; when that display is gone it opens as a first window does. The smallest
// window is half the screen's size, or the opening size on a display too small for that.
//
// Kept in the settings store: `windowX`, `windowY`, `windowWidth`, `windowHeight` (the last
// windowed box) and `windowFullScreen` (1 while the window fills its display).
#pragma once

#include <optional>
#include <vector>

#include "engine/core/Vector.h"

namespace engine {
class SettingsStore;
}

namespace engine::render {

struct WindowBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowBox&) const = default;
};

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// `usableAreas` lists the displays' usable areas, the primary one first; `aspect` is the
// screen's size (only its proportions count).
WindowBox OpeningBox(const std::vector<WindowBox>& usableAreas, Vector2 aspect,
                     const std::optional<WindowBox>& stored);
WindowSize MinimumWindowSize(const std::vector<WindowBox>& usableAreas, Vector2 aspect);

// The stored box, when all four values are there and the size is positive.
std::optional<WindowBox> StoredWindowBox(const SettingsStore& settings);
void StoreWindowBox(SettingsStore& settings, const WindowBox& box);
bool StoredFullScreen(const SettingsStore& settings);
void StoreFullScreen(SettingsStore& settings, bool fullScreen);

}  // namespace engine::render
