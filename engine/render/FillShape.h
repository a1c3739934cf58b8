// FillShape: the part of an image that a `Filled` Image shows, as triangles in the unit square
// of the image (x right, y up, 0..1). The same points serve as positions and as texture
// coordinates, so a ring sprite keeps its look and only loses the unfilled part.
//
// Origins follow the widget's `fillOrigin`:
//   Horizontal  0 left, 1 right            Vertical   0 bottom, 1 top
//   Radial90    0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right (the centre's corner)
//   Radial180   0 bottom, 1 left, 2 top, 3 right (the centre's edge)
//   Radial360   0 bottom, 1 right, 2 top, 3 left (where the sweep starts, about the centre)
// An origin out of range counts as 0. The amount is clamped to 0..1; 0 gives no triangles.
#pragma once

#include <vector>

#include "engine/core/Vector.h"
#include "engine/ui/Image.h"

namespace engine::render {

struct FillTriangle {
    Vector2 a, b, c;
};

std::vector<FillTriangle> FillShape(FillMethod method, float amount, bool clockwise, int origin);

// The area of the triangles (the unit square has area 1); for checks and tests.
float FillArea(const std::vector<FillTriangle>& triangles);

}  // namespace engine::render
