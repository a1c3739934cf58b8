/*
 * Moves the enclosing scroll area by hand when a drag lands on a preset button.
 */
#include "src/match/UIChatPresetButton.h"

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Node.h"
#include "engine/ui/ScrollView.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIChatPresetButton);

engine::ScrollView* UIChatPresetButton::FindScrollRect() {
    // Only a successful search is kept, so a button asked too early looks again next time.
    if (!_scrollRect) _scrollRect = node().GetComponentInParent<engine::ScrollView>();
    return _scrollRect;
}

void UIChatPresetButton::OnDrag(engine::Vector2 dragDelta) {
    engine::ScrollView* scroll = FindScrollRect();
    const float screenHeight = app()->screenSize().y;
    if (!scroll || screenHeight <= 0) return;
    const auto frameTime = static_cast<float>(app()->time().deltaTime());
    // Dragging 108 of 1080 points in a 0.02 second frame gives 0.1 * -2 = -0.2.
    const float change = (dragDelta.y / screenHeight) * (frameTime * -kDragScrollSpeed);
    scroll->SetVerticalNormalizedPosition(scroll->verticalNormalizedPosition() + change);
}

}  // namespace varn
