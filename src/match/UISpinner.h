// UISpinner: turns its node about its pivot at a steady speed while it is shown, so a waiting
// screen (finding players, reconnecting) shows that something is under way. The speed is the
// layout's `degreesPerSecond` (clockwise for a positive number); it follows the App's game time.
// Limits: it owns the node's z rotation while enabled; nothing else should set it.
#pragma once

#include "engine/core/Behaviour.h"

namespace varn {

class UISpinner : public engine::Behaviour {
  public:
    static constexpr float kDegreesPerSecond = 270;

    float degreesPerSecond() const { return _degreesPerSecond; }

  protected:
    void Deserialize(engine::Fields& fields) override;
    void Update() override;

  private:
    float _degreesPerSecond = kDegreesPerSecond;
};

}  // namespace varn
