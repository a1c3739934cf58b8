// Scheduler: the timed work of one App that is not a per-frame update: delayed calls (once or
// repeating) and routines, each bound to an owner Object (or to nobody: nullptr).
//
// Delayed calls are named per owner, so InvokeDelayed(owner, "RejoinGame", 2, f) can be
// cancelled by CancelInvoke(owner, "RejoinGame"). A call due at game time t runs in the first
// frame whose time is >= t, in the order of due time then of scheduling; a call scheduled
// while the scheduler is running its pass runs at the earliest in the next frame. Calls and
// routines of an owner that is destroyed (or marked destroyed) never run again.
//
// Routines: see Routine.h. Not thread-safe: all of it runs on the App's frame loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Routine.h"

namespace engine {

class Time;

class Scheduler {
  public:
    explicit Scheduler(const Time& time);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    const Time& time() const { return _time; }

    void InvokeDelayed(const Object* owner, std::string name, double seconds, std::function<void()> action);
    // First run after `delay`, then every `interval` seconds (every frame if interval <= 0).
    void InvokeRepeating(const Object* owner, std::string name, double delay, double interval,
                         std::function<void()> action);
    void CancelInvoke(const Object* owner, std::string_view name);
    void CancelInvoke(const Object* owner);
    bool IsInvoking(const Object* owner, std::string_view name) const;
    bool IsInvoking(const Object* owner) const;

    RoutineHandle StartRoutine(const Object* owner, Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines(const Object* owner);
    bool IsRunning(RoutineHandle handle) const;
    std::size_t routineCount() const;

    // The frame's pass: due calls, then routines whose wait is over.
    void Run();
    // Drops the calls and routines of owners that are gone; the App calls it after freeing
    // objects so that routine frames are destroyed promptly.
    void DropDeadOwners();
    // Drops every call and routine (App shutdown).
    void Clear();

    // Used by the awaitables of Routine.h.
    void SuspendFor(detail::RoutineState& state, double seconds);
    void SuspendFrame(detail::RoutineState& state);

  private:
    struct Call;
    struct Running;

    static bool OwnerGone(const std::shared_ptr<LifeToken>& token, bool hadOwner);
    void Resume(Running& running);
    void Finish(std::size_t index);
    std::size_t IndexOf(std::uint64_t id) const;

    const Time& _time;
    std::vector<std::shared_ptr<Call>> _calls;
    std::vector<std::unique_ptr<Running>> _routines;
    std::uint64_t _nextSeq = 1;
    std::uint64_t _nextRoutineId = 1;
    bool _inPass = false;
};

}  // namespace engine
