// Image: a sprite drawn over the node's rectangle, tinted by `color`. Sliced images with a
// `border` (left, bottom, right, top, in sprite pixels) keep those parts of the sprite unstretched
// at the corners, `borderScale` layout units per sprite pixel (one sprite, several corner radii);
// the edges stretch along their length and the centre both ways. Filled images show only `fillAmount` (0..1)
// of the sprite along `fillMethod` (the timer rings are Radial360 fills). With no sprite the rectangle is
// filled with the colour. A raycast target by default, so an image takes taps (and blocks what is behind it).
#pragma once

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Color.h"
#include "engine/core/Vector.h"
#include "engine/ui/PointerHandler.h"

namespace engine {

enum class ImageType { Simple, Sliced, Tiled, Filled };
enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };

class Image : public Behaviour, public RaycastTarget {
  public:
    const std::string& sprite() const { return _sprite; }
    void SetSprite(std::string sprite) { _sprite = std::move(sprite); }
    const Color& color() const { return _color; }
    void SetColor(const Color& color) { _color = color; }
    ImageType imageType() const { return _type; }
    void SetImageType(ImageType type) { _type = type; }
    FillMethod fillMethod() const { return _fillMethod; }
    void SetFillMethod(FillMethod method) { _fillMethod = method; }
    float fillAmount() const { return _fillAmount; }
    void SetFillAmount(float amount);
    bool fillClockwise() const { return _fillClockwise; }
    void SetFillClockwise(bool clockwise) { _fillClockwise = clockwise; }
    int fillOrigin() const { return _fillOrigin; }
    void SetFillOrigin(int origin) { _fillOrigin = origin; }
    bool raycastTarget() const { return _raycastTarget; }
    void SetRaycastTarget(bool value) { _raycastTarget = value; }
    bool preserveAspect() const { return _preserveAspect; }
    void SetPreserveAspect(bool value) { _preserveAspect = value; }
    // x left, y bottom, z right, w top; all >= 0.
    const Vector4& border() const { return _border; }
    void SetBorder(const Vector4& border);
    float borderScale() const { return _borderScale; }
    void SetBorderScale(float scale);
    // A Sliced image without a border draws as a stretched simple one.
    bool hasBorder() const { return _border.x > 0 || _border.y > 0 || _border.z > 0 || _border.w > 0; }

    bool IsRaycastTarget() const override { return _raycastTarget; }

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  private:
    std::string _sprite;
    Color _color = Color::White();
    ImageType _type = ImageType::Simple;
    FillMethod _fillMethod = FillMethod::Radial360;
    float _fillAmount = 1;
    bool _fillClockwise = true;
    int _fillOrigin = 0;
    bool _raycastTarget = true;
    bool _preserveAspect = false;
    Vector4 _border;
    float _borderScale = 1;
};

}  // namespace engine
