/*
 * Gates run-time restyling on a global switch, read at each call.
 */
#include "src/ui/framework/UIFramework.h"

#include "src/player/Game.h"

namespace varn {

void UIFramework::UpdateUI() {
    if (Game::globals().modifyUIWhilePlaying) ApplyStyle();
}

}  // namespace varn
