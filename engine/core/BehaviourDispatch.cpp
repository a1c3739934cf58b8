/*
 * Turns state changes and frame passes into hook calls. Refresh() adds a behaviour to _awake when
 * it first wakes, and the passes and broadcasts walk that list by index. Hooks may wake, disable
 * or destroy other behaviours, so lists hold handles, flags are set before the hook they stand
 * for, and dead entries are erased only when no pass is running.
 */
#include "engine/core/BehaviourDispatch.h"

#include <algorithm>

#include "engine/core/Behaviour.h"
#include "engine/core/Node.h"
#include "engine/core/PassGuard.h"

namespace engine {

namespace {

// Lists a node's own behaviours before those of its children, so parents are told first. Handles
// are collected up front because hooks run later may change the tree.
void CollectBehaviours(Node& node, std::vector<Handle<Behaviour>>& out) {
    for (const auto& c : node.components())
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) out.emplace_back(b);
    for (const auto& child : node.children()) CollectBehaviours(*child, out);
}

}  // namespace

void BehaviourDispatch::Refresh(Behaviour& b) {
    Node& node = b.node();
    const bool live = node.host() != nullptr;
    const bool shouldWake = live && !b.IsDestroyed() && !b._destroyDelivered && node.activeInHierarchy();
    // Marked and listed before the call, so a nested Refresh() from inside Awake() cannot wake it
    // twice, and behaviours that Awake() wakes come after it in _awake.
    if (shouldWake && !b._awoken) {
        b._awoken = true;
        _awake.emplace_back(&b);
        b.Awake();
    }
    // Awake may have changed anything; look again.
    const bool shouldBeEnabled = live && !b.IsDestroyed() && !b._destroyDelivered && b._awoken &&
                                 b._enabled && node.activeInHierarchy() && !node.IsDestroyed();
    // Compares the wanted state with what was last told. If Awake() disables the behaviour,
    // neither hook runs; if a nested Refresh() already sent OnEnable, it is not sent again.
    if (shouldBeEnabled && !b._onEnableDelivered) {
        b._onEnableDelivered = true;
        b.OnEnable();
    } else if (!shouldBeEnabled && b._onEnableDelivered) {
        b._onEnableDelivered = false;
        b.OnDisable();
    }
}

void BehaviourDispatch::RefreshSubtree(Node& root) {
    std::vector<Handle<Behaviour>> list;
    CollectBehaviours(root, list);
    for (auto& handle : list)
        if (Behaviour* b = handle.get()) Refresh(*b);
}

template <typename F>
void BehaviourDispatch::ForEachAwake(F&& f) {
    // Behaviours woken during the pass are left for the next frame.
    const std::size_t count = _awake.size();
    {
        // The inner block ends the guard before Compact(), which does nothing while _depth is
        // above 0.
        PassGuard guard(_depth);
        for (std::size_t i = 0; i < count; ++i) {
            // Looked up by index each time, since a hook that wakes a behaviour can make _awake
            // reallocate and would invalidate iterators.
            Behaviour* b = _awake[i].get();
            if (b && b->_onEnableDelivered && !b->IsDestroyed()) f(*b);
        }
    }
    Compact();
}

void BehaviourDispatch::RunStartAndUpdate() {
    ForEachAwake([](Behaviour& b) {
        if (!b._started) {
            b._started = true;
            b.Start();
        }
    });
    ForEachAwake([](Behaviour& b) {
        // A behaviour woken by some Start() is already inside this second pass's count but has not
        // started, so it is skipped until its own Start() has run.
        if (b._started) b.Update();
    });
}

void BehaviourDispatch::RunLateUpdate() {
    ForEachAwake([](Behaviour& b) {
        if (b._started) b.LateUpdate();
    });
}

// Unlike the frame passes, this does not check _onEnableDelivered, so disabled behaviours that
// have woken hear it too.
void BehaviourDispatch::BroadcastPause(bool paused) {
    const std::size_t count = _awake.size();
    {
        PassGuard guard(_depth);
        for (std::size_t i = 0; i < count; ++i)
            if (Behaviour* b = _awake[i].get(); b && !b->IsDestroyed()) b->OnApplicationPause(paused);
    }
    Compact();
}

void BehaviourDispatch::BroadcastQuit() {
    const std::size_t count = _awake.size();
    {
        PassGuard guard(_depth);
        for (std::size_t i = 0; i < count; ++i)
            if (Behaviour* b = _awake[i].get(); b && !b->IsDestroyed()) b->OnApplicationQuit();
    }
    Compact();
}

void BehaviourDispatch::DeliverDestroy(Object& object) {
    std::vector<Handle<Behaviour>> list;
    if (auto* node = dynamic_cast<Node*>(&object))
        CollectBehaviours(*node, list);
    else if (auto* b = dynamic_cast<Behaviour*>(&object))
        list.emplace_back(b);
    for (auto& handle : list) {
        Behaviour* b = handle.get();
        if (!b || b->_destroyDelivered) continue;
        // Set before OnDisable() so that a Refresh() made from the hook can neither wake nor
        // enable the behaviour again.
        b->_destroyDelivered = true;
        if (b->_onEnableDelivered) {
            b->_onEnableDelivered = false;
            b->OnDisable();
        }
    }
    // A second loop, so the whole subtree has had OnDisable() before the first OnDestroy().
    // Clearing _awoken first keeps OnDestroy() to one call, and behaviours that never woke get
    // none.
    for (auto& handle : list) {
        Behaviour* b = handle.get();
        if (b && b->_awoken) {
            b->_awoken = false;
            b->OnDestroy();
        }
    }
}

std::size_t BehaviourDispatch::awakeCount() const {
    // Counts live handles, not entries, because freed behaviours stay in the list until the next
    // Compact().
    return static_cast<std::size_t>(
        std::count_if(_awake.begin(), _awake.end(), [](const auto& h) { return h.get(); }));
}

void BehaviourDispatch::Compact() {
    // Indices must not move under a pass that is still running further up the stack.
    if (_depth > 0) return;
    std::erase_if(_awake, [](const Handle<Behaviour>& h) { return !h.get(); });
}

}  // namespace engine
