/*
 * Loads and saves the sprite name and tint; each field defaults to the value already held.
 */
#include "engine/ui/SpriteRenderer.h"

#include "engine/core/Fields.h"

namespace engine {

void SpriteRenderer::Deserialize(Fields& fields) {
    _sprite = fields.Get("sprite", _sprite);
    _color = fields.Get("color", _color);
}

nlohmann::json SpriteRenderer::Serialize() const {
    return {{"sprite", _sprite}, {"color", ToJson(_color)}};
}

}  // namespace engine
