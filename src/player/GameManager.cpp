#include "src/player/GameManager.h"

#include "engine/app/App.h"
#include "engine/app/SingleInstance.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/platform/DeviceServices.h"
#include "src/player/GameData.h"
#include "src/player/PlayerPreference.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(GameManager);

GameManager* GameManager::instance() {
    return engine::SingleInstance<GameManager>::Get();
}

void GameManager::Awake() {
    if (!engine::SingleInstance<GameManager>::Claim(*this)) return;
    PlayerPreference::SetLaunchCount(PlayerPreference::launchCount() + 1);
    // This device's lines only: other devices in the process keep their own switch.
    app()->SetDebugLogEnabled(false);
    app()->device().SetKeepScreenAwake(true);
    // Being online means reaching our own service host; a local daemon on loopback counts.
    const std::string& host = GameSkinData::gameSkin().currentGameData().serviceHost;
    if (!host.empty()) app()->device().SetServiceHost(host);
}

void GameManager::OnDestroy() {
    engine::SingleInstance<GameManager>::Release(*this);
}

}  // namespace varn
