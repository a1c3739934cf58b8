// MainThreadDispatcher: hands work from foreign threads (the push service calls back on its own
// thread) to the main loop. Enqueue() is safe from any thread; every frame the dispatcher runs
// what was queued, in order, on the main loop. One per App, surviving scene loads.
//
// A foreign thread never touches the App: it keeps the dispatcher's queue (queue()), which
// outlives the dispatcher, so work handed over after the dispatcher is gone is simply not done.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/Behaviour.h"

namespace varn {

class DispatchQueue {
  public:
    void Enqueue(std::function<void()> action);
    // Takes everything queued so far, in order, and leaves the queue empty.
    std::vector<std::function<void()>> TakeAll();
    // After Close() the queue drops whatever is handed to it.
    void Close();

  private:
    std::mutex _mutex;
    std::vector<std::function<void()>> _actions;
    bool _closed = false;
};

class MainThreadDispatcher : public engine::Behaviour {
  public:
    // The current App's dispatcher, or nullptr (main loop only).
    static MainThreadDispatcher* instance();

    void Enqueue(std::function<void()> action) { _queue->Enqueue(std::move(action)); }
    // For foreign threads: hold this, not the dispatcher.
    const std::shared_ptr<DispatchQueue>& queue() const { return _queue; }

  protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

  private:
    std::shared_ptr<DispatchQueue> _queue = std::make_shared<DispatchQueue>();
};

}  // namespace varn
