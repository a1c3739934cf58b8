// UITransparentButton: an invisible tap area. It draws nothing and reports every screen point
// as a hit, so whatever handler sits on its node (or above it) takes taps anywhere, for
// example a full-screen "tap to continue".
#pragma once

#include "engine/core/Behaviour.h"
#include "engine/ui/PointerHandler.h"

namespace varn {

class UITransparentButton : public engine::Behaviour, public engine::RaycastTarget {
  public:
    bool IsRaycastTarget() const override { return true; }
    bool RaycastHit(engine::Vector2, const engine::Rect&) const override { return true; }
};

}  // namespace varn
