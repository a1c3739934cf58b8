/*
 * Passes control between nested routines and records what a suspended one waits for. Awaiting a
 * child makes it the leaf, and its end makes the parent the leaf again. The wait types write into
 * the state shared by the whole chain, which the Scheduler reads to decide when to resume the
 * leaf.
 */
#include "engine/core/Routine.h"

#include <cassert>

#include "engine/core/Scheduler.h"

namespace engine {

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle finished) noexcept {
    auto& promise = finished.promise();
    if (promise.continuation) {
        // Back to the awaiting routine; its Routine object frees this frame after await_resume.
        promise.state->leaf = promise.continuation;
        return promise.continuation;
    }
    // A top routine has no continuation, so control returns to whoever called resume(), and the
    // frame stays suspended at its end where done() can be asked.
    return std::noop_coroutine();
}

std::coroutine_handle<> Routine::await_suspend(Handle parent) noexcept {
    auto& child = _handle.promise();
    child.state = parent.promise().state;
    child.continuation = parent;
    child.state->leaf = _handle;
    return _handle;
}

void Routine::await_resume() const {
    if (_handle && _handle.promise().exception) std::rethrow_exception(_handle.promise().exception);
}

namespace {

detail::RoutineState& StateOf(Routine::Handle waiting) {
    detail::RoutineState* state = waiting.promise().state;
    assert(state && "a Routine awaits only once it has been started by a Scheduler");
    state->leaf = waiting;
    return *state;
}

}  // namespace

void WaitSeconds::await_suspend(Routine::Handle waiting) const {
    auto& state = StateOf(waiting);
    state.scheduler->SuspendFor(state, seconds);
}

void WaitFrame::await_suspend(Routine::Handle waiting) const {
    auto& state = StateOf(waiting);
    state.scheduler->SuspendFrame(state);
}

void WaitUntil::await_suspend(Routine::Handle waiting) {
    auto& state = StateOf(waiting);
    state.wait = detail::WaitKind::Until;
    state.until = predicate;
}

}  // namespace engine
