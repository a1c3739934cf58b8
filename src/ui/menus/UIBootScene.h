// UIBootScene: the boot scene's starter. The boot scene holds the app-wide managers; once they
// exist this component waits loadDelay seconds of game time and then loads the menu scene
// "IntroScene" in place of the boot scene (the managers survive, being persistent). It loads
// once per run of the boot scene and does nothing else.
#pragma once

#include "engine/core/Behaviour.h"

namespace varn {

class UIBootScene : public engine::Behaviour {
  public:
    double loadDelay = 1.0;

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Start() override;
};

}  // namespace varn
