/*
 * Scrolls a content node by a normalized position. Wheel and drag input is divided by Range() to
 * become a change of that position, SetNormalizedPosition() clamps it, and Apply() turns it back
 * into an offset and calls OnContentPlaced().
 */
#include "engine/ui/ScrollView.h"

#include <algorithm>

#include "engine/core/Fields.h"
#include "engine/core/Node.h"

namespace engine {

void ScrollView::Awake() {
    // With an empty path, content given earlier through SetContent() stays.
    if (!_contentPath.empty()) _content = &RequireNode(_contentPath);
    Apply();
}

// Zero on an axis where the content fits, and on both without content; callers check for that
// before dividing.
Vector2 ScrollView::Range() const {
    Node* content = _content.get();
    if (!content) return {};
    const Vector2 view = node().LocalSize();
    const Vector2 size = content->LocalSize();
    return {std::max(0.0f, size.x - view.x), std::max(0.0f, size.y - view.y)};
}

void ScrollView::SetNormalizedPosition(Vector2 position) {
    const Vector2 next{std::clamp(position.x, 0.0f, 1.0f), std::clamp(position.y, 0.0f, 1.0f)};
    // Pushing on past an end clamps to the same position, so no event is raised.
    if (next == _normalized) return;
    _normalized = next;
    Apply();
    onValueChanged.Raise(_normalized);
}

void ScrollView::Apply() {
    Node* content = _content.get();
    if (!content) return;
    const Vector2 range = Range();
    Vector2& position = content->rect().anchoredPosition;
    if (_horizontal) position.x = -_normalized.x * range.x;
    // Content 500 tall in a view of 200 has a range of 300: y 1 gives offset 0, y 0.25 gives 225.
    if (_vertical) position.y = (1 - _normalized.y) * range.y;
    OnContentPlaced();
}

bool ScrollView::OnScroll(const PointerEvent&, Vector2 delta) {
    const Vector2 range = Range();
    Vector2 next = _normalized;
    if (_horizontal && range.x > 0) next.x -= delta.x * _sensitivity / range.x;
    // With sensitivity 20 and a range of 400, a delta of 1 moves y by 0.05.
    if (_vertical && range.y > 0) next.y += delta.y * _sensitivity / range.y;
    SetNormalizedPosition(next);
    return _horizontal || _vertical;
}

bool ScrollView::OnBeginDrag(const PointerEvent&) {
    const Vector2 range = Range();
    return (_horizontal && range.x > 0) || (_vertical && range.y > 0);
}

void ScrollView::OnDrag(const PointerEvent&, Vector2 delta) {
    // Screen pixels (y down) to layout units, so that the content stays under the finger.
    const Vector2 scale = node().PlacedRect().scale;
    const Vector2 range = Range();
    Vector2 next = _normalized;
    if (_horizontal && range.x > 0 && scale.x > 0) next.x -= delta.x / scale.x / range.x;
    if (_vertical && range.y > 0 && scale.y > 0) next.y += delta.y / scale.y / range.y;
    SetNormalizedPosition(next);
}

void ScrollView::Deserialize(Fields& fields) {
    _contentPath = fields.Get("content", _contentPath);
    _horizontal = fields.Get("horizontal", _horizontal);
    _vertical = fields.Get("vertical", _vertical);
    _sensitivity = fields.Get("scrollSensitivity", _sensitivity);
    const Vector2 position = fields.Get("normalizedPosition", _normalized);
    // Only stored here; Awake() places the content once its path is resolved.
    _normalized = {std::clamp(position.x, 0.0f, 1.0f), std::clamp(position.y, 0.0f, 1.0f)};
}

nlohmann::json ScrollView::Serialize() const {
    return {{"content", _contentPath},
            {"horizontal", _horizontal},
            {"vertical", _vertical},
            {"scrollSensitivity", _sensitivity},
            {"normalizedPosition", ToJson(_normalized)}};
}

}  // namespace engine
