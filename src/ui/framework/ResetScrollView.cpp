/*
 * Finds the scroll view once in Awake, keeps a plain pointer to it, and sets its normalized
 * position to zero on both axes at every enable.
 */
#include "src/ui/framework/ResetScrollView.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/ScrollView.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(ResetScrollView);

void ResetScrollView::Deserialize(engine::Fields& fields) {
    _path = fields.Get("scrollRect", _path);
}

void ResetScrollView::Awake() {
    _scrollRect = &Require<engine::ScrollView>(_path);
}

void ResetScrollView::OnEnable() {
    if (_scrollRect) _scrollRect->SetNormalizedPosition({0, 0});
}

}  // namespace varn
