// Selectable: the base of the widgets a player taps (buttons, toggles, sliders, input
// fields): an `interactable` flag that hit testing honours (a non-interactable widget is
// passed over, as is everything under a non-interactable GroupOpacity).
#pragma once

#include "engine/core/Behaviour.h"
#include "engine/ui/PointerHandler.h"

namespace engine {

class Selectable : public Behaviour, public PointerHandler {
  public:
    bool interactable() const { return _interactable; }
    void SetInteractable(bool value) { _interactable = value; }
    bool IsInteractable() const override { return _interactable; }

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  private:
    bool _interactable = true;
};

}  // namespace engine
