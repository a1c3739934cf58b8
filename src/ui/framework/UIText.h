// UIText: applies a UITextStyle (colour by colour state, font, margins, size, bold and italic)
// to the Label on its node, at creation and each time it is switched on. Languages other than
// English are drawn LOCALIZATIONSCALEOVERRIDE points smaller when scaleNonEnglishTexts is set,
// since their texts run longer. overrideLocalization keeps the layout's own text (localized
// labels then leave the text alone, but still follow the size rule).
#pragma once

#include <memory>

#include "src/ui/framework/UIFramework.h"
#include "src/ui/framework/UIStyle.h"

namespace engine {
class Label;
}

namespace varn {

enum class TextColorState { normal = 0, selected = 1 };

class UIText : public UIFramework {
  public:
    static constexpr float LOCALIZATIONSCALEOVERRIDE = 5.0f;

    bool scaleNonEnglishTexts() const { return _scaleNonEnglishTexts; }
    bool hasInspectorLocalization() const { return _overrideLocalization; }
    TextColorState textColorState() const { return _colorState; }
    void SetTextColorState(TextColorState state);
    const std::shared_ptr<UITextStyle>& style() const { return _style; }
    void SetStyle(std::shared_ptr<UITextStyle> style) { _style = std::move(style); }

    void ApplyStyle() override;
    // The size rule alone: the style's size in English, 5 points less in other languages.
    void RefreshFontSize();

    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnCreated() override;
    void OnEnable() override;

  private:
    engine::Label* label();

    std::shared_ptr<UITextStyle> _style;
    bool _overrideLocalization = false;
    bool _scaleNonEnglishTexts = true;
    TextColorState _colorState = TextColorState::normal;
};

}  // namespace varn
