// TweenRunner: the value tweens of one App. A tween moves a float, a Vector2, a Vector3 or a
// Color from a start to an end value through a setter, over a duration after an optional
// delay, along an easing curve. Timing (game time, scaled unless told otherwise):
//   - the first update after creation is the tween's beginning: it starts the delay; once the
//     delay is over the start action runs and the setter gets the start value;
//   - each later update advances it by the frame's delta;
//   - the last update sets the end value exactly, then the end action runs.
// A tween is bound to an owner Object and dropped silently (no end action) when the owner is
// destroyed; it can be cancelled by id or by owner, also from its own actions.
// Loops: Restart begins again from the start, PingPong goes back and forth; loopCount counts
// the runs (-1 forever); the end action runs after the last run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/anim/Easing.h"
#include "engine/core/Color.h"
#include "engine/core/Object.h"
#include "engine/core/Vector.h"

namespace engine {

class Time;

using TweenId = std::uint64_t;

enum class LoopType { None, Restart, PingPong };

struct TweenSettings {
    double delay = 0;
    Ease ease = Ease::Linear;
    std::function<void()> onStart;
    std::function<void()> onComplete;
    LoopType loop = LoopType::None;
    int loopCount = -1;
    bool ignoreTimeScale = false;
};

class TweenRunner {
  public:
    explicit TweenRunner(const Time& time);
    ~TweenRunner();
    TweenRunner(const TweenRunner&) = delete;
    TweenRunner& operator=(const TweenRunner&) = delete;

    TweenId TweenFloat(const Object* owner, float from, float to, double duration,
                       std::function<void(float)> setter, TweenSettings settings = {});
    TweenId TweenVector2(const Object* owner, Vector2 from, Vector2 to, double duration,
                         std::function<void(Vector2)> setter, TweenSettings settings = {});
    TweenId TweenVector3(const Object* owner, Vector3 from, Vector3 to, double duration,
                         std::function<void(Vector3)> setter, TweenSettings settings = {});
    TweenId TweenColor(const Object* owner, Color from, Color to, double duration,
                       std::function<void(Color)> setter, TweenSettings settings = {});

    void Cancel(TweenId id);
    void CancelAll(const Object* owner);
    bool IsTweening(TweenId id) const;
    bool IsTweening(const Object* owner) const;
    std::size_t activeCount() const;

    // The frame's pass (App calls it after the scheduler).
    void Update();
    void DropDeadOwners();
    void Clear();

  private:
    struct Tween;
    TweenId Add(const Object* owner, std::array<float, 4> from, std::array<float, 4> to, double duration,
                std::function<void(const std::array<float, 4>&)> apply, TweenSettings settings);

    const Time& _time;
    std::vector<std::unique_ptr<Tween>> _tweens;
    TweenId _nextId = 1;
    int _depth = 0;
};

}  // namespace engine
