// FrameLoop: drives one or several Apps. With simulated clocks (tests, bots) Step(dt) advances
// each distinct clock once and then runs every App's frame in the order they were added, so
// four devices sharing one SimulatedClock see the same time. With real clocks, Run() paces
// frames at a target rate until every App has asked to quit.
#pragma once

#include <functional>
#include <vector>

namespace engine {

class App;

class FrameLoop {
  public:
    static constexpr double kDefaultStep = 1.0 / 60.0;

    FrameLoop() = default;
    explicit FrameLoop(std::vector<App*> apps) : _apps(std::move(apps)) {}

    void Add(App& app);
    void Remove(App& app);
    const std::vector<App*>& apps() const { return _apps; }

    // Simulated clocks only (asserts otherwise).
    void Step(double dt = kDefaultStep);
    void RunFor(double seconds, double dt = kDefaultStep);
    // Steps until the predicate holds (checked before the first step and after each one) or
    // maxSeconds have passed; answers whether it held.
    bool RunUntil(const std::function<bool()>& predicate, double maxSeconds, double dt = kDefaultStep);

    // Real clocks: runs frames at `frameRate` per second; `perFrame` (the window's event pump
    // and drawing) runs after each round of frames. Apps that quit leave the loop; it returns
    // when none is left.
    void Run(double frameRate = 60, const std::function<void()>& perFrame = {});

  private:
    std::vector<App*> _apps;
};

}  // namespace engine
