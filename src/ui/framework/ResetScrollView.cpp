#include "src/ui/framework/ResetScrollView.h"

#include "engine/core/Node.h"
#include "engine/scene/BehaviourRegistry.h"
#include "engine/scene/Fields.h"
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
