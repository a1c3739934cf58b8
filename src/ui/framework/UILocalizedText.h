// UILocalizedText: a label that shows the text table's entry for its key in the current
// language and follows language changes for its whole life (also while hidden, so it is right
// when shown). With a UIText beside it, the font and margins come from that UIText's style and
// the size follows the English / other-language rule; a UIText that overrides localization
// keeps the layout's text but still follows the size rule. On a text field without a label of its
// own, the key is the field's placeholder.
#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "src/player/LKeys.h"

namespace engine {
class InputField;
class Label;
}  // namespace engine

namespace varn {

class UIText;

class UILocalizedText : public engine::Behaviour {
  public:
    LKeys key = LKeys::TITLE;

    void OnLanguageChange();
    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    void OnEnable() override { OnLanguageChange(); }
    void OnDestroy() override { _languageChanged.Reset(); }

  private:
    engine::Label* _label = nullptr;
    engine::InputField* _field = nullptr;
    UIText* _uiText = nullptr;
    engine::Subscription _languageChanged;
};

}  // namespace varn
