// GameTestDevice: one device of the game for tests: an App on a (shareable) simulated clock
// with its own temporary data folder and the repository's real assets. Boot() loads the boot
// scene with the app-wide managers, as the game does at start.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/ChildProcess.h"
#include "base/SimulatedClock.h"
#include "engine/app/App.h"
#include "engine/core/Node.h"
#include "engine/scene/SceneManager.h"

namespace varn::testing {

// A fresh folder under the system's temporary folder, removed with its contents at the end; the
// base library's, with the game tests' name and a test failure when none can be made.
class TempFolder : public varn::TempFolder {
  public:
    TempFolder() : varn::TempFolder("varn-game") {
        if (path().empty()) ADD_FAILURE() << "mkdtemp failed";
    }
};

inline engine::AppOptions GameTestOptions(const std::filesystem::path& dataDir,
                                          std::shared_ptr<varn::SimulatedClock> clock) {
    engine::AppOptions options;
    options.dataDir = dataDir;
    options.assetsDir = std::filesystem::path(VARN_SOURCE_DIR) / "assets";
    options.clock = std::move(clock);
    return options;
}

struct GameTestDevice {
    // A device whose data lives in `dataDir` (a new temporary folder when empty), so that a
    // test can start a second "launch" on the same data.
    explicit GameTestDevice(
        std::shared_ptr<varn::SimulatedClock> sharedClock = std::make_shared<varn::SimulatedClock>(),
        std::filesystem::path dataDir = {})
        : clock(std::move(sharedClock)),
          app(GameTestOptions(dataDir.empty() ? folder.path() / "data" : dataDir, clock)) {}

    void Step(double dt = 1.0 / 60) {
        clock->Advance(dt);
        app.RunFrame();
    }
    // Loads the boot scene and runs the frame that completes it. Its hand-over to the menu
    // scene is left out: these tests load the scenes they need themselves.
    void Boot() {
        app.scenes().LoadScene("BootScene");
        Step();
        if (engine::Node* starter = app.scenes().FindInScenes("UIBootScene")) starter->Destroy();
    }

    TempFolder folder;
    std::shared_ptr<varn::SimulatedClock> clock;
    engine::App app;
};

}  // namespace varn::testing
