/*
 * Copies the current style entry into the Label on the same node. Label and entry are looked up
 * afresh in each call and a missing one ends it quietly, so a new skin or style shows at the next
 * ApplyStyle.
 */
#include "src/ui/framework/UIText.h"

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/platform/Localization.h"
#include "engine/ui/Label.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIText);

void UIText::Deserialize(engine::Fields& fields) {
    _style = UIStyles::FromField<UITextStyle>(fields);
    _overrideLocalization = fields.Get("overrideLocalization", _overrideLocalization);
    _scaleNonEnglishTexts = fields.Get("scaleNonEnglishTexts", _scaleNonEnglishTexts);
}

engine::Label* UIText::label() {
    return node().GetComponent<engine::Label>();
}

void UIText::OnCreated() {
    _colorState = TextColorState::normal;
    ApplyStyle();
}

void UIText::OnEnable() {
    RefreshFontSize();
    ApplyStyle();
}

void UIText::ApplyStyle() {
    engine::Label* text = label();
    const UITextStyleEntry* entry = _style ? _style->currentStyle() : nullptr;
    if (!text || !entry) return;
    text->SetAutoSize(false);
    text->SetColor(_colorState == TextColorState::selected ? entry->selectedColor : entry->normalColor);
    text->SetFont(entry->uiFontAsset);
    text->SetMargin(entry->margin);
    text->SetFontSize(entry->fontSize);
    text->SetBold(entry->bold);
    text->SetItalic(entry->italic);
    // Must follow SetFontSize above, since it replaces that plain size where the language rule
    // applies. With scaling off in another language it changes nothing and the plain size stands.
    RefreshFontSize();
}

void UIText::RefreshFontSize() {
    engine::Label* text = label();
    const UITextStyleEntry* entry = _style ? _style->currentStyle() : nullptr;
    if (!text || !entry || !app()) return;
    // For a style size of 24 this gives 24 in English and 19 elsewhere. The result is worked out
    // from the entry, not from the label's present size, so repeated calls do not shrink the text
    // further.
    if (app()->localization().currentLanguage() == "en")
        text->SetFontSize(entry->fontSize);
    else if (_scaleNonEnglishTexts)
        text->SetFontSize(entry->fontSize - LOCALIZATIONSCALEOVERRIDE);
}

void UIText::SetTextColorState(TextColorState state) {
    // Stored before the checks, so a state set while label or entry is missing is still used by a
    // later ApplyStyle.
    _colorState = state;
    engine::Label* text = label();
    const UITextStyleEntry* entry = _style ? _style->currentStyle() : nullptr;
    if (!text || !entry) return;
    text->SetColor(state == TextColorState::selected ? entry->selectedColor : entry->normalColor);
}

}  // namespace varn
