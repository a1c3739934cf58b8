/*
 * Saves and restores the rectangles of a whole subtree as a JSON array in the current style entry.
 * Collect fixes the list of nodes once, and both Restore and CopyTransform walk that list, so a
 * node's place in it is its only link to its snapshot entry.
 */
#include "src/ui/framework/UITransformGroup.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "src/ui/framework/TransformSnapshot.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UITransformGroup);

namespace {
// Depth first, parent before children: a root with children A and B, where A has a child C, gives
// root, A, C, B. Changing this order, or reordering nodes in the layout, would hand stored entries
// to the wrong rectangles.
void CollectTree(engine::Node& node, std::vector<engine::Handle<engine::Node>>& out) {
    out.emplace_back(&node);
    for (const auto& child : node.children()) CollectTree(*child, out);
}
}  // namespace

void UITransformGroup::Deserialize(engine::Fields& fields) {
    _style = UIStyles::FromField<UITransformStyle>(fields);
    _editTransform = fields.Get("editTransform", _editTransform);
}

// Runs once per component, so nodes added to the tree later are neither restored nor saved.
void UITransformGroup::Collect() {
    if (_collected) return;
    _rects.clear();
    CollectTree(node(), _rects);
    _collected = true;
}

bool UITransformGroup::CheckStyle(bool needText) {
    const UITransformStyleEntry* entry = _style ? _style->currentStyle() : nullptr;
    if (!entry || (needText && entry->transformJson.empty())) {
        engine::Log::Error("Style asset is not assigned to " + node().name());
        return false;
    }
    return true;
}

void UITransformGroup::OnFirstFrame() {
    // Comes before the style check so that the list reflects the tree of the first frame even when
    // nothing is restored.
    Collect();
    if (!CheckStyle(!_editTransform)) return;
    if (!_editTransform) Restore();
}

void UITransformGroup::Restore() {
    Collect();
    if (!CheckStyle(true)) return;
    const nlohmann::json snapshot =
        nlohmann::json::parse(_style->currentStyle()->transformJson, nullptr, false);
    // Text that does not parse gives a discarded value, which is not an array either, so this one
    // test covers both cases.
    if (!snapshot.is_array()) {
        engine::Log::Error("UITransformGroup on " + node().Path() + ": the snapshot is not a JSON array");
        return;
    }
    // With five entries and three rectangles, only entries 0 to 2 are applied.
    const std::size_t count = std::min(snapshot.size(), _rects.size());
    for (std::size_t i = 0; i < count; ++i) {
        engine::Node* target = _rects[i].get();
        // A node destroyed since Collect leaves an empty handle. Its index is still used up, so
        // the entries after it stay with their own nodes.
        if (!target) continue;
        std::string error;
        // A failing entry is logged with its index and the loop goes on to the rest.
        if (!TransformSnapshot::Apply(snapshot[i], target->rect(), error))
            engine::Log::Error("UITransformGroup on " + node().Path() + ": entry " + std::to_string(i) +
                               ": " + error);
    }
}

void UITransformGroup::CopyTransform() {
    Collect();
    UITransformStyleEntry* entry = _style ? _style->currentStyle() : nullptr;
    if (!entry) {
        engine::Log::Error("Style asset is not assigned to " + node().name());
        return;
    }
    nlohmann::json snapshot = nlohmann::json::array();
    for (const auto& rect : _rects)
        if (engine::Node* target = rect.get()) snapshot.push_back(TransformSnapshot::Write(target->rect()));
    entry->transformJson = snapshot.dump();
}

}  // namespace varn
