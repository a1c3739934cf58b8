/*
 * Computes the window's opening box and smallest size from the displays' usable areas, and reads
 * and writes the kept values in the settings store. OpeningBox prefers a stored box whose centre
 * lies in one of the areas, and otherwise centres the size that Fitted gives for the first area.
 * MinimumWindowSize uses the same Fitted size, so the two agree on a small display. Nothing here
 * touches a window; the functions work only on their arguments.
 */
#include "engine/render/WindowPlacement.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/SettingsStore.h"

namespace engine::render {

namespace {

constexpr float kFill = 0.9f;  // of the usable area, leaving room for the title bar and borders

// Starts from the height and switches to the width when that is the tighter limit. A 1080x1920
// aspect in a 1920x1080 area gives 972 high and 546 wide; a 2:1 aspect in a 1000x1000 area would
// be 1800 wide, so it becomes 900x450. An aspect that is not positive falls back to 9:16, which
// also avoids a division by zero.
WindowSize Fitted(const WindowBox& area, Vector2 aspect) {
    const float ratio = aspect.x > 0 && aspect.y > 0 ? aspect.x / aspect.y : 9.0f / 16.0f;
    float h = area.height * kFill;
    float w = h * ratio;
    if (w > area.width * kFill) {
        w = area.width * kFill;
        h = w / ratio;
    }
    return {std::max(1, static_cast<int>(std::floor(w))), std::max(1, static_cast<int>(std::floor(h)))};
}

// The right and bottom edges are excluded, so a point on the border between two adjoining areas
// belongs to one of them only.
bool Holds(const WindowBox& area, int x, int y) {
    return x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height;
}

WindowBox Centred(const WindowBox& area, WindowSize size) {
    return {area.x + (area.width - size.width) / 2, area.y + (area.height - size.height) / 2, size.width,
            size.height};
}

}  // namespace

WindowBox OpeningBox(const std::vector<WindowBox>& usableAreas, Vector2 aspect,
                     const std::optional<WindowBox>& stored) {
    // With no area to fit into, the aspect itself serves as the size, and only the position of a
    // stored box is used.
    if (usableAreas.empty()) {
        const int w = aspect.x > 0 ? static_cast<int>(aspect.x) : 540;
        const int h = aspect.y > 0 ? static_cast<int>(aspect.y) : 960;
        return {stored ? stored->x : 0, stored ? stored->y : 0, w, h};
    }
    if (stored && stored->width > 0 && stored->height > 0) {
        const int cx = stored->x + stored->width / 2;
        const int cy = stored->y + stored->height / 2;
        for (const WindowBox& area : usableAreas) {
            if (!Holds(area, cx, cy)) continue;
            WindowBox box = *stored;
            // The size is cut before the position, because std::clamp needs its upper bound not to
            // be below its lower one. In a 1920x1040 area at 0,0, a stored 800x600 box at 1500,600
            // has its centre inside and moves to 1120,440.
            box.width = std::min(box.width, area.width);
            box.height = std::min(box.height, area.height);
            box.x = std::clamp(box.x, area.x, area.x + area.width - box.width);
            box.y = std::clamp(box.y, area.y, area.y + area.height - box.height);
            return box;
        }
    }
    return Centred(usableAreas.front(), Fitted(usableAreas.front(), aspect));
}

WindowSize MinimumWindowSize(const std::vector<WindowBox>& usableAreas, Vector2 aspect) {
    WindowSize half{std::max(1, static_cast<int>(aspect.x / 2)), std::max(1, static_cast<int>(aspect.y / 2))};
    if (usableAreas.empty()) return half;
    const WindowSize fit = Fitted(usableAreas.front(), aspect);
    // For a 1080x1920 aspect half is 540x960. A 1366x768 area fits only 388x691, so that becomes
    // the minimum; a 1920x1080 area fits 546x972 and half stands.
    if (fit.height < half.height) return fit;
    return half;
}

std::optional<WindowBox> StoredWindowBox(const SettingsStore& settings) {
    // Each key is checked because 0 is a valid position, so a value alone could not tell a missing
    // key from a stored one.
    for (const char* key : {"windowX", "windowY", "windowWidth", "windowHeight"})
        if (!settings.HasKey(key)) return std::nullopt;
    WindowBox box{settings.GetInt("windowX"), settings.GetInt("windowY"), settings.GetInt("windowWidth"),
                  settings.GetInt("windowHeight")};
    if (box.width <= 0 || box.height <= 0) return std::nullopt;
    return box;
}

void StoreWindowBox(SettingsStore& settings, const WindowBox& box) {
    settings.SetInt("windowX", box.x);
    settings.SetInt("windowY", box.y);
    settings.SetInt("windowWidth", box.width);
    settings.SetInt("windowHeight", box.height);
}

bool StoredFullScreen(const SettingsStore& settings) {
    // A missing key reads as 0, so a first run opens windowed.
    return settings.GetInt("windowFullScreen", 0) != 0;
}

void StoreFullScreen(SettingsStore& settings, bool fullScreen) {
    settings.SetInt("windowFullScreen", fullScreen ? 1 : 0);
}

}  // namespace engine::render
