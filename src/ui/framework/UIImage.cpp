/*
 * Registers UIImage, whose behaviour comes entirely from the UIStyledSprite template.
 */
#include "src/ui/framework/UIImage.h"

#include "engine/core/BehaviourRegistry.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIImage);

}  // namespace varn
