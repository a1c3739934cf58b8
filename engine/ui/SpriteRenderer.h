// SpriteRenderer: a sprite drawn over its node's rectangle, tinted by `color`, outside the UI's
// rules: never a raycast target (it takes no taps and blocks none), and with no sprite it
// draws nothing (an Image would fill its rectangle with the colour).
#pragma once

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Color.h"

namespace engine {

class SpriteRenderer : public Behaviour {
  public:
    const std::string& sprite() const { return _sprite; }
    void SetSprite(std::string sprite) { _sprite = std::move(sprite); }
    const Color& color() const { return _color; }
    void SetColor(const Color& color) { _color = color; }

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  private:
    std::string _sprite;
    Color _color = Color::White();
};

}  // namespace engine
