// GameManager: the app's root object. One per App for the whole run (a second copy, made by a
// later scene, destroys itself and does nothing else). It counts the launch, turns its App's
// debug log off (other Apps of the process keep theirs), keeps the screen awake, and holds the controllers of
// the scenes now loaded, which write themselves into its fields when their scene starts and clear them when
// they go.
#pragma once

#include "engine/core/Behaviour.h"

namespace varn {

class GameSceneUIController;
class IntroScreenUIController;
class VarnGameManager;

class GameManager : public engine::Behaviour {
  public:
    static GameManager* instance();

    engine::Handle<GameSceneUIController> gameSceneUIController;
    engine::Handle<IntroScreenUIController> introScreenUIController;
    engine::Handle<VarnGameManager> varnGameManager;

  protected:
    void Awake() override;
    void OnDestroy() override;
};

}  // namespace varn
