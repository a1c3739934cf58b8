/*
 * Computes one uniform scale from the parent's size and hands it to the layout through
 * OverridePlacement. The setters store values unchecked while Deserialize rejects bad ones, so
 * FactorFor guards its own inputs.
 */
#include "engine/ui/CanvasScaler.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Fields.h"

namespace engine {

float CanvasScaler::FactorFor(Vector2 screen) const {
    if (_mode == ScaleMode::ConstantPixelSize) return _scaleFactor;
    // Ratios and logarithms need positive sizes, so an empty screen or an unusable reference gives
    // a neutral factor.
    if (_reference.x <= 0 || _reference.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1;
    const float logWidth = std::log2(screen.x / _reference.x);
    const float logHeight = std::log2(screen.y / _reference.y);
    const float match = std::clamp(_match, 0.0f, 1.0f);
    // For reference 1080x1920, screen 2160x1920 and match 0.5, the logs are 1 and 0, the blend is
    // 0.5 and the factor is about 1.41. Blending logs makes doubling one side and halving the
    // other cancel out to 1.
    return std::exp2(logWidth + (logHeight - logWidth) * match);
}

bool CanvasScaler::OverridePlacement(const WorldRect& parent, WorldRect& out) const {
    // When disabled, `out` is left untouched and false is returned.
    if (!enabled()) return false;
    const float factor = FactorFor({parent.rect.width, parent.rect.height});
    out.rect = parent.rect;
    out.scale = {factor, factor};
    return true;
}

void CanvasScaler::Deserialize(Fields& fields) {
    _mode = fields.GetEnum("scaleMode", _mode,
                           {{"ConstantPixelSize", ScaleMode::ConstantPixelSize},
                            {"ScaleWithScreenSize", ScaleMode::ScaleWithScreenSize}});
    _reference = fields.Get("referenceResolution", _reference);
    if (_reference.x <= 0 || _reference.y <= 0)
        fields.Fail("referenceResolution", "expected a positive size");
    _match = fields.Get("matchWidthOrHeight", _match);
    if (_match < 0 || _match > 1) fields.Fail("matchWidthOrHeight", "expected a number in 0..1");
    _scaleFactor = fields.Get("scaleFactor", _scaleFactor);
    if (_scaleFactor <= 0) fields.Fail("scaleFactor", "expected a positive number");
}

nlohmann::json CanvasScaler::Serialize() const {
    return {
        {"scaleMode", _mode == ScaleMode::ConstantPixelSize ? "ConstantPixelSize" : "ScaleWithScreenSize"},
        {"referenceResolution", ToJson(_reference)},
        {"matchWidthOrHeight", _match},
        {"scaleFactor", _scaleFactor}};
}

}  // namespace engine
