// FakeMultiplayerHandler: the wait for opponents on the matchmaking screen. Whenever the screen
// is shown the wait starts; when it is over the match engine fills the empty seats with
// computer players and starts the match. In offline play nobody else can join, so the seats are
// filled as soon as the device is in its room, without the wait.
// Limits: the fill needs the room: if the wait ends before the device is in a room, it fills
// the seats as soon as it is. It fires at most once per showing of the screen.
#pragma once

#include "engine/core/Behaviour.h"

namespace varn {

class VarnGameManager;

class FakeMultiplayerHandler : public engine::Behaviour {
  public:
    static constexpr float kWaitSeconds = 15.0f;

    engine::Handle<VarnGameManager> VarnGame;  // the match engine (a handle: it never dangles)
    bool EnableTimer = false;
    float Timer = 0;

  protected:
    void Deserialize(engine::Fields& fields) override;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

  private:
    float _waitSeconds = kWaitSeconds;
};

}  // namespace varn
