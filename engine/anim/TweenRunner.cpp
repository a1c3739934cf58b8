/*
 * Advances a list of value tweens once per pass and hands each interpolated value to a setter. The
 * typed Tween methods pack their values into four floats and wrap the setter, so Add and Update
 * deal with a single form. Cancelling a tween or losing its owner just marks the record finished;
 * erasing waits until no pass is running, because setters and actions may call back into the
 * runner. An update therefore goes through owner check, delay, start action, loop handling, and
 * then either an interpolated value or the end value and end action.
 */
#include "engine/anim/TweenRunner.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/core/PassGuard.h"
#include "engine/core/Time.h"

namespace engine {

namespace {
// Frame times are sums of clock differences and may land a hair short of a boundary.
constexpr double kSlack = 1e-6;
}  // namespace

struct TweenRunner::Tween {
    TweenId id = 0;
    // Sharing the token lets the tween ask whether its owner is gone without touching the owner's
    // own memory.
    std::shared_ptr<LifeToken> owner;
    // Tells a tween made without an owner from one whose owner died. OwnerGone tests it first,
    // since owner is null in the former case.
    bool hadOwner = false;
    std::array<float, 4> from{};
    std::array<float, 4> to{};
    double duration = 0;
    std::function<void(const std::array<float, 4>&)> apply;
    TweenSettings settings;
    // begun means that the first update has been seen; started means that the delay is over and
    // the start action is due or done.
    bool begun = false;
    bool started = false;
    bool finished = false;
    double elapsed = 0;  // since the beginning, delay included
    // Counts the completed runs that were followed by another, so it is 0 throughout the first
    // run.
    int runsDone = 0;

