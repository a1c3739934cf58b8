// PointerHandler and RaycastTarget: the two roles a component can play for Input.
//   RaycastTarget   something that can be hit (an image, a label, an invisible tap area)
//   PointerHandler  something that reacts (a button, a toggle, a game behaviour); the handler
//                   of a hit is the nearest one on the hit node or its ancestors
//   TextReceiver    something that takes typed text while focused (an input field)
// Points are screen pixels, y down from the top-left corner, as taps arrive.
#pragma once

#include <string_view>

#include "engine/core/Rect.h"
#include "engine/core/Vector.h"

namespace engine {

struct PointerEvent {
    Vector2 position;
    Vector2 pressPosition;
};

class RaycastTarget {
  public:
    virtual ~RaycastTarget() = default;
    virtual bool IsRaycastTarget() const = 0;
    // Whether the point hits, given the node's screen rectangle.
    virtual bool RaycastHit(Vector2 screenPoint, const Rect& screenRect) const {
        return screenRect.Contains(screenPoint);
    }
};

class PointerHandler {
  public:
    virtual ~PointerHandler() = default;
    // A handler that is not interactable is passed over by hit testing.
    virtual bool IsInteractable() const { return true; }
    virtual void OnPointerDown(const PointerEvent&) {}
    virtual void OnPointerUp(const PointerEvent&) {}
    virtual void OnPointerClick(const PointerEvent&) {}
    virtual void OnPointerEnter(const PointerEvent&) {}
    virtual void OnPointerExit(const PointerEvent&) {}
    // Mouse wheel or two-finger scroll over the handler; answer true when it used it.
    virtual bool OnScroll(const PointerEvent&, Vector2 /*delta*/) { return false; }
    // Drags. Once a pressed pointer has moved Input::kDragThreshold pixels, the nearest handler
    // from the pressed node up that answers OnBeginDrag true takes the drag: it gets OnDrag
    // with each move's delta in screen pixels and OnEndDrag when the pointer goes up, and the
    // press ends without a click (a list dragged by one of its buttons does not press it).
    virtual bool OnBeginDrag(const PointerEvent&) { return false; }
    virtual void OnDrag(const PointerEvent&, Vector2 /*delta*/) {}
    virtual void OnEndDrag(const PointerEvent&) {}
};

enum class Key { Backspace, Delete, Left, Right, Home, End, Enter, Escape };

class TextReceiver {
  public:
    virtual ~TextReceiver() = default;
    virtual void OnFocus() {}
    // Focus moved elsewhere or editing ended.
    virtual void OnBlur() {}
    virtual void OnText(std::string_view utf8) = 0;
    virtual void OnKey(Key key) = 0;
};

}  // namespace engine
