// Helpers for the engine tests: a device (App) on a simulated clock with its own temporary
// data and assets folders, and a behaviour that records its lifecycle hooks.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/SimulatedClock.h"
#include "engine/app/App.h"
#include "engine/app/FrameLoop.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Fields.h"
#include "engine/core/Scene.h"
#include "platform_test_dir.h"

namespace engine::testing {

struct TestDevice {
    explicit TestDevice(
        std::shared_ptr<varn::SimulatedClock> sharedClock = std::make_shared<varn::SimulatedClock>())
        : clock(std::move(sharedClock)), app(Options(dir, clock)) {}

    static AppOptions Options(const TestDir& dir, std::shared_ptr<varn::SimulatedClock> clock) {
        AppOptions options;
        options.dataDir = dir / "data";
        options.assetsDir = dir / "assets";
        std::filesystem::create_directories(dir / "assets" / "layouts");
        options.clock = std::move(clock);
        return options;
    }

    void WriteLayout(const std::string& scene, const std::string& json) {
        WriteFile(dir / "assets" / "layouts" / (scene + ".json"), json);
    }
    // One frame after the clock moved by dt.
    void Step(double dt = 1.0 / 60) {
        clock->Advance(dt);
        app.RunFrame();
    }
    // Loads a scene and runs the frame that completes the load.
    Scene& Load(const std::string& scene, LoadMode mode = LoadMode::Single) {
        app.scenes().LoadScene(scene, mode);
        Step();
        Scene* loaded = nullptr;
        for (Scene* s : app.scenes().scenes())
            if (s->name() == scene) loaded = s;
        EXPECT_NE(loaded, nullptr) << scene;
        return *loaded;
    }

    TestDir dir;
    std::shared_ptr<varn::SimulatedClock> clock;
    App app;
};

// The node's component of type T; throws (failing the test) when there is none.
template <typename T>
T& Comp(const Node& node) {
    T* component = node.GetComponent<T>();
    if (!component) throw std::runtime_error("no such component on " + node.Path());
    return *component;
}

// Where the hooks of Recorder behaviours are written, per App.
struct HookLog {
    std::vector<std::string> lines;
    void Clear() { lines.clear(); }
};

// Writes "<label>.<Hook>" to the App's HookLog; the label comes from the layout field "label"
// or from the node's name.
class Recorder : public Behaviour {
  public:
    std::string label;

    void Deserialize(Fields& fields) override { label = fields.Get<std::string>("label", ""); }

  protected:
    void Awake() override { Write("Awake"); }
    void OnEnable() override { Write("OnEnable"); }
    void Start() override { Write("Start"); }
    void Update() override { Write("Update"); }
    void LateUpdate() override { Write("LateUpdate"); }
    void OnDisable() override { Write("OnDisable"); }
    void OnDestroy() override { Write("OnDestroy"); }
    void OnApplicationPause(bool paused) override { Write(paused ? "Pause(true)" : "Pause(false)"); }
    void OnApplicationQuit() override { Write("Quit"); }

  private:
    void Write(const std::string& hook) {
        app()->Slot<HookLog>().lines.push_back((label.empty() ? node().name() : label) + "." + hook);
    }
};

}  // namespace engine::testing
