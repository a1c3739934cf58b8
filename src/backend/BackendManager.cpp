#include "src/backend/BackendManager.h"

#include "engine/scene/BehaviourRegistry.h"
#include "engine/scene/SingleInstance.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(BackendManager);

BackendManager* BackendManager::instance() {
    return engine::SingleInstance<BackendManager>::Get();
}

void BackendManager::Awake() {
    if (!engine::SingleInstance<BackendManager>::Claim(*this)) return;
}

void BackendManager::OnDestroy() {
    engine::SingleInstance<BackendManager>::Release(*this);
}

}  // namespace varn
