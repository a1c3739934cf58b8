// UIImage: an Image's sprite and colour from a UIImageStyle (per skin), applied at the first
// frame; overrideSprite keeps the layout's sprite (the colour still comes from the style).
// UISpriteRenderer (UISpriteRenderer.h) does the same for a SpriteRenderer.
#pragma once

#include <memory>

#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/Image.h"
#include "src/ui/framework/UIFramework.h"
#include "src/ui/framework/UIStyle.h"

namespace varn {

// A sprite and its colour from a style of UIImageStyleEntry entries, on the `Target` widget.
template <typename Style, typename Target>
class UIStyledSprite : public UIFramework {
  public:
    void ApplyStyle() override {
        const UIImageStyleEntry* entry = _style ? _style->currentStyle() : nullptr;
        auto* target = node().template GetComponent<Target>();
        if (!entry || !target) return;
        if (!_overrideSprite) target->SetSprite(entry->sprite);
        target->SetColor(entry->normalColor);
    }
    void Deserialize(engine::Fields& fields) override {
        _style = UIStyles::FromField<Style>(fields);
        _overrideSprite = fields.Get("overrideSprite", _overrideSprite);
    }

  protected:
    void OnCreated() override {}
    void OnFirstFrame() override { ApplyStyle(); }

  private:
    std::shared_ptr<Style> _style;
    bool _overrideSprite = false;
};

class UIImage : public UIStyledSprite<UIImageStyle, engine::Image> {};

}  // namespace varn
