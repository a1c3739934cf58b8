// Time: the frame times of one App, as behaviours read them. `time` is scaled game time since
// the App started (it stops while the App is in the background and not running frames),
// `deltaTime` the scaled length of the current frame, `unscaledDeltaTime` the same before
// the time scale, `realtimeSinceStartup` the clock's time since start (always moving),
// `frameCount` the number of frames run (1 during the first frame).
#pragma once

#include <cassert>
#include <cstdint>

namespace engine {

class Time {
  public:
    double time() const { return _time; }
    double deltaTime() const { return _deltaTime; }
    double unscaledTime() const { return _unscaledTime; }
    double unscaledDeltaTime() const { return _unscaledDeltaTime; }
    double realtimeSinceStartup() const { return _realtime; }
    std::int64_t frameCount() const { return _frameCount; }
    double timeScale() const { return _timeScale; }
    void SetTimeScale(double scale) {
        assert(scale >= 0 && "Time::SetTimeScale: the scale is never negative");
        _timeScale = scale;
    }

    // Called by App at the start of each frame.
    void BeginFrame(double unscaledDelta, double realtime) {
        _unscaledDeltaTime = unscaledDelta;
        _deltaTime = unscaledDelta * _timeScale;
        _unscaledTime += unscaledDelta;
        _time += _deltaTime;
        _realtime = realtime;
        ++_frameCount;
    }
    void SetRealtime(double realtime) { _realtime = realtime; }

  private:
    double _time = 0;
    double _deltaTime = 0;
    double _unscaledTime = 0;
    double _unscaledDeltaTime = 0;
    double _realtime = 0;
    double _timeScale = 1;
    std::int64_t _frameCount = 0;
};

}  // namespace engine
