/*
 * Runs delayed calls and routines in passes: Run() fires the calls that are due, then resumes the
 * routines whose wait is over. Cancelling a call or ending a routine sets a flag on its entry, and
 * a sweep removes flagged entries later; while _inPass is set, the other methods leave that sweep
 * to Run(), so its indexes hold while user code runs. Resume() advances a routine's code, and
 * Finish() destroys its frame.
 */
#include "engine/core/Scheduler.h"

#include <algorithm>
#include <cassert>
#include <exception>

#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace engine {

namespace {
// Slack for "due at t": frame times are sums of steps and may land a hair below t.
constexpr double kEpsilon = 1e-6;

// A null owner gives a null token, so cancelling or querying with no owner matches exactly the
// entries that were made without one.
const LifeToken* TokenOf(const Object* owner) {
    return owner ? owner->lifeToken().get() : nullptr;
}
}  // namespace

// Shared so that the due list in Run() keeps an entry alive even if _calls lets go of it
// meanwhile.
struct Scheduler::Call {
    std::shared_ptr<LifeToken> owner;
    bool hadOwner = false;
    std::string name;
    double due = 0;
    double interval = 0;
    bool repeating = false;
    bool cancelled = false;
    std::uint64_t seq = 0;
    std::function<void()> action;
};

// Allocated on its own because the promises keep a pointer to `state`, which must not move when
// _routines grows. `top` is the outermost coroutine and owns the chain; state.leaf is the one to
// resume.
struct Scheduler::Running {
    detail::RoutineState state;
    Routine::Handle top;
    std::shared_ptr<LifeToken> owner;
    bool hadOwner = false;
    bool running = false;
    bool stopRequested = false;
    bool dead = false;
};

Scheduler::Scheduler(const Time& time) : _time(time) {}

Scheduler::~Scheduler() {
    Clear();
}

void Scheduler::Clear() {
    // Frames may run destructors that call back into us; take them out first.
    // Until nothing is left: a frame's destructors may start or schedule more.
    while (!_calls.empty() || !_routines.empty()) {
        auto calls = std::move(_calls);
        _calls.clear();
        auto routines = std::move(_routines);
        _routines.clear();
        for (auto& r : routines)
            if (r->top) std::exchange(r->top, {}).destroy();
    }
}

// hadOwner tells an entry that never had an owner, which does not expire this way, from one whose
// owner was freed or marked. With an owner the token is never null, so it can be read directly.
bool Scheduler::OwnerGone(const std::shared_ptr<LifeToken>& token, bool hadOwner) {
    if (!hadOwner) return false;
    return !token->object || token->object->IsDestroyed();
}

void Scheduler::InvokeDelayed(const Object* owner, std::string name, double seconds,
                              std::function<void()> action) {
    auto call = std::make_shared<Call>();
    call->owner = owner ? owner->lifeToken() : nullptr;
    call->hadOwner = owner != nullptr;
    call->name = std::move(name);
    // A negative delay counts as zero. A call added by an action still waits for the next pass,
    // since Run() has already picked its due list.
    call->due = _time.time() + std::max(0.0, seconds);
    call->seq = _nextSeq++;
    call->action = std::move(action);
    _calls.push_back(std::move(call));
}

void Scheduler::InvokeRepeating(const Object* owner, std::string name, double delay, double interval,
                                std::function<void()> action) {
    InvokeDelayed(owner, std::move(name), delay, std::move(action));
    // Relies on InvokeDelayed having just appended the entry at the back.
    _calls.back()->repeating = true;
    _calls.back()->interval = interval;
}

void Scheduler::CancelInvoke(const Object* owner, std::string_view name) {
    const LifeToken* token = TokenOf(owner);
    for (auto& call : _calls)
        if (call->owner.get() == token && call->name == name) call->cancelled = true;
    if (!_inPass) std::erase_if(_calls, [](const auto& c) { return c->cancelled; });
}

void Scheduler::CancelInvoke(const Object* owner) {
    const LifeToken* token = TokenOf(owner);
    for (auto& call : _calls)
        if (call->owner.get() == token) call->cancelled = true;
    if (!_inPass) std::erase_if(_calls, [](const auto& c) { return c->cancelled; });
}

