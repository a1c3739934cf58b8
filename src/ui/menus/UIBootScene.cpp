/*
 * Schedules one scene load from Start, after a delay that Deserialize takes from the layout and
 * reports as a failure when it is negative.
 */
#include "src/ui/menus/UIBootScene.h"

#include <string>

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/scene/SceneManager.h"
#include "src/player/Game.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIBootScene);

void UIBootScene::Deserialize(engine::Fields& fields) {
    loadDelay = fields.Get("loadDelay", loadDelay);
    // Zero is accepted and asks for the load without a wait.
    if (loadDelay < 0) fields.Fail("loadDelay", "must not be negative");
}

void UIBootScene::Start() {
    InvokeDelayed("LoadIntroScene", loadDelay,
                  [this] { app()->scenes().LoadScene(std::string(Game::INTROSCENENAME)); });
}

}  // namespace varn
