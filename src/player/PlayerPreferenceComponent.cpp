/*
 * Ties the stored preferences to the app's life: setup on creation, a save on pause and on quit.
 */
#include "src/player/PlayerPreferenceComponent.h"

#include "engine/app/SingleInstance.h"
#include "engine/core/BehaviourRegistry.h"
#include "src/player/PlayerPreference.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(PlayerPreferenceComponent);

void PlayerPreferenceComponent::Awake() {
    // A second instance fails the claim and leaves before the setup.
    if (!engine::SingleInstance<PlayerPreferenceComponent>::Claim(*this)) return;
    PlayerPreference::SetupGamePreferenceOnFirstLaunch();
}

void PlayerPreferenceComponent::OnDestroy() {
    engine::SingleInstance<PlayerPreferenceComponent>::Release(*this);
}

void PlayerPreferenceComponent::OnApplicationPause(bool paused) {
    // A paused app may be killed without a quit call, so unsaved values are written now.
    if (paused) PlayerPreference::Flush();
}

void PlayerPreferenceComponent::OnApplicationQuit() {
    PlayerPreference::Flush();
}

}  // namespace varn
