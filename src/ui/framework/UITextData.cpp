/*
 * Writes the current style entry's text into the Label beside it, or does nothing when either is
 * missing.
 */
#include "src/ui/framework/UITextData.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/Label.h"
#include "src/ui/framework/UIText.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UITextData);

void UITextData::Deserialize(engine::Fields& fields) {
    _style = UIStyles::FromField<UITextDataStyle>(fields);
}

void UITextData::ApplyStyle() {
    const UITextDataStyleEntry* entry = _style ? _style->currentStyle() : nullptr;
    auto* label = node().GetComponent<engine::Label>();
    if (!entry || !label) return;
    const UIText* uiText = node().GetComponent<UIText>();
    // Without a UIText the style's text is used; with one, only if its overrideLocalization is
    // set. Otherwise the label is left untouched.
    if (!uiText || uiText->hasInspectorLocalization()) label->SetText(entry->text);
}

}  // namespace varn
