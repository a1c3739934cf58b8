// VectorClip: a vector animation: frames of filled convex shapes, played at a frame rate, with
// named sequences (first and last frame). Points are in the unit square of the node that plays
// it (x right, y up, 0..1), so a clip scales with its node. The file form:
//   {"frameRate": 24,
//    "sequences": {"Flash": [0, 2], "Idle": [3, 3]},
//    "frames": [{"shapes": [{"color": "#FFFFFFCC", "points": [[0, 0], [1, 0], [0.5, 1]]}]}, ...]}
// read strictly: a missing, mistyped or unknown field, a shape of fewer than three points or a
// sequence outside the frames is a LayoutError naming the file and the place.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Vector.h"

namespace engine {

struct VectorShape {
    Color color = Color::White();
    std::vector<Vector2> points;  // a convex polygon, drawn as a fan from the first point
};

struct VectorClip {
    double frameRate = 24;
    std::vector<std::vector<VectorShape>> frames;
    std::map<std::string, std::pair<int, int>, std::less<>> sequences;  // first and last frame

    // `context` names the file in errors.
    static VectorClip Read(const nlohmann::json& top, const std::string& context);
};

}  // namespace engine
