// Frame time of the real match scene while a match is played: the headless bot plays an
// offline match of four seats (it taps what a person would), and every frame of the App is
// drawn by the offscreen software renderer at 540 x 960. Reported: the median and the 99th
// percentile of Draw() + Present(), in milliseconds, over 1200 frames (20 s of the match
// from its first round); the App's own frame is not counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <sstream>
#include <vector>

#include "apps/varn-bot/BotPlayer.h"
#include "engine/app/App.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextRenderer.h"

namespace {

void BM_MatchScenePlayed(benchmark::State& state) {
    varn::bot::BotOptions options;
    options.seats = 4;
    options.seed = 7;
    options.name = "Bench";
    std::ostringstream out;
    std::ostringstream log;
    varn::bot::BotPlayer bot(options, out, log);
    engine::render::RendererOptions ro;
    ro.offscreen = true;
    auto created = engine::render::Renderer::Create(ro);
    if (!created) {
        state.SkipWithError(created.error().message.c_str());
        return;
    }
    auto renderer = std::move(created).value();
    bot.Step(3.0);  // through the setup screen into the first round
    std::vector<double> ms;
    for (auto _ : state) {
        if (!bot.finished()) bot.Step(1.0 / 60);
        const auto start = std::chrono::steady_clock::now();
        renderer->Draw(bot.app());
        renderer->Present();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["draw_calls"] = renderer->lastFrame().drawCalls;
    state.counters["nodes"] = renderer->lastFrame().nodes;
    if (const char* shot = std::getenv("VARN_BENCH_SHOT")) {
        renderer->Draw(bot.app());
        (void)renderer->SavePNG(shot);
    }
}
BENCHMARK(BM_MatchScenePlayed)->Unit(benchmark::kMillisecond)->Iterations(1200);

}  // namespace

BENCHMARK_MAIN();
