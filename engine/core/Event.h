// Event<Args...>: a typed multicast event. Listeners are called in subscription order;
// raising with no listener does nothing. Subscribe() returns a Subscription handle owned by
// the subscriber: dropping the handle (or calling Reset) unsubscribes. A listener may
// unsubscribe itself or others while the event is being raised; listeners added during a
// raise are called from the next raise on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : _cancel(std::exchange(other._cancel, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            Reset();
            _cancel = std::exchange(other._cancel, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    void Reset() {
        if (_cancel) std::exchange(_cancel, nullptr)();
    }
    bool active() const { return static_cast<bool>(_cancel); }

private:
    std::function<void()> _cancel;
};

template <typename... Args>
class Event {
public:
    using Listener = std::function<void(Args...)>;

    Event() : _state(std::make_shared<State>()) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    [[nodiscard]] Subscription Subscribe(Listener listener) {
        const std::uint64_t id = ++_state->nextId;
        _state->entries.push_back({id, std::move(listener)});
        std::weak_ptr<State> weak = _state;
        return Subscription([weak, id] {
            if (auto state = weak.lock()) {
                if (state->raising == 0) {
                    std::erase_if(state->entries, [id](const Entry& e) { return e.id == id; });
                    return;
                }
                // Mid-raise: blank it now, compact once the raise ends.
                for (auto& entry : state->entries)
                    if (entry.id == id) entry.listener = nullptr;
                state->dirty = true;
            }
        });
    }

    void Raise(Args... args) {
        // Keep the state alive even if the owner of the event is destroyed by a listener.
        auto state = _state;
        const std::size_t count = state->entries.size();
        ++state->raising;
        for (std::size_t i = 0; i < count; ++i) {
            // Copy: the listener may unsubscribe itself while it runs.
            auto listener = state->entries[i].listener;
            if (listener) listener(args...);
        }
        if (--state->raising == 0 && state->dirty) {
            std::erase_if(state->entries, [](const Entry& e) { return !e.listener; });
            state->dirty = false;
        }
    }

    std::size_t listenerCount() const {
        std::size_t n = 0;
        for (const auto& entry : _state->entries)
            if (entry.listener) ++n;
        return n;
    }

private:
    struct Entry {
        std::uint64_t id;
        Listener listener;
    };
    struct State {
        std::vector<Entry> entries;
        std::uint64_t nextId = 0;
        int raising = 0;
        bool dirty = false;
    };
    std::shared_ptr<State> _state;
};

}  // namespace engine
