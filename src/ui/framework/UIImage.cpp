#include "src/ui/framework/UIImage.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/Image.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIImage);

void UIImage::Deserialize(engine::Fields& fields) {
    _style = UIStyles::FromField<UIImageStyle>(fields);
    _overrideSprite = fields.Get("overrideSprite", _overrideSprite);
}

void UIImage::ApplyStyle() {
    const UIImageStyleEntry* entry = _style ? _style->currentStyle() : nullptr;
    auto* image = node().GetComponent<engine::Image>();
    if (!entry || !image) return;
    if (!_overrideSprite) image->SetSprite(entry->sprite);
    image->SetColor(entry->normalColor);
}

}  // namespace varn
