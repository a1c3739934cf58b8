// GameWindow: one device of the game on this machine: an App on the real clock, the renderer
// and the window's events. Run() opens the window and plays until it is closed; Screenshot()
// runs the same game offscreen for a while and writes a PNG of what the window would show;
// when its data directory is new, the first launch is played by FirstLaunchScript.
// Audio plays through SDL2_mixer in the window (silently when no device opens) and never in
// screenshots. The window opens at a size that fits the display (or where the player left it,
// kept in the settings with its full-screen state); F11 turns full screen on and off. The
// device's clipboard is the desktop's.
#pragma once

#include <memory>
#include <optional>

#include "apps/varn/FirstLaunchScript.h"
#include "apps/varn/VarnOptions.h"
#include "base/Result.h"
#include "engine/app/App.h"
#include "engine/render/Renderer.h"
#include "engine/render/WindowEvents.h"
#include "src/util/FileLock.h"

namespace varn::app {

class GameWindow {
  public:
    static constexpr const char* kBootScene = "BootScene";

    static Result<std::unique_ptr<GameWindow>> Open(const VarnOptions& options);
    ~GameWindow();

    // Both answer the process's exit code.
    int Run();
    int Screenshot();

  private:
    explicit GameWindow(const VarnOptions& options);
    // Keeps the window's box and full-screen state in the settings (in memory every frame, on
    // disk when the window closes).
    void NotePlacement();
    void SavePlacement();

    VarnOptions _options;
    std::unique_ptr<engine::App> _app;
    std::unique_ptr<engine::render::Renderer> _renderer;
    std::unique_ptr<engine::render::WindowEvents> _events;
    // Screenshots of a data directory that did not exist yet play the first launch.
    std::unique_ptr<FirstLaunchScript> _firstLaunch;
    FileLock _runLock;
    bool _placed = false;  // placed on the display, and its place kept
    bool _fullScreen = false;
    std::optional<engine::render::WindowBox> _box;
    bool _placementChanged = false;
};

}  // namespace varn::app
