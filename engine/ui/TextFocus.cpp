/*
 * Moves text focus between components, blurring the old receiver before focusing the new.
 */
#include "engine/ui/TextFocus.h"

#include "engine/ui/PointerHandler.h"

namespace engine {

void TextFocus::Set(Component* receiver) {
    if (_focused.get() == receiver) return;
    if (Component* old = _focused.get()) {
        // Cleared first, so OnBlur() already finds nothing focused.
        _focused.Reset();
        if (auto* r = dynamic_cast<TextReceiver*>(old)) r->OnBlur();
    }
    if (receiver && dynamic_cast<TextReceiver*>(receiver)) {
        _focused = receiver;
        dynamic_cast<TextReceiver*>(receiver)->OnFocus();
    }
}

}  // namespace engine
