// NewRoundHandler: the 10-second countdown between a round's verdict and the next round, on
// the match screen's NewRoundButton element. Showing the element starts it; its label shows
// the whole seconds left followed by " sec"; at zero it asks the match engine to start the
// next round (only the master client then sends it).
// Limits: driven by the App's frame time; hiding the element stops it.
#pragma once

#include "engine/core/Behaviour.h"

namespace engine {
class Label;
}  // namespace engine

namespace varn {

class VarnGameManager;

class NewRoundHandler : public engine::Behaviour {
  public:
    static constexpr float kCountdownSeconds = 10.0f;

    engine::Handle<VarnGameManager> VarnGame;  // the match engine (a handle: it never dangles)
    engine::Label* TimerLabel = nullptr;
    bool EnableTimer = false;
    float Timer = 0;

    // Starts the countdown from the full time.
    void OnNewRound();

  protected:
    void Deserialize(engine::Fields& fields) override;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

  private:
    float _countdownSeconds = kCountdownSeconds;
};

}  // namespace varn
