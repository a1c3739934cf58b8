// BehaviourDispatch: the one place that calls behaviours' lifecycle hooks for an App. It keeps
// the awake behaviours in the order they woke, runs the Start and Update passes (a behaviour
// enabled during a pass gets its Start in the next frame), the LateUpdate pass, the
// application pause and quit notices, and the OnDisable/OnDestroy of freed objects.
//
// State changes (activation, enabling, adding to a live tree) go through Refresh(), which
// compares what a behaviour should be with what it has been told, so that hooks that change
// the tree while a change is being spread never deliver a hook twice or out of order.
#pragma once

#include <vector>

#include "engine/core/Object.h"

namespace engine {

class Behaviour;
class Node;

class BehaviourDispatch {
  public:
    BehaviourDispatch() = default;
    BehaviourDispatch(const BehaviourDispatch&) = delete;
    BehaviourDispatch& operator=(const BehaviourDispatch&) = delete;

    // Brings one behaviour, or every behaviour of a subtree in hierarchy order, up to date.
    void Refresh(Behaviour& behaviour);
    void RefreshSubtree(Node& root);

    void RunStartAndUpdate();
    void RunLateUpdate();
    void BroadcastPause(bool paused);
    void BroadcastQuit();

    // OnDisable then OnDestroy for the behaviours of a node's subtree (or one component),
    // just before it is freed.
    void DeliverDestroy(Object& object);

    std::size_t awakeCount() const;

  private:
    template <typename F>
    void ForEachAwake(F&& f);
    void Compact();

    std::vector<Handle<Behaviour>> _awake;
    int _depth = 0;
};

}  // namespace engine
