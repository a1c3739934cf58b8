// State that belongs to one device stays with it when several devices share the process: the
// game manager's debug switch and the active screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/platform/DeviceServices.h"
#include "src/player/GameData.h"
#include "src/player/Game.h"
#include "src/ui/framework/UIController.h"
#include "src/ui/framework/UIScreen.h"
#include "tests/src/ui/framework/UITestDevice.h"

namespace varn {
namespace {

// Captures the log's lines while it lives.
struct LogLines {
    LogLines() {
        // The sink keeps a pointer to this object, so a LogLines must stay where it was built.
        // Each line arrives as a view and is copied into a string of its own, which lets the
        // checks read it after the logging call has ended.
        engine::Log::SetSink([this](engine::LogLevel, std::string_view line) { lines.emplace_back(line); });
    }
    // The sink is taken away before the vector is destroyed, so a line logged later cannot reach a
    // dead object.
    ~LogLines() { engine::Log::SetSink(nullptr); }
    // Looks for the text anywhere in a line, so whatever else the line holds does not matter.
    bool Has(const std::string& text) const {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

TEST(PerDeviceState, TheGameManagerSilencesOnlyItsOwnDevicesDebugLog) {
    LogLines log;
    testing::UITestDevice quiet;
    testing::UITestDevice other;
    {
        // The current app decides whose debug switch a line is judged by. The scene is loaded
        // inside this scope so that its manager acts on the quiet device.
        engine::ScopedCurrentApp current(quiet.app);
        quiet.LoadInline("Boot",
                         R"({"nodes": [{"name": "GameManager", "components": [{"type": "GameManager"}]}]})");
        engine::Log::Info("quiet device's line");
        engine::Log::Warning("quiet device's warning");
    }
    {
        engine::ScopedCurrentApp current(other.app);
        engine::Log::Info("other device's line");
    }
    EXPECT_FALSE(quiet.app.debugLogEnabled());
    EXPECT_TRUE(other.app.debugLogEnabled());
    EXPECT_FALSE(log.Has("quiet device's line"));
    EXPECT_TRUE(log.Has("quiet device's warning")) << "warnings always reach the log";
    EXPECT_TRUE(log.Has("other device's line")) << "another device keeps its debug log";
    EXPECT_TRUE(engine::Log::debugEnabled()) << "the process-wide switch is left alone";
}

TEST(PerDeviceState, TheActiveScreenOfAnUnloadedSceneReadsAsNone) {
    testing::UITestDevice device;
    engine::ScopedCurrentApp current(device.app);
    engine::Scene& menu = device.LoadInline("Menu", R"({"nodes": [{
      "name": "Canvas", "components": [{"type": "UIController", "screens": ["Instant"]}],
      "children": [{"name": "Instant", "components": [
        {"type": "UIScreen", "screenName": "GameplayScreen", "hasEntryAnimation": false, "hasExitAnimation": false}]}]
    }]})");
    device.Step();
    UIController* controller = menu.Find("Canvas")->GetComponent<UIController>();
    ASSERT_NE(controller, nullptr);
    controller->ShowScreen(UIScreens::GameplayScreen);
    device.Run(1.0);
    // Without an active screen here, the null check after the unload would pass without showing
    // anything.
    ASSERT_NE(Game::globals().activeScreen.get(), nullptr);

    device.app.scenes().UnloadScene("Menu");
    device.Run(0.1);
    EXPECT_EQ(Game::globals().activeScreen.get(), nullptr);
}

// Reachability is judged against the skin's own service host, so a machine with only loopback up
// still reaches a local daemon.
TEST(PerDeviceState, TheGameManagerAimsReachabilityAtTheSkinsServiceHost) {
    testing::UITestDevice device;
    engine::ScopedCurrentApp current(device.app);
    // A host unlike the skin's is set first, so the equality at the end can only come from the
    // loaded manager replacing it. Names under .invalid are reserved and never resolve.
    device.app.device().SetServiceHost("nowhere.invalid");
    device.LoadInline("Boot", R"({"nodes": [{"name": "GameManager", "components": [{"type": "GameManager"}]}]})");
    device.Step();
    const std::string& skinHost = GameSkinData::gameSkin().currentGameData().serviceHost;
    // An empty skin host would leave the comparison below with nothing to say about the aim.
    ASSERT_FALSE(skinHost.empty());
    EXPECT_EQ(device.app.device().serviceHost(), skinHost);
}

}  // namespace
}  // namespace varn
