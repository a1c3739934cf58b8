#include "engine/render/FillShape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::render {

namespace {

constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;

// Where a ray from `c` (inside or on the unit square) at `degrees` leaves the square.
Vector2 RayToEdge(Vector2 c, float degrees) {
    const float dx = std::cos(degrees * kDegrees);
    const float dy = std::sin(degrees * kDegrees);
    constexpr float eps = 1e-6f;
    float t = 1e9f;
    if (dx > eps) t = std::min(t, (1 - c.x) / dx);
    if (dx < -eps) t = std::min(t, -c.x / dx);
    if (dy > eps) t = std::min(t, (1 - c.y) / dy);
    if (dy < -eps) t = std::min(t, -c.y / dy);
    if (t > 1e8f) t = 0;
    return {std::clamp(c.x + dx * t, 0.0f, 1.0f), std::clamp(c.y + dy * t, 0.0f, 1.0f)};
}

// A fan about `c` from `start` degrees over `sweep` degrees (negative: clockwise), with a ray
// through every square corner inside the sweep so that each triangle rests on one edge and the
// shape is exact.
std::vector<FillTriangle> Sweep(Vector2 c, float start, float sweep) {
    std::vector<float> angles{0.0f, std::abs(sweep)};
    const float dir = sweep < 0 ? -1.0f : 1.0f;
    for (Vector2 corner : {Vector2{0, 0}, Vector2{1, 0}, Vector2{1, 1}, Vector2{0, 1}}) {
        const float ddx = corner.x - c.x;
        const float ddy = corner.y - c.y;
        if (std::abs(ddx) < 1e-6f && std::abs(ddy) < 1e-6f) continue;
        float rel = (std::atan2(ddy, ddx) / kDegrees - start) * dir;
        rel = std::fmod(rel, 360.0f);
        if (rel < 0) rel += 360.0f;
        if (rel > 1e-4f && rel < std::abs(sweep) - 1e-4f) angles.push_back(rel);
    }
    std::sort(angles.begin(), angles.end());
    // Keep each triangle under 90 degrees, so no triangle wraps around the centre.
    std::vector<float> steps;
    for (std::size_t i = 0; i < angles.size(); ++i) {
        if (i > 0) {
            const float gap = angles[i] - angles[i - 1];
            const int parts = static_cast<int>(std::ceil(gap / 90.0f));
            for (int p = 1; p < parts; ++p) steps.push_back(angles[i - 1] + gap * p / parts);
        }
        steps.push_back(angles[i]);
    }
    std::vector<FillTriangle> out;
    for (std::size_t i = 1; i < steps.size(); ++i) {
        if (steps[i] - steps[i - 1] < 1e-5f) continue;
        out.push_back({c, RayToEdge(c, start + dir * steps[i - 1]), RayToEdge(c, start + dir * steps[i])});
    }
    return out;
}

std::vector<FillTriangle> Box(float x0, float y0, float x1, float y1) {
    return {{{x0, y0}, {x1, y0}, {x1, y1}}, {{x0, y0}, {x1, y1}, {x0, y1}}};
}

}  // namespace

std::vector<FillTriangle> FillShape(FillMethod method, float amount, bool clockwise, int origin) {
    if (!(amount > 0)) return {};  // also catches NaN
    amount = std::min(amount, 1.0f);
    if (origin < 0 || origin > 3) origin = 0;
    const float turn = clockwise ? -1.0f : 1.0f;
    switch (method) {
        case FillMethod::Horizontal:
            return origin == 1 ? Box(1 - amount, 0, 1, 1) : Box(0, 0, amount, 1);
        case FillMethod::Vertical:
            return origin == 1 ? Box(0, 1 - amount, 1, 1) : Box(0, 0, 1, amount);
        case FillMethod::Radial90: {
            // The quarter's lower bound angle for each corner; clockwise starts at the upper one.
            static constexpr Vector2 centres[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
            static constexpr float low[] = {0, -90, 180, 90};
            const float start = clockwise ? low[origin] + 90 : low[origin];
            return Sweep(centres[origin], start, turn * 90 * amount);
        }
        case FillMethod::Radial180: {
            static constexpr Vector2 centres[] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
            static constexpr float low[] = {0, -90, 180, 90};
            const float start = clockwise ? low[origin] + 180 : low[origin];
            return Sweep(centres[origin], start, turn * 180 * amount);
        }
        case FillMethod::Radial360: {
            static constexpr float starts[] = {-90, 0, 90, 180};
            return Sweep({0.5f, 0.5f}, starts[origin], turn * 360 * amount);
        }
    }
    return {};
}

float FillArea(const std::vector<FillTriangle>& triangles) {
    float area = 0;
    for (const auto& t : triangles)
        area += std::abs((t.b.x - t.a.x) * (t.c.y - t.a.y) - (t.c.x - t.a.x) * (t.b.y - t.a.y)) / 2;
    return area;
}

}  // namespace engine::render
