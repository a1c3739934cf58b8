// WindowMode: the App's word with the window it is drawn in, about full screen. The window (the
// desktop build's game window) says whether it can change (`switchable`) and what it is now
// (`fullScreen`) every frame, and takes the game's `wanted` change (a settings toggle) there;
// without such a window nothing changes and `switchable` stays false. Main thread only; an App
// slot (App::Slot<WindowMode>()).
#pragma once

#include <optional>

namespace engine {

struct WindowMode {
    bool switchable = false;
    bool fullScreen = false;
    std::optional<bool> wanted;

    // What the player sees the window become: the change asked for, else the window's state.
    bool shownFullScreen() const { return wanted.value_or(fullScreen); }
};

}  // namespace engine
