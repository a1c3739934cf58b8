// Rect: an axis-aligned rectangle given by its lower-left corner (or upper-left, in screen
// space: the caller says which) and its size. Contains() includes the lower edges and
// excludes the upper ones so that two touching rectangles never both contain a point.
#pragma once

#include "engine/core/Vector.h"

namespace engine {

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    Vector2 center() const { return {x + width / 2, y + height / 2}; }
    bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace engine
