// UIChatPresetButton: the button of a chat preset. It lies inside the chat panel's scroll area,
// so a drag that starts on it scrolls that area instead of being lost to the button.
#pragma once

#include "engine/core/Vector.h"
#include "src/ui/framework/UIButton.h"

namespace engine {
class ScrollView;
}

namespace varn {

class UIChatPresetButton : public UIButton {
  public:
    // Scroll factor per second of frame time: the area moves by
    // (drag in y / screen height) * (frame time * -kDragScrollSpeed).
    static constexpr float kDragScrollSpeed = 100.0f;

    engine::ScrollView* scrollRect() { return FindScrollRect(); }
    // A drag of `dragDelta` screen points during the current frame.
    void OnDrag(engine::Vector2 dragDelta);
    // Pointer drags over the button go to the scroll area itself (Input hands them up).
    using UIButton::OnDrag;

  private:
    // The nearest scroll area above the button, looked up when first needed (buttons are copied
    // from a template that lies outside it).
    engine::ScrollView* FindScrollRect();

    engine::ScrollView* _scrollRect = nullptr;
};

}  // namespace varn
