/*
 * Registers UISpriteRenderer; the styling itself comes from the UIStyledSprite template.
 */
#include "src/ui/framework/UISpriteRenderer.h"

#include "engine/core/BehaviourRegistry.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UISpriteRenderer);

}  // namespace varn