// A one-shot call is flagged before its action runs, so it no longer counts as invoking inside its
// own action; a repeating one does.
bool Scheduler::IsInvoking(const Object* owner, std::string_view name) const {
    const LifeToken* token = TokenOf(owner);
    return std::any_of(_calls.begin(), _calls.end(), [&](const auto& c) {
        return !c->cancelled && c->owner.get() == token && c->name == name &&
               !OwnerGone(c->owner, c->hadOwner);
    });
}

bool Scheduler::IsInvoking(const Object* owner) const {
    const LifeToken* token = TokenOf(owner);
    return std::any_of(_calls.begin(), _calls.end(), [&](const auto& c) {
        return !c->cancelled && c->owner.get() == token && !OwnerGone(c->owner, c->hadOwner);
    });
}

RoutineHandle Scheduler::StartRoutine(const Object* owner, Routine routine) {
    assert(routine.valid() && "StartRoutine: the routine was moved from or already started");
    auto running = std::make_unique<Running>();
    running->state.id = _nextRoutineId++;
    running->state.scheduler = this;
    running->top = routine.Release();
    // Must be set before the first resume, because every wait inside the routine reaches the
    // Scheduler through this pointer.
    running->top.promise().state = &running->state;
    running->state.leaf = running->top;
    running->owner = owner ? owner->lifeToken() : nullptr;
    running->hadOwner = owner != nullptr;
    Running& ref = *running;
    _routines.push_back(std::move(running));
    const RoutineHandle handle{ref.state.id};
    // A routine started for an owner that is already gone never runs. The caller still gets a
    // handle, for which IsRunning() is false.
    if (OwnerGone(ref.owner, ref.hadOwner)) {
        Finish(_routines.size() - 1);
        return handle;
    }
    Resume(ref);
    return handle;
}

// Returns _routines.size() when the id is unknown or its routine is dead; callers compare with
// that value.
std::size_t Scheduler::IndexOf(std::uint64_t id) const {
    for (std::size_t i = 0; i < _routines.size(); ++i)
        if (_routines[i]->state.id == id && !_routines[i]->dead) return i;
    return _routines.size();
}

void Scheduler::StopRoutine(RoutineHandle handle) {
    const std::size_t index = IndexOf(handle.id);
    if (index == _routines.size()) return;
    if (_routines[index]->running) {
        // It is stopping itself: the frame is destroyed once it has suspended.
        _routines[index]->stopRequested = true;
        return;
    }
    Finish(index);
}

void Scheduler::StopAllRoutines(const Object* owner) {
    const LifeToken* token = TokenOf(owner);
    for (std::size_t i = 0; i < _routines.size(); ++i) {
        auto& r = *_routines[i];
        if (r.dead || r.owner.get() != token) continue;
        // A running routine cannot have its frame destroyed under it, so Resume() finishes it
        // after it next suspends.
        if (r.running)
            r.stopRequested = true;
        else
            Finish(i);
    }
}

bool Scheduler::IsRunning(RoutineHandle handle) const {
    return IndexOf(handle.id) != _routines.size();
}

std::size_t Scheduler::routineCount() const {
    return static_cast<std::size_t>(
        std::count_if(_routines.begin(), _routines.end(), [](const auto& r) { return !r->dead; }));
}

void Scheduler::SuspendFor(detail::RoutineState& state, double seconds) {
    state.wait = detail::WaitKind::Seconds;
    state.due = _time.time() + std::max(0.0, seconds);
}

void Scheduler::SuspendFrame(detail::RoutineState& state) {
    state.wait = detail::WaitKind::Frame;
    // Records the current frame; Run() needs a strictly greater one. A wait begun in frame 10 ends
    // in frame 11, even if another pass happens within frame 10.
    state.frame = _time.frameCount();
}

void Scheduler::Resume(Running& running) {
    running.running = true;
    // The old wait is wiped first, so that whatever is found after resume() was set by the code
    // that just ran.
    running.state.wait = detail::WaitKind::None;
    running.state.until = nullptr;
    // One resume may cross several coroutines: a child that ends transfers straight to its parent.
    // That is why the test below looks at `top` and not at the leaf.
    running.state.leaf.resume();
    running.running = false;
    if (running.top.done() || running.stopRequested) {
        if (running.top.done() && running.top.promise().exception) {
            try {
                std::rethrow_exception(running.top.promise().exception);
            } catch (const std::exception& e) {
                Log::Error(std::string("a routine ended with an exception: ") + e.what());
            } catch (...) {
                Log::Error("a routine ended with an exception of an unknown type");
            }
        }
        // Looked up by address, as the caller passes no index.
        for (std::size_t i = 0; i < _routines.size(); ++i)
            if (_routines[i].get() == &running) Finish(i);
    }
}

