// CanvasScaler: makes its node the layout root of a screen. The node covers its parent (the
// whole screen) and lays its children out in reference units: with ScaleWithScreenSize one
// unit is screen / referenceResolution, blending the width and height ratios in log space
// by matchWidthOrHeight (0 width, 1 height); with ConstantPixelSize it is scaleFactor pixels.
#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Vector.h"

namespace engine {

enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };

class CanvasScaler : public Behaviour {
  public:
    ScaleMode scaleMode() const { return _mode; }
    void SetScaleMode(ScaleMode mode) { _mode = mode; }
    Vector2 referenceResolution() const { return _reference; }
    void SetReferenceResolution(Vector2 resolution) { _reference = resolution; }
    float matchWidthOrHeight() const { return _match; }
    void SetMatchWidthOrHeight(float match) { _match = match; }
    float scaleFactor() const { return _scaleFactor; }
    void SetScaleFactor(float factor) { _scaleFactor = factor; }

    // Pixels per layout unit for a screen of this size.
    float FactorFor(Vector2 screen) const;

    bool OverridePlacement(const WorldRect& parent, WorldRect& out) const override;
    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  private:
    ScaleMode _mode = ScaleMode::ScaleWithScreenSize;
    Vector2 _reference{1080, 1920};
    float _match = 0.5f;
    float _scaleFactor = 1;
};

}  // namespace engine
