// UISpriteRenderer: a SpriteRenderer's sprite and colour from a UISpriteRendererStyle (per
// skin), applied at the first frame; overrideSprite keeps the layout's sprite (the colour still
// comes from the style).
#pragma once

#include "engine/ui/SpriteRenderer.h"
#include "src/ui/framework/UIImage.h"

namespace varn {

class UISpriteRenderer : public UIStyledSprite<UISpriteRendererStyle, engine::SpriteRenderer> {};

}  // namespace varn
