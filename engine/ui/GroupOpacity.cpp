/*
 * Answers opacity and input questions for a node by walking up its ancestors at the time of the
 * call. Nothing is cached, so a changed setting or parent counts from the next query. The three
 * static queries share ForEachGroup and differ only in how they combine the groups.
 */
#include "engine/ui/GroupOpacity.h"

#include <algorithm>

#include "engine/core/Fields.h"

namespace engine {

void GroupOpacity::SetAlpha(float alpha) {
    _alpha = std::clamp(alpha, 0.0f, 1.0f);
}

namespace {
// Walks the enabled groups from the node up, stopping after one that ignores its parents.
template <typename F>
void ForEachGroup(const Node& node, F&& f) {
    // The walk starts with the node's own groups. A group that ignores its parents ends it only
    // after the rest of that node's groups are visited; `f` returning false ends it at once.
    for (const Node* n = &node; n; n = n->parent()) {
        bool stop = false;
        for (auto* group : n->GetComponents<GroupOpacity>()) {
            if (!group->enabled()) continue;
            if (!f(*group)) return;
            stop = stop || group->ignoreParentGroups();
        }
        if (stop) return;
    }
}
}  // namespace

// A node at 0.5 under a parent at 0.8 gives 0.4, or 0.5 if the node's group ignores its parents.
// With no groups the result is 1.
float GroupOpacity::EffectiveAlpha(const Node& node) {
    float alpha = 1;
    ForEachGroup(node, [&](const GroupOpacity& g) {
        alpha *= g._alpha;
        return true;
    });
    return alpha;
}

bool GroupOpacity::AllowsInteraction(const Node& node) {
    bool allowed = true;
    ForEachGroup(node, [&](const GroupOpacity& g) {
        // One false settles the answer, so the walk stops there and a later true cannot overwrite
        // it.
        allowed = g._interactable;
        return allowed;
    });
    return allowed;
}

bool GroupOpacity::AllowsRaycasts(const Node& node) {
    bool allowed = true;
    ForEachGroup(node, [&](const GroupOpacity& g) {
        allowed = g._blocksRaycasts;
        return allowed;
    });
    return allowed;
}

void GroupOpacity::Deserialize(Fields& fields) {
    // Goes through the setter, so an alpha of 1.5 is clamped to 1 rather than reported.
    SetAlpha(fields.Get("alpha", _alpha));
    _interactable = fields.Get("interactable", _interactable);
    _blocksRaycasts = fields.Get("blocksRaycasts", _blocksRaycasts);
    _ignoreParentGroups = fields.Get("ignoreParentGroups", _ignoreParentGroups);
}

nlohmann::json GroupOpacity::Serialize() const {
    return {{"alpha", _alpha},
            {"interactable", _interactable},
            {"blocksRaycasts", _blocksRaycasts},
            {"ignoreParentGroups", _ignoreParentGroups}};
}

}  // namespace engine
