// Button: raises onClick once for each tap (pointer down and up on it) while interactable.
#pragma once

#include "engine/core/Event.h"
#include "engine/ui/Selectable.h"

namespace engine {

class Button : public Selectable {
  public:
    Event<> onClick;
    void OnPointerClick(const PointerEvent&) override {
        if (interactable()) onClick.Raise();
    }
};

}  // namespace engine
