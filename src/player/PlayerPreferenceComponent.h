// PlayerPreferenceComponent: the owner of the stored preferences for the run of the app. When
// created it runs the first-launch setup; it flushes the store when the app quits and when it
// goes to the background (returning to the foreground does not flush). One per App.
#pragma once

#include "engine/core/Behaviour.h"

namespace varn {

class PlayerPreferenceComponent : public engine::Behaviour {
  protected:
    void Awake() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
};

}  // namespace varn
