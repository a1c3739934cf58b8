// Routine: a C++20 coroutine that the App's Scheduler resumes from its frame loop. Inside one:
//   co_await WaitSeconds(s);      resume in the first frame whose game time is >= now + s
//   co_await WaitFrame();         resume in the next frame
//   co_await WaitUntil(pred);     resume in the first scheduler pass where pred() is true
//                                 (no suspension at all if it is true already)
//   co_await OtherRoutine(...);   run it to completion inside this one
// A Routine does nothing until it is started (Scheduler::StartRoutine / Behaviour::StartRoutine),
// which runs it synchronously up to its first suspension. A routine whose owner is destroyed,
// or that is stopped, is destroyed where it waits, without resuming. An exception that escapes
// a started routine ends it and is written to the log; one that escapes an awaited routine is
// rethrown in the awaiting one.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace engine {

class Scheduler;

namespace detail {

enum class WaitKind { None, Seconds, Frame, Until };

// What a running routine waits for; owned by the Scheduler.
struct RoutineState {
    std::uint64_t id = 0;
    Scheduler* scheduler = nullptr;
    std::coroutine_handle<> leaf;  // the innermost suspended coroutine: the one to resume
    WaitKind wait = WaitKind::None;
    double due = 0;
    std::int64_t frame = 0;
    std::function<bool()> until;
};

}  // namespace detail

class Routine {
  public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle finished) noexcept;
        void await_resume() const noexcept {}
    };

    struct promise_type {
        detail::RoutineState* state = nullptr;
        std::coroutine_handle<> continuation;
        std::exception_ptr exception;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        FinalAwaiter final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() { exception = std::current_exception(); }
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            _handle = std::exchange(other._handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool valid() const { return static_cast<bool>(_handle); }

    // Awaiting a routine from another: the child starts at once and shares the parent's state.
    bool await_ready() const noexcept { return !_handle || _handle.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume() const;

  private:
    friend class Scheduler;
    explicit Routine(Handle handle) : _handle(handle) {}
    Handle Release() { return std::exchange(_handle, {}); }
    void Reset() {
        if (_handle) std::exchange(_handle, {}).destroy();
    }

    Handle _handle;
};

struct WaitSeconds {
    explicit WaitSeconds(double s) : seconds(s) {}
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle waiting) const;
    void await_resume() const noexcept {}
};

struct WaitFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle waiting) const;
    void await_resume() const noexcept {}
};

struct WaitUntil {
    explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
    std::function<bool()> predicate;
    bool await_ready() const { return predicate(); }
    void await_suspend(Routine::Handle waiting);
    void await_resume() const noexcept {}
};

// Identifies a started routine; stays valid (and harmless) after the routine ends.
struct RoutineHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(RoutineHandle, RoutineHandle) = default;
};

}  // namespace engine
