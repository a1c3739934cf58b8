// UITestDevice: one device for the UI framework and sound tests: an App on a simulated clock
// whose assets folder mirrors the repository's (every file linked, folders real), so a test
// can add its own layouts or take a sound file away without touching the repository. The
// App's audio is the silent player, which records what would have played.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/SimulatedClock.h"
#include "engine/app/App.h"
#include "engine/audio/SilentAudio.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/scene/LayoutLoader.h"
#include "engine/scene/SceneManager.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn::testing {

// The component on a node, or a test failure (an exception ends the test) when it is missing.
template <typename T>
T& Component(const engine::Node* node) {
    T* found = node ? node->GetComponent<T>() : nullptr;
    if (!found)
        throw std::runtime_error("no such component on " +
                                 (node ? node->Path() : std::string("a missing node")));
    return *found;
}

struct MirroredAssets {
    TempFolder folder;
    std::filesystem::path assets;
    std::filesystem::path data;

    // A skin index other than 0 replaces the skin set's file with one that selects it.
    explicit MirroredAssets(int skinIndex = 0)
        : assets(folder.path() / "assets"), data(folder.path() / "data") {
        const std::filesystem::path source = std::filesystem::path(VARN_SOURCE_DIR) / "assets";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
            const auto target = assets / std::filesystem::relative(entry.path(), source);
            if (entry.is_directory())
                std::filesystem::create_directories(target);
            else
                std::filesystem::create_symlink(entry.path(), target);
        }
        std::filesystem::create_directories(assets / "layouts");
        if (skinIndex != 0) {
            std::filesystem::remove(assets / "config" / "skins.json");
            std::ofstream(assets / "config" / "skins.json")
                << R"({"skinIndex": )" << skinIndex << R"(, "skins": ["skin0.json", "skin1.json"]})";
        }
    }
};

struct UITestDevice {
    explicit UITestDevice(int skinIndex = 0) : files(skinIndex) {}

    MirroredAssets files;
    std::shared_ptr<varn::SimulatedClock> clock = std::make_shared<varn::SimulatedClock>();
    engine::App app{Options(files, clock)};
    engine::ScopedCurrentApp current{app};

    static engine::AppOptions Options(const MirroredAssets& files,
                                      std::shared_ptr<varn::SimulatedClock> clock) {
        engine::AppOptions options;
        options.dataDir = files.data;
        options.assetsDir = files.assets;
        options.clock = std::move(clock);
        return options;
    }

    void WriteLayout(const std::string& scene, const std::string& json) {
        std::ofstream(files.assets / "layouts" / (scene + ".json")) << json;
    }
    // Writes assets/styles/<name>.json.
    void WriteStyle(const std::string& name, const std::string& json) {
        const auto file = files.assets / "styles" / (name + ".json");
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::remove(file);
        std::ofstream(file) << json;
    }
    void RemoveAsset(const std::string& relative) { std::filesystem::remove(files.assets / relative); }

    void Step(double dt = 1.0 / 60) {
        clock->Advance(dt);
        app.RunFrame();
    }
    // Frames of 1/60 s until `seconds` have passed.
    void Run(double seconds) {
        const int frames = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i < frames; ++i) Step();
    }
    engine::Scene& Load(const std::string& scene, engine::LoadMode mode = engine::LoadMode::Single) {
        app.scenes().LoadScene(scene, mode);
        Step();
        engine::Scene* loaded = app.scenes().GetScene(scene);
        if (!loaded) ADD_FAILURE() << "scene " << scene << " did not load";
        return *loaded;
    }
    // Loads a layout written inline as a new scene and answers it.
    engine::Scene& LoadInline(const std::string& scene, const std::string& json) {
        WriteLayout(scene, json);
        return Load(scene, engine::LoadMode::Additive);
    }

    engine::SilentAudio& audio() { return dynamic_cast<engine::SilentAudio&>(app.audio()); }
};

}  // namespace varn::testing