    bool OwnerGone() const { return hadOwner && (!owner->object || owner->object->IsDestroyed()); }
};

TweenRunner::TweenRunner(const Time& time) : _time(time) {}
TweenRunner::~TweenRunner() = default;

TweenId TweenRunner::Add(const Object* owner, std::array<float, 4> from, std::array<float, 4> to,
                         double duration, std::function<void(const std::array<float, 4>&)> apply,
                         TweenSettings settings) {
    // Zero is allowed: such a tween goes straight to its end value in the first update at which
    // its delay is over.
    assert(duration >= 0 && "a tween's duration is never negative");
    auto tween = std::make_unique<Tween>();
    // Ids start at 1 and count up, so an id kept after its tween has ended does not match a later
    // one.
    tween->id = _nextId++;
    tween->owner = owner ? owner->lifeToken() : nullptr;
    tween->hadOwner = owner != nullptr;
    tween->from = from;
    tween->to = to;
    tween->duration = duration;
    tween->apply = std::move(apply);
    tween->settings = std::move(settings);
    const TweenId id = tween->id;
    // A setter or action may add tweens during a pass. The vector may then reallocate, but the
    // Tween objects stay where they are, so Update's reference to the current one holds.
    _tweens.push_back(std::move(tween));
    return id;
}

TweenId TweenRunner::TweenFloat(const Object* owner, float from, float to, double duration,
                                std::function<void(float)> setter, TweenSettings settings) {
    // The three unused channels are zero at both ends and the wrapper ignores them.
    return Add(
        owner, {from}, {to}, duration, [setter = std::move(setter)](const auto& v) { setter(v[0]); },
        std::move(settings));
}

TweenId TweenRunner::TweenVector2(const Object* owner, Vector2 from, Vector2 to, double duration,
                                  std::function<void(Vector2)> setter, TweenSettings settings) {
    return Add(
        owner, {from.x, from.y}, {to.x, to.y}, duration,
        [setter = std::move(setter)](const auto& v) {
            setter({v[0], v[1]});
        },
        std::move(settings));
}

TweenId TweenRunner::TweenVector3(const Object* owner, Vector3 from, Vector3 to, double duration,
                                  std::function<void(Vector3)> setter, TweenSettings settings) {
    return Add(
        owner, {from.x, from.y, from.z}, {to.x, to.y, to.z}, duration,
        [setter = std::move(setter)](const auto& v) {
            setter({v[0], v[1], v[2]});
        },
        std::move(settings));
}

TweenId TweenRunner::TweenColor(const Object* owner, Color from, Color to, double duration,
                                std::function<void(Color)> setter, TweenSettings settings) {
    return Add(
        owner, {from.r, from.g, from.b, from.a}, {to.r, to.g, to.b, to.a}, duration,
        [setter = std::move(setter)](const auto& v) {
            setter({v[0], v[1], v[2], v[3]});
        },
        std::move(settings));
}

void TweenRunner::Cancel(TweenId id) {
    // Marking leaves the value where the last update put it and runs no end action. Erasing here
    // could destroy the tween whose action is making this call.
    for (auto& t : _tweens)
        if (t->id == id) t->finished = true;
}

void TweenRunner::CancelAll(const Object* owner) {
    // A null owner gives a null token, which selects the tweens that were created without an
    // owner.
    const LifeToken* token = owner ? owner->lifeToken().get() : nullptr;
    for (auto& t : _tweens)
        if (t->owner.get() == token) t->finished = true;
}

bool TweenRunner::IsTweening(TweenId id) const {
    return std::any_of(_tweens.begin(), _tweens.end(),
                       [&](const auto& t) { return t->id == id && !t->finished && !t->OwnerGone(); });
}

bool TweenRunner::IsTweening(const Object* owner) const {
    const LifeToken* token = owner ? owner->lifeToken().get() : nullptr;
    return std::any_of(_tweens.begin(), _tweens.end(), [&](const auto& t) {
        return t->owner.get() == token && !t->finished && !t->OwnerGone();
    });
}

std::size_t TweenRunner::activeCount() const {
    return static_cast<std::size_t>(std::count_if(
        _tweens.begin(), _tweens.end(), [](const auto& t) { return !t->finished && !t->OwnerGone(); }));
}

void TweenRunner::Update() {
    {
        PassGuard guard(_depth);
        // The count is taken once, so tweens added by setters or actions wait for the next pass.
        const std::size_t count = _tweens.size();
        for (std::size_t i = 0; i < count; ++i) {
            Tween& t = *_tweens[i];
            if (t.finished) continue;
            if (t.OwnerGone()) {
                t.finished = true;
                continue;
            }
            const double dt = t.settings.ignoreTimeScale ? _time.unscaledDeltaTime() : _time.deltaTime();
            // The first update adds no time, so a tween is not charged for the part of the frame
            // before it existed.
            if (!t.begun)
                t.begun = true;
            else
                t.elapsed += dt;
            if (!t.started) {
                if (t.elapsed + kSlack < t.settings.delay) continue;
                t.started = true;
                if (t.settings.onStart) {
                    auto onStart = t.settings.onStart;
                    onStart();
                    // The start action may have cancelled this tween or destroyed its owner; the
                    // setter must not run then.
                    if (t.finished || t.OwnerGone()) continue;
                }
            }
            // Zero duration skips the division and counts as complete. For the rounding below, a
            // duration of 2 with 1.9999995 elapsed and no delay is 5e-7 seconds short, so it
            // becomes exactly 1.
            double progress = t.duration > 0 ? (t.elapsed - t.settings.delay) / t.duration : 1.0;
            // A hair short of the end of a run counts as the end.
            if (const double whole = std::round(progress);
                whole > progress && (whole - progress) * t.duration < kSlack)
                progress = whole;
            // One long frame can finish several runs: with duration 1, no delay, endless Restart
            // and 2.5 elapsed, two turns leave progress at 0.5.
            while (progress >= 1.0) {
                // With loopCount 3, runs one and two are followed by another and the third ends
                // the tween. A negative count has no limit, and zero duration does not loop.
                const bool loops = t.settings.loop != LoopType::None &&
                                   (t.settings.loopCount < 0 || t.runsDone + 1 < t.settings.loopCount) &&
                                   t.duration > 0;
                if (!loops) break;
                ++t.runsDone;
                // Subtracting instead of resetting carries the overshoot into the next run, so
                // loops do not drift.
                t.elapsed -= t.duration;
                if (t.settings.loop == LoopType::PingPong) std::swap(t.from, t.to);
                progress -= 1.0;
            }
            if (progress >= 1.0) {
                // Uses the stored end value, free of interpolation rounding. PingPong has swapped
                // the ends after each earlier run, so with loopCount 2 this is the original start
                // value.
                t.apply(t.to);
                // Set before the end action, so IsTweening already answers false inside it.
                t.finished = true;
                if (t.settings.onComplete) {
                    auto onComplete = t.settings.onComplete;
                    onComplete();
                }
                continue;
            }
            // Back curves take k outside 0..1, so the value may pass either end for a while.
            const float k = Easing::Evaluate(t.settings.ease, static_cast<float>(progress));
            std::array<float, 4> value{};
            for (std::size_t c = 0; c < 4; ++c) value[c] = t.from[c] + (t.to[c] - t.from[c]) * k;
            t.apply(value);
        }
    }
    // A nested Update leaves erasing to the outermost one, whose loop still indexes the list.
    if (_depth == 0) std::erase_if(_tweens, [](const auto& t) { return t->finished; });
}

void TweenRunner::DropDeadOwners() {
    for (auto& t : _tweens)
        if (t->OwnerGone()) t->finished = true;
    if (_depth == 0) std::erase_if(_tweens, [](const auto& t) { return t->finished; });
}

}  // namespace engine

namespace engine {

void TweenRunner::Clear() {
    // The list is emptied before the records die, so destructors of captured objects that call the
    // runner do not meet a half-destroyed list.
    auto tweens = std::move(_tweens);
    _tweens.clear();
}

}  // namespace engine
