#include "src/match/FakeMultiplayerHandler.h"

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "src/match/VarnGameManager.h"
#include "src/player/Game.h"

namespace varn {

void FakeMultiplayerHandler::Deserialize(engine::Fields& fields) {
    _waitSeconds = fields.Get<float>("Timer", _waitSeconds);
    if (_waitSeconds < 0) fields.Fail("Timer", "must not be negative");
}

void FakeMultiplayerHandler::Awake() {
    if (!VarnGame) {
        for (engine::Node* n = &node(); n && !VarnGame; n = n->parent())
            if (auto* found = n->GetComponentInChildren<VarnGameManager>(true)) VarnGame = found;
    }
}

void FakeMultiplayerHandler::OnEnable() {
    // Nobody else can join an offline room: fill it as soon as it exists.
    Timer = Game::playMode() == PlayModes::Offline ? 0.0f : _waitSeconds;
    EnableTimer = true;
}

void FakeMultiplayerHandler::OnDisable() {
    EnableTimer = false;
}

void FakeMultiplayerHandler::Update() {
    if (!EnableTimer) return;
    if (Timer > 0) Timer -= static_cast<float>(app()->time().deltaTime());
    if (Timer > 0) return;
    // The seats can only be filled from inside the room; until the device is in it, wait.
    if (!VarnGame || !VarnGame->Network->IsInRoom()) return;
    EnableTimer = false;
    VarnGame->LoadFakePlayersAndStartMatch();
}

}  // namespace varn
