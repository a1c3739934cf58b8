/*
 * Writes the translated text of one key to the label or input field on its node. Awake() looks up
 * the sibling components once and subscribes to language changes; OnLanguageChange() then does all
 * the writing, both for that event and each time the component is enabled.
 */
#include "src/ui/framework/UILocalizedText.h"

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/platform/Localization.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "src/ui/framework/UIText.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UILocalizedText);

void UILocalizedText::Deserialize(engine::Fields& fields) {
    const std::string name = fields.Require<std::string>("key");
    if (auto parsed = LKeyFromName(name))
        key = *parsed;
    else
        fields.Fail("key", "is not a key of the text table");
}

void UILocalizedText::Awake() {
    _label = node().GetComponent<engine::Label>();
    // A label takes precedence: the input field is looked up only when there is none, so at most
    // one of the two pointers is set.
    if (!_label) _field = node().GetComponent<engine::InputField>();
    _uiText = node().GetComponent<UIText>();
    engine::Handle<UILocalizedText> self(this);
    _languageChanged = app()->localization().onLanguageChanged.Subscribe([self](const std::string&) {
        if (self) self->OnLanguageChange();
    });
}

void UILocalizedText::OnLanguageChange() {
    // Through this node's own App: a field is shown also outside a frame (a restored match).
    const std::string text = app()->localization().Get(LKeyName(key));
    if (_field) _field->SetPlaceholder(text);
    if (!_label) return;
    const UITextStyleEntry* entry = _uiText && _uiText->style() ? _uiText->style()->currentStyle() : nullptr;
    if (!_uiText || !_uiText->hasInspectorLocalization()) {
        _label->SetText(text);
        if (entry) {
            _label->SetFont(entry->uiFontAsset);
            _label->SetMargin(entry->margin);
        }
    }
    // Runs last, after any font change above, and also when the UIText keeps its own text.
    if (_uiText) _uiText->RefreshFontSize();
}

}  // namespace varn
