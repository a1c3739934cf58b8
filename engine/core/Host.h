// Host: the device that a live node tree belongs to, as the layers under the App see it: the
// dispatch point of the behaviours' hooks, the scheduler, the frame times, the screen size, the
// end-of-frame destroy queue, the device's debug switch and typed slots for per-device state.
// The App (engine/app) is the one host; the node tree reaches it only through this, so that
// core includes nothing above itself.
//
// Slots: Slot<T>() creates a T on first use and keeps it until the App frees the slots (after
// its scenes), in reverse order of creation. Not thread-safe: one thread drives a host.
#pragma once

#include <cstddef>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/Vector.h"

namespace engine {

class App;
class BehaviourDispatch;
class Object;
class Scheduler;
class Time;

class Host {
  public:
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The host whose frame (or callback) is running on this thread, or nullptr.
    static Host* CurrentOrNull();
    // Makes `host` current on this thread and answers the one that was (ScopedCurrentApp).
    static Host* SwapCurrent(Host* host);

    // The whole device, for the game's code above the engine.
    App& app() const { return _app; }

    virtual BehaviourDispatch& dispatch() = 0;
    virtual Scheduler& scheduler() = 0;
    // The frame times.
    virtual const Time& time() const = 0;
    virtual Vector2 screenSize() const = 0;
    // Used by Object::Destroy: the object is freed at the end of the frame.
    virtual void QueueDestroy(Object& object) = 0;
    // After objects were freed outside the end of the frame (a scene unloaded).
    virtual void AfterObjectsFreed() = 0;

    // This device's debug switch: while off, the Debug and Info lines logged while this device
    // is current are dropped (the process-wide switch of Log still applies to every line).
    void SetDebugLogEnabled(bool enabled) { _debugLogEnabled = enabled; }
    bool debugLogEnabled() const { return _debugLogEnabled; }

    // --- per-device singletons
    template <typename T>
    T& Slot() {
        if (T* existing = FindSlot<T>()) return *existing;
        auto holder = std::make_unique<SlotHolder<T>>();
        T& ref = holder->value;
        _slotIndex.emplace(std::type_index(typeid(T)), _slots.size());
        _slots.push_back(std::move(holder));
        return ref;
    }
    template <typename T>
    T* FindSlot() {
        auto it = _slotIndex.find(std::type_index(typeid(T)));
        return it == _slotIndex.end() ? nullptr : &static_cast<SlotHolder<T>&>(*_slots[it->second]).value;
    }

  protected:
    explicit Host(App& self) : _app(self) {}
    virtual ~Host();
    // Frees the slots, last created first.
    void FreeSlots();

  private:
    struct SlotBase {
        virtual ~SlotBase() = default;
    };
    template <typename T>
    struct SlotHolder final : SlotBase {
        T value{};
    };

    App& _app;
    std::vector<std::unique_ptr<SlotBase>> _slots;
    std::unordered_map<std::type_index, std::size_t> _slotIndex;
    bool _debugLogEnabled = true;
};

}  // namespace engine
