/*
 * Advances the clocks behind a set of Apps and runs their frames in turn. RunFor and RunUntil turn
 * seconds into a count of Step calls on simulated time, while Run sleeps between rounds of real
 * time. Each round works on a copy of the App list, so an App must stay alive until the round
 * ends, even if a frame removes it.
 */
#include "engine/app/FrameLoop.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <thread>

#include "base/SimulatedClock.h"
#include "engine/app/App.h"

namespace engine {

void FrameLoop::Add(App& app) {
    if (std::find(_apps.begin(), _apps.end(), &app) == _apps.end()) _apps.push_back(&app);
}

void FrameLoop::Remove(App& app) {
    std::erase(_apps, &app);
}

void FrameLoop::Step(double dt) {
    std::vector<varn::SimulatedClock*> clocks;
    for (App* app : _apps) {
        auto* clock = dynamic_cast<varn::SimulatedClock*>(&app->clock());
        assert(clock && "FrameLoop::Step needs Apps on a SimulatedClock; use Run() for real time");
        // Apps may share one clock; advancing it once per App would make time run several times
        // too fast.
        if (clock && std::find(clocks.begin(), clocks.end(), clock) == clocks.end()) clocks.push_back(clock);
    }
    for (varn::SimulatedClock* clock : clocks) clock->Advance(dt);
    // Copy: a frame may add or remove Apps from the loop.
    const auto apps = _apps;
    for (App* app : apps) app->RunFrame();
}

void FrameLoop::RunFor(double seconds, double dt) {
    assert(dt > 0 && "FrameLoop: the step is positive");
    // Rounds to the nearest whole step: 0.02 s at 1/60 is 1.2 and runs one step.
    const auto steps = static_cast<long long>(std::llround(seconds / dt));
    for (long long i = 0; i < steps; ++i) Step(dt);
}

bool FrameLoop::RunUntil(const std::function<bool()>& predicate, double maxSeconds, double dt) {
    assert(dt > 0 && "FrameLoop: the step is positive");
    if (predicate()) return true;
    // Rounds up, so 1.2 steps become two. The small subtraction keeps a quotient such as
    // 60.0000000001, a product of floating point, from adding a 61st step.
    const auto steps = static_cast<long long>(std::ceil(maxSeconds / dt - 1e-9));
    for (long long i = 0; i < steps; ++i) {
        Step(dt);
        if (predicate()) return true;
    }
    return false;
}

void FrameLoop::Run(double frameRate, const std::function<void()>& perFrame) {
    assert(frameRate > 0);
    using clock = std::chrono::steady_clock;
    const auto period =
        std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / frameRate));
    // A deadline, not a delay: at 60 frames per second, a round that took 5 ms sleeps only the
    // remaining 11.7 ms or so.
    auto next = clock::now();
    while (!_apps.empty()) {
        const auto apps = _apps;
        for (App* app : apps) app->RunFrame();
        if (perFrame) perFrame();
        std::erase_if(_apps, [](App* app) { return app->quitRequested(); });
        next += period;
        const auto now = clock::now();
        if (next < now) next = now;  // a slow frame does not make the next ones rush
        std::this_thread::sleep_until(next);
    }
}

}  // namespace engine
