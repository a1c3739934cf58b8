// How much a frame, a tap, a layout load and a label's markup cost, for scenes of the size the
// game's screens have (a few hundred to a few thousand nodes).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/SimulatedClock.h"
#include "engine/app/App.h"
#include "engine/app/Input.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Scene.h"
#include "engine/scene/LayoutLoader.h"
#include "engine/ui/RichText.h"

namespace {

// A light per-frame load: GridLayout puts one in every cell, so a measured frame includes an
// Update per cell that reads the app's time.
class Spinner : public engine::Behaviour {
  public:
    float angle = 0;

  protected:
    void Update() override { angle += static_cast<float>(app()->time().deltaTime()); }
};
// The layout text names this class only by the string "Spinner", so the two names must change
// together.
VARN_REGISTER_BEHAVIOUR(Spinner);

// A grid layout: `rows` rows of 10 buttons, each with an image, a button and a behaviour.
std::string GridLayout(int rows) {
    std::string nodes;
    for (int r = 0; r < rows; ++r) {
        std::string row =
            R"({"name": "Row)" + std::to_string(r) + R"(", "anchorMin": [0, 0], "anchorMax": [1, 1],
            "sizeDelta": [0, 0], "children": [)";
        for (int c = 0; c < 10; ++c) {
            if (c) row += ",";
            // Cells are 48 by 8 on a grid of 50 by 10, so neighbours don't overlap: cell 3 of row
            // 2 sits at x = 3 * 50 - 250 = -100, y = 2 * 10 - 400 = -380.
            row += R"({"name": "Cell)" + std::to_string(c) + R"(", "anchoredPosition": [)" +
                   std::to_string(c * 50 - 250) + ", " + std::to_string(r * 10 - 400) +
                   R"(], "sizeDelta": [48, 8], "components": [{"type": "Image"}, {"type": "Button"},
                   {"type": "Spinner"}], "children": [{"name": "Text", "components": [{"type": "Label",
                   "text": "<b>Card</b> text"}]}]})";
        }
        // The comma goes before every row but the first, because JSON allows none after the last
        // element.
        nodes += (r ? "," : "") + row + "]}";
    }
    return R"({"nodes": [{"name": "Canvas", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
        "children": [)" +
           nodes + "]}]}";
}

struct Device {
    explicit Device(int rows) {
        char pattern[] = "/tmp/varn-bench-XXXXXX";
        // mkdtemp writes the unique suffix into its argument, so the pattern has to be a writable
        // array, not a pointer to a literal.
        dir = ::mkdtemp(pattern);
        std::filesystem::create_directories(dir / "assets" / "layouts");
        // The temporary stream closes at the end of this statement, so the layout is completely
        // written before LoadScene asks for "Grid".
        std::ofstream(dir / "assets" / "layouts" / "Grid.json") << GridLayout(rows);
        engine::AppOptions options;
        options.dataDir = dir / "data";
        options.assetsDir = dir / "assets";
        options.clock = clock;
        app = std::make_unique<engine::App>(options);
        app->scenes().LoadScene("Grid");
        // One frame runs during construction, which keeps the first frame's work out of the timed
        // loops.
        Step();
    }
    ~Device() {
        // The app goes first, while its data and asset folders still exist; as a member it would
        // otherwise outlive the removal below.
        app.reset();
        std::filesystem::remove_all(dir);
    }
    void Step() {
        // Time moves only here, by a fixed 1/60 s, so what a frame computes doesn't depend on how
        // fast the machine runs it.
        clock->Advance(1.0 / 60);
        app->RunFrame();
    }
    std::filesystem::path dir;
    std::shared_ptr<varn::SimulatedClock> clock = std::make_shared<varn::SimulatedClock>();
    std::unique_ptr<engine::App> app;
};

void BM_FrameWithBehaviours(benchmark::State& state) {
    Device device(static_cast<int>(state.range(0)));
    for (auto _ : state) device.Step();
    // Each cell holds four behaviours: the image, the button, the spinner and the label.
    state.counters["behaviours"] = static_cast<double>(state.range(0) * 10 * 4);
}
BENCHMARK(BM_FrameWithBehaviours)->Arg(10)->Arg(100)->Arg(300);

void BM_HitTest(benchmark::State& state) {
    Device device(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(device.app->input().HitTest({270, 480}));
    // A row counts 21 nodes: itself, 10 cells and their 10 texts. 100 rows give 2100; the canvas
    // is left out.
    state.counters["nodes"] = static_cast<double>(state.range(0) * 21);
}
BENCHMARK(BM_HitTest)->Arg(10)->Arg(100);

void BM_LoadLayout(benchmark::State& state) {
    const std::string text = GridLayout(static_cast<int>(state.range(0)));
    // The text is built once before the loop, so neither string building nor file reading is
    // timed.
    for (auto _ : state) benchmark::DoNotOptimize(engine::LayoutLoader::LoadText(text, "Grid", "Grid.json"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadLayout)->Arg(10)->Arg(100);

void BM_RichTextParse(benchmark::State& state) {
    const std::string text =
        "<size=40><b>Round 3</b></size>\n<color=#FFCC00>Czar</color> picks <sprite=2> the <b>funniest</b> "
        "answer";
    for (auto _ : state) benchmark::DoNotOptimize(engine::RichText::Parse(text));
}
BENCHMARK(BM_RichTextParse);

}  // namespace

BENCHMARK_MAIN();
