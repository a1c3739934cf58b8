/*
 * Carries actions from any thread to the main loop through a mutex-guarded queue. Update takes the
 * whole batch out each frame and runs it in order, and OnDestroy closes the queue that foreign
 * threads may still hold.
 */
#include "src/util/MainThreadDispatcher.h"

#include "engine/app/SingleInstance.h"
#include "engine/core/BehaviourRegistry.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(MainThreadDispatcher);

void DispatchQueue::Enqueue(std::function<void()> action) {
    if (!action) return;
    std::lock_guard lock(_mutex);
    // Tested under the lock that Close takes, so no action can slip in after the queue was
    // cleared.
    if (!_closed) _actions.push_back(std::move(action));
}

std::vector<std::function<void()>> DispatchQueue::TakeAll() {
    std::lock_guard lock(_mutex);
    return std::exchange(_actions, {});
}

void DispatchQueue::Close() {
    std::lock_guard lock(_mutex);
    _closed = true;
    _actions.clear();
}

MainThreadDispatcher* MainThreadDispatcher::instance() {
    return engine::SingleInstance<MainThreadDispatcher>::Get();
}

void MainThreadDispatcher::Awake() {
    engine::SingleInstance<MainThreadDispatcher>::Claim(*this);
}

void MainThreadDispatcher::Update() {
    // Run outside the lock, so an action may enqueue more work (it runs next frame).
    for (auto& action : _queue->TakeAll()) action();
}

void MainThreadDispatcher::OnDestroy() {
    _queue->Close();
    engine::SingleInstance<MainThreadDispatcher>::Release(*this);
}

}  // namespace varn
