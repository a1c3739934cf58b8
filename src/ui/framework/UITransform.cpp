#include "src/ui/framework/UITransform.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "src/ui/framework/TransformSnapshot.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UITransform);

void UITransform::Deserialize(engine::Fields& fields) {
    _style = UIStyles::FromField<UITransformStyle>(fields);
    _editTransform = fields.Get("editTransform", _editTransform);
}

// With needText false an empty snapshot passes, which lets a transform being edited start without
// one; a missing style or entry is logged either way.
bool UITransform::CheckStyle(bool needText) {
    const UITransformStyleEntry* entry = _style ? _style->currentStyle() : nullptr;
    if (!entry || (needText && entry->transformJson.empty())) {
        engine::Log::Error("Style asset is not assigned to " + node().name());
        return false;
    }
    return true;
}

void UITransform::OnFirstFrame() {
    if (!CheckStyle(!_editTransform)) return;
    if (!_editTransform) Restore();
}

void UITransform::Restore() {
    if (!CheckStyle(true)) return;
    // The last argument turns parse exceptions off: bad text gives a discarded value, which the
    // test below catches before Apply is reached. The error string is then still empty, which
    // selects the "not JSON" message.
    const nlohmann::json snapshot =
        nlohmann::json::parse(_style->currentStyle()->transformJson, nullptr, false);
    std::string error;
    if (snapshot.is_discarded() || !TransformSnapshot::Apply(snapshot, node().rect(), error))
        engine::Log::Error("UITransform on " + node().Path() + ": " +
                           (error.empty() ? std::string("the snapshot is not JSON") : error));
}

void UITransform::CopyTransform() {
    UITransformStyleEntry* entry = _style ? _style->currentStyle() : nullptr;
    if (!entry) {
        engine::Log::Error("Style asset is not assigned to " + node().name());
        return;
    }
    entry->transformJson = TransformSnapshot::Write(node().rect()).dump();
}

}  // namespace varn
