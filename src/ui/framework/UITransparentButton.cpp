/*
 * Registers UITransparentButton; its hit testing is inline in the class.
 */
#include "src/ui/framework/UITransparentButton.h"

#include "engine/core/BehaviourRegistry.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UITransparentButton);

}  // namespace varn
