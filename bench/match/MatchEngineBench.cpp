// CPU time of whole matches on the match engine: one device in an offline six-seat room (five
// computer players driven by this device as the room's master client, the local player acting
// through the time-outs), from the setup screen to the result screen, on the simulated clock
// at 60 frames a second; and applying a returning device's match state text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/SimulatedClock.h"
#include "engine/app/App.h"
#include "engine/core/Node.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/Slider.h"
#include "src/match/VarnGameManager.h"
#include "src/player/Game.h"
#include "src/util/ExtensionUtils.h"

namespace varn {
namespace {

struct BenchDevice {
    BenchDevice() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varn-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern;
        engine::AppOptions options;
        options.dataDir = folder / "data";
        options.assetsDir = std::filesystem::path(VARN_SOURCE_DIR) / "assets";
        options.clock = clock;
        app = std::make_unique<engine::App>(options);
        app->scenes().LoadScene("BootScene");
        Step();
        {
            engine::ScopedCurrentApp current(*app);
            Game::SetGameMode(PlayModes::Offline);
        }
        app->scenes().LoadScene("GameScene");
        app->scenes().LoadScene("GameSceneHUD", engine::LoadMode::Additive);
        Step();
        gm = app->scenes().FindInScenes("VarnGame")->GetComponent<VarnGameManager>();
    }
    ~BenchDevice() {
        app.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void Step() {
        clock->Advance(1.0 / 60);
        app->RunFrame();
    }

    std::filesystem::path folder;
    std::shared_ptr<varn::SimulatedClock> clock = std::make_shared<varn::SimulatedClock>();
    std::unique_ptr<engine::App> app;
    VarnGameManager* gm = nullptr;
};

void BM_OfflineSixSeatMatch(benchmark::State& state) {
    std::int64_t frames = 0;
    std::int64_t rounds = 0;
    std::uint32_t seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        ExtensionUtils::SeedRng(seed++);
        BenchDevice device;
        {
            engine::ScopedCurrentApp current(*device.app);
            device.gm->NoOfPlayersSlider->SetValue(6);
            device.gm->OnPlay();
        }
        state.ResumeTiming();
        engine::Node* result = device.app->scenes().FindInScenes("Canvas/ResultScreen");
        // Twenty rounds of at most four 40-second phases and a 10-second countdown.
        for (int frame = 0; !result->activeSelf(); ++frame, ++frames) {
            if (frame > 60 * 20 * 170) {
                state.SkipWithError("the match did not reach the result screen");
                break;
            }
            device.Step();
        }
        rounds += device.gm->RoundNumber;
    }
    state.counters["frames/match"] = benchmark::Counter(static_cast<double>(frames) / state.iterations());
    state.counters["rounds/match"] = benchmark::Counter(static_cast<double>(rounds) / state.iterations());
}
BENCHMARK(BM_OfflineSixSeatMatch)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ApplyMatchState(benchmark::State& state) {
    BenchDevice device;
    engine::ScopedCurrentApp current(*device.app);
    VarnGameManager& gm = *device.gm;
    gm.Network = nullptr;
    gm.NumberOfPlayers = 6;
    gm.MyLocalTurn = 0;
    for (int seat = 0; seat < 6; ++seat) gm.SetProfileDetails(seat, "Seat" + std::to_string(seat), seat, "");
    gm.OnMatchStart();
    gm.OnOpenQuestion();
    gm.OnPickedAQuestion();
    for (int seat = 1; seat < 6; ++seat) gm.ParticipantPickedAnAnswer(gm.Answers[10 * seat], seat);
    const std::string text = gm.GetLatestGameState();
    for (auto _ : state) {
        benchmark::DoNotOptimize(gm.ParseLatestGameData(text));
        device.app->RunFrame();  // frees the cards the previous pass replaced
    }
}
BENCHMARK(BM_ApplyMatchState)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varn

BENCHMARK_MAIN();
