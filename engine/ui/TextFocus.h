// TextFocus: the component of one device that typed text and keys go to (an input field being
// edited). It lives in a slot of the device (Host::Slot), so that the input queue above and
// the fields here share it without the fields knowing the App.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace engine {

class TextFocus {
  public:
    Component* focused() const { return _focused.get(); }
    // Blurs the old receiver and focuses the new one; a component that takes no text (or
    // nullptr) leaves nothing focused.
    void Set(Component* receiver);

  private:
    Handle<Component> _focused;
};

}  // namespace engine
