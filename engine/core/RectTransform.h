// RectTransform: where a node sits inside its parent's rectangle, in layout units with y up.
// The anchors are fractions of the parent's rectangle; the pivot is the fraction of the node's
// own rectangle that anchoredPosition places (relative to the anchors' reference point);
// sizeDelta is the size beyond the anchors' span. localScale scales the node and its subtree
// about the pivot; rotation (degrees, x y z) is drawn by the renderer about the pivot but
// ignored by the rectangle and by hit testing.
#pragma once

#include "engine/core/Rect.h"
#include "engine/core/Vector.h"

namespace engine {

// A rectangle placed on the screen: `rect` in screen pixels with y up from the bottom edge,
// and the accumulated scale from layout units to pixels (canvas scaling times local scales).
struct WorldRect {
    Rect rect;
    Vector2 scale{1, 1};
};

struct RectTransform {
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 anchoredPosition{0, 0};
    Vector2 sizeDelta{100, 100};
    Vector3 localScale{1, 1, 1};
    Vector3 rotation{0, 0, 0};

    // Covers the whole of the parent's rectangle, whatever its size.
    void FillParent() {
        anchorMin = {0, 0};
        anchorMax = {1, 1};
        sizeDelta = {0, 0};
        anchoredPosition = {0, 0};
    }

    // The unscaled rectangle in the parent's local units, relative to the parent's
    // lower-left corner, for a parent of the given local size.
    Rect LocalRect(Vector2 parentSize) const {
        const float spanX = parentSize.x * (anchorMax.x - anchorMin.x);
        const float spanY = parentSize.y * (anchorMax.y - anchorMin.y);
        const float width = spanX + sizeDelta.x;
        const float height = spanY + sizeDelta.y;
        const float pivotX = parentSize.x * anchorMin.x + spanX * pivot.x + anchoredPosition.x;
        const float pivotY = parentSize.y * anchorMin.y + spanY * pivot.y + anchoredPosition.y;
        return {pivotX - width * pivot.x, pivotY - height * pivot.y, width, height};
    }

    // Places this rectangle inside a placed parent.
    WorldRect Place(const WorldRect& parent) const {
        const Vector2 parentSize{parent.scale.x != 0 ? parent.rect.width / parent.scale.x : 0,
                                 parent.scale.y != 0 ? parent.rect.height / parent.scale.y : 0};
        const Rect local = LocalRect(parentSize);
        // Scale about the pivot, then map the parent's local units to pixels.
        const float px = local.x + local.width * pivot.x;
        const float py = local.y + local.height * pivot.y;
        const float x = px - local.width * pivot.x * localScale.x;
        const float y = py - local.height * pivot.y * localScale.y;
        WorldRect out;
        out.rect = {parent.rect.x + x * parent.scale.x, parent.rect.y + y * parent.scale.y,
                    local.width * localScale.x * parent.scale.x,
                    local.height * localScale.y * parent.scale.y};
        out.scale = {parent.scale.x * localScale.x, parent.scale.y * localScale.y};
        return out;
    }
};

}  // namespace engine