// Marks the entry dead and empties the handle before destroying the frame, so destructors in the
// frame that try to stop the same routine find nothing to do. The entry itself stays in _routines
// until a sweep.
void Scheduler::Finish(std::size_t index) {
    auto& r = *_routines[index];
    r.dead = true;
    if (r.top) std::exchange(r.top, {}).destroy();
}

void Scheduler::Run() {
    // Cleared however the pass ends (an action may throw).
    struct InPass {
        bool& flag;
        explicit InPass(bool& f) : flag(f) { flag = true; }
        ~InPass() { flag = false; }
    } inPass(_inPass);
    const double now = _time.time();
    const std::int64_t frame = _time.frameCount();

    std::vector<std::shared_ptr<Call>> due;
    // Picks the due calls before running any, since actions may add to _calls. With the slack, a
    // call due at 1.0 already runs at a frame time of 0.9999995.
    for (const auto& call : _calls)
        if (!call->cancelled && call->due <= now + kEpsilon) due.push_back(call);
    // Earlier due times go first and ties keep the order of scheduling: for due times 2.0 (seq 7),
    // 1.5 (seq 8) and 2.0 (seq 4) the order is 8, 4, 7.
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return a->due != b->due ? a->due < b->due : a->seq < b->seq;
    });
    for (const auto& call : due) {
        // An earlier action in this pass may have cancelled it.
        if (call->cancelled) continue;
        if (OwnerGone(call->owner, call->hadOwner)) {
            call->cancelled = true;
            continue;
        }
        // Settled before the action, so a one-shot that throws is not run again. A late repeating
        // call catches up one step per pass: due 1.0, interval 0.5, now 2.2 runs once and becomes
        // due at 1.5, which the next pass picks up. An interval of zero or less means once per
        // pass.
        if (call->repeating)
            call->due = call->interval > 0 ? call->due + call->interval : now;
        else
            call->cancelled = true;
        auto action = call->action;  // the call may cancel itself while it runs
        action();
    }
    std::erase_if(_calls, [](const auto& c) { return c->cancelled; });

    // Taken after the calls, so a routine started by an action is checked in this pass, while one
    // started by a routine below waits for the next pass.
    const std::size_t count = _routines.size();
    for (std::size_t i = 0; i < count; ++i) {
        Running& r = *_routines[i];
        if (r.dead || r.running) continue;
        if (OwnerGone(r.owner, r.hadOwner)) {
            Finish(i);
            continue;
        }
        bool ready = false;
        switch (r.state.wait) {
            case detail::WaitKind::Seconds:
                ready = now + kEpsilon >= r.state.due;
                break;
            case detail::WaitKind::Frame:
                ready = frame > r.state.frame;
                break;
            case detail::WaitKind::Until:
                ready = r.state.until && r.state.until();
                break;
            case detail::WaitKind::None:
                ready = false;
                break;
        }
        // The predicate may have stopped this very routine, leaving no frame to resume.
        if (ready && !r.dead) Resume(r);
    }
    std::erase_if(_routines, [](const auto& r) { return r->dead && !r->running; });
}

// Flags calls and finishes routines whose owner is gone. A routine that is running right now is
// skipped; a later pass finds its owner gone and finishes it.
void Scheduler::DropDeadOwners() {
    for (auto& call : _calls)
        if (OwnerGone(call->owner, call->hadOwner)) call->cancelled = true;
    if (!_inPass) std::erase_if(_calls, [](const auto& c) { return c->cancelled; });
    // Goes by index because destructors run by Finish() may start routines and grow the vector.
    for (std::size_t i = 0; i < _routines.size(); ++i) {
        auto& r = *_routines[i];
        if (!r.dead && !r.running && OwnerGone(r.owner, r.hadOwner)) Finish(i);
    }
    if (!_inPass) std::erase_if(_routines, [](const auto& r) { return r->dead && !r->running; });
}

}  // namespace engine
