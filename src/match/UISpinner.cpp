#include "src/match/UISpinner.h"

#include <cmath>

#include "engine/core/App.h"
#include "engine/core/Node.h"
#include "engine/scene/BehaviourRegistry.h"
#include "engine/scene/Fields.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UISpinner);

void UISpinner::Deserialize(engine::Fields& fields) {
    _degreesPerSecond = fields.Get("degreesPerSecond", _degreesPerSecond);
    if (!std::isfinite(_degreesPerSecond)) fields.Fail("degreesPerSecond", "expected a number");
}

void UISpinner::Update() {
    float& z = node().rect().rotation.z;
    // Screen rotation is counter-clockwise for a positive angle; kept within one turn.
    z = std::fmod(z - _degreesPerSecond * static_cast<float>(app()->time().deltaTime()), 360.0f);
}

}  // namespace varn
