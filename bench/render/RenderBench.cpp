// Frame time of a full match screen (table, six seats with avatars and timer rings, the
// question card, a hand of ten answer cards with wrapped text, buttons, a status line) drawn
// by the offscreen software renderer at 540 x 960: the median and the 99th percentile of the
// frames, in milliseconds. A frame is Draw() and Present(), as the window does it.
//   static    nothing changes (every text is cached after the first frame)
//   animated  the six timer rings turn and the timer's label changes every frame
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/SimulatedClock.h"
#include "engine/app/App.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"

namespace {

// Builds a synthetic match screen as layout JSON, loads it into an App from a temporary directory
// and measures how long the renderer takes to draw it. Node and Text assemble pieces of JSON,
// MatchScreen nests them under one table, and Device writes the result to disk and loads it as a
// scene. Frames then looks nodes up by path, draws the scene once per iteration and hands the
// samples to Report. The node names in MatchScreen and the paths in Frames have to agree. The
// App's own frame runs once, in Device, and not between the timed draws.
std::string Node(const std::string& name, float x, float y, float w, float h, const std::string& components,
                 const std::string& children = "") {
    // Callers give y downwards from the parent's top edge, and it is negated here for the layout:
    // Felt's 150 becomes -150.000000. The components and children are pasted in as ready JSON, so
    // several of them must already be joined by commas.
    return R"({"name": ")" + name + R"(", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
      "anchoredPosition": [)" +
           std::to_string(x) + ", " + std::to_string(-y) + R"(], "sizeDelta": [)" + std::to_string(w) + ", " +
           std::to_string(h) + R"(], "components": [)" + components + R"(],
      "children": [)" +
           children + "]}";
}

std::string Text(const std::string& text, int size, const char* color, const char* alignment = "Center") {
    // The text is placed between the quotes unescaped, so it must hold no double quote, backslash
    // or line break, or the layout stops being valid JSON.
    return R"({"type": "Label", "text": ")" + text + R"(", "fontSize": )" + std::to_string(size) +
           R"(, "color": ")" + color + R"(", "alignment": ")" + alignment + R"("})";
}

std::string MatchScreen() {
    std::string seats;
    for (int i = 0; i < 6; ++i) {
        // Seats are 84 wide at a pitch of 88, which leaves gaps of 4. The last one starts at 450
        // and ends at 534, inside the table's 540.
        const float x = 10 + static_cast<float>(i) * 88;
        char avatar[64];
        std::snprintf(avatar, sizeof avatar, "avatars/avatar_%02d.png", i);
        seats +=
            (i ? "," : "") +
            Node("Seat" + std::to_string(i), x, 20, 84, 120, R"({"type": "Image", "color": "#00000055"})",
                 Node("Ring", 6, 4, 72, 72,
                      R"({"type": "Image", "color": "#F2C230", "imageType": "Filled", "fillAmount": 0.6})") +
                     "," +
                     Node("Avatar", 12, 10, 60, 60,
                          R"({"type": "Image", "sprite": ")" + std::string(avatar) + R"("})") +
                     "," +
                     Node("Name", 0, 80, 84, 20, Text("Player " + std::to_string(i + 1), 14, "#FFFFFF")) +
                     "," + Node("Score", 0, 100, 84, 18, Text("<b>3</b> points", 12, "#F2C230")));
    }
    std::string hand;
    for (int i = 0; i < 10; ++i) {
        // Two rows of five: card 7 has column 2 and row 1, so x is 220 and y is 730. The row must
        // be divided as an integer, before the cast. The lower row ends at 890, above the Send
        // button at 905.
        const float x = 10 + static_cast<float>(i % 5) * 105;
        const float y = 560 + static_cast<float>(i / 5) * 170;
        hand += (i ? "," : "") +
                Node("Card" + std::to_string(i), x, y, 100, 160,
                     R"({"type": "Image", "color": "#FFFFFF"}, {"type": "Button"})",
                     Node("Text", 6, 6, 88, 148,
                          Text("An answer card number " + std::to_string(i) + " with a few words on it", 15,
                               "#111111", "TopLeft")));
    }
    const std::string table = Node(
        "Table", 0, 0, 540, 960, R"({"type": "Image", "color": "#1E5B3A"})",
        Node("Felt", 10, 150, 520, 390, R"({"type": "Image", "color": "#24704A"})") + "," + seats + "," +
            Node("Question", 120, 180, 300, 200, R"({"type": "Image", "color": "#111111"})",
                 Node("Text", 12, 12, 276, 176,
                      Text("What is the best thing to bring to a party of <b>strangers</b>? ____", 20,
                           "#FFFFFF", "TopLeft"))) +
            "," +
            Node("Timer", 230, 400, 80, 80, R"({"type": "Image", "color": "#F2C230", "imageType": "Filled"})",
                 Node("Seconds", 0, 0, 80, 80, Text("30", 28, "#FFFFFF"))) +
            "," +
            Node("Status", 20, 500, 500, 40,
                 Text("Pick the <color=#F2C230>funniest</color> answer", 20, "#FFFFFF")) +
            "," + hand + "," +
            Node("Send", 170, 905, 200, 46, R"({"type": "Image", "color": "#F28C28"}, {"type": "Button"})",
                 Node("Label", 0, 0, 200, 46, Text("<b>SEND</b>", 22, "#FFFFFF"))));
    return R"({"nodes": [)" + table + "]}";
}

struct Device {
    Device() {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/varn-render-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        // Creating layouts also creates assets, which must exist before the avatars are copied
        // into it.
        std::filesystem::create_directories(dir / "assets" / "layouts");
        std::filesystem::copy(std::filesystem::path(VARN_SOURCE_DIR) / "assets" / "avatars",
                              dir / "assets" / "avatars");
        // The temporary stream is closed at the end of this statement, so the layout is complete
        // on disk before LoadScene asks for it.
        std::ofstream(dir / "assets" / "layouts" / "Match.json") << MatchScreen();
        engine::AppOptions options;
        options.dataDir = dir / "data";
        options.assetsDir = dir / "assets";
        options.clock = clock;
        app = std::make_unique<engine::App>(options);
        app->scenes().LoadScene("Match");
        clock->Advance(1.0 / 60);
        app->RunFrame();
        engine::render::RendererOptions ro;
        ro.offscreen = true;
        auto created = engine::render::Renderer::Create(ro);
        if (!created) throw std::runtime_error(created.error().message);
        renderer = std::move(created).value();
    }
    ~Device() {
        // The renderer goes before the App it draws, and the directory last, when the App is gone.
        // The error code keeps a failed removal from throwing out of the destructor.
        renderer.reset();
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // The path must name a node of the loaded scene, since the result is dereferenced without a
    // check.
    engine::Node& Find(const std::string& path) { return *app->scenes().FindInScenes(path); }

    std::filesystem::path dir;
    // Initialised before the constructor body runs, which passes it to the App and then advances
    // it.
    std::shared_ptr<varn::SimulatedClock> clock = std::make_shared<varn::SimulatedClock>();
    std::unique_ptr<engine::App> app;
    std::unique_ptr<engine::render::Renderer> renderer;
};

// Sorts the caller's samples in place. With 1200 of them the median is element 600 and the 99th
// percentile element 1188, which leaves 11 slower frames above it. The draw call and node counts
// describe the last frame only.
void Report(benchmark::State& state, std::vector<double>& ms, const Device& device) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["draw_calls"] = device.renderer->lastFrame().drawCalls;
    state.counters["nodes"] = device.renderer->lastFrame().nodes;
}

void Frames(benchmark::State& state, bool animated) {
    Device device;
    std::vector<engine::Image*> rings;
    for (int i = 0; i < 6; ++i)
        rings.push_back(
            device.Find("Table/Seat" + std::to_string(i) + "/Ring").GetComponent<engine::Image>());
    engine::Image* timer = device.Find("Table/Timer").GetComponent<engine::Image>();
    engine::Label* seconds = device.Find("Table/Timer/Seconds").GetComponent<engine::Label>();
    for (int i = 0; i < 10; ++i) device.renderer->Draw(*device.app);  // warm the caches
    std::vector<double> ms;
    int frame = 0;
    for (auto _ : state) {
        if (animated) {
            ++frame;
            // The fill wraps every 600 frames: frame 300 gives 0.5 and frame 600 gives 0 again, so
            // 1200 iterations make two turns.
            const float fill = static_cast<float>(frame % 600) / 600;
            for (auto* ring : rings) ring->SetFillAmount(fill);
            timer->SetFillAmount(fill);
            // Runs 29, 28, down to 1, then 30, so neighbouring frames always differ but the same
            // 30 strings come round again.
            seconds->SetText(std::to_string(30 - frame % 30));
        }
        // The clock starts after the setters, so the counters leave out their direct cost but
        // include whatever they defer to Draw. The benchmark library's own time covers the whole
        // loop body.
        const auto start = std::chrono::steady_clock::now();
        device.renderer->Draw(*device.app);
        device.renderer->Present();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    Report(state, ms, device);
}

void BM_MatchScreenStatic(benchmark::State& state) {
    Frames(state, false);
}
void BM_MatchScreenAnimated(benchmark::State& state) {
    Frames(state, true);
}
// The fixed count gives both variants the same number of samples, so their percentiles compare.
BENCHMARK(BM_MatchScreenStatic)->Unit(benchmark::kMillisecond)->Iterations(1200);
BENCHMARK(BM_MatchScreenAnimated)->Unit(benchmark::kMillisecond)->Iterations(1200);

}  // namespace

BENCHMARK_MAIN();
