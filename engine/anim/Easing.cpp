/*
 * Turns linear progress into eased progress with one closed formula per curve, and translates
 * between curves and their text names. Evaluate keeps no state, so a caller can ask for any point
 * in any order. Both name lookups scan the same small table, which keeps the two directions
 * consistent.
 */
#include "engine/anim/Easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace engine::Easing {

namespace {
constexpr float kBack = 1.70158f;  // the usual overshoot: about 10 %
constexpr float kPi = std::numbers::pi_v<float>;

// A new curve needs a row here and a case in Evaluate. Without the row, FromName cannot find it
// and Name reports "linear".
constexpr std::pair<std::string_view, Ease> kNames[] = {
    {"linear", Ease::Linear},
    {"easeInQuad", Ease::InQuad},
    {"easeOutQuad", Ease::OutQuad},
    {"easeInOutQuad", Ease::InOutQuad},
    {"easeInCubic", Ease::InCubic},
    {"easeOutCubic", Ease::OutCubic},
    {"easeInOutCubic", Ease::InOutCubic},
    {"easeInCirc", Ease::InCirc},
    {"easeOutCirc", Ease::OutCirc},
    {"easeInOutCirc", Ease::InOutCirc},
    {"easeInSine", Ease::InSine},
    {"easeOutSine", Ease::OutSine},
    {"easeInOutSine", Ease::InOutSine},
    {"easeInBack", Ease::InBack},
    {"easeOutBack", Ease::OutBack},
    {"easeInOutBack", Ease::InOutBack},
};
}  // namespace

float Evaluate(Ease ease, float t) {
    // The circular curves depend on this clamp: at t = 1.1, 1 - t * t is -0.21 and its square root
    // would be NaN.
    t = std::clamp(t, 0.0f, 1.0f);
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return 1 - (1 - t) * (1 - t);
        case Ease::InOutQuad:
            // The halves meet in the middle: at t = 0.5 the first formula tends to 2 * 0.25 = 0.5
            // and the second gives 1 - 1 / 2 = 0.5.
            return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic:
            return 1 - std::pow(1 - t, 3.0f);
        case Ease::InOutCubic:
            return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
        case Ease::InCirc:
            return 1 - std::sqrt(1 - t * t);
        case Ease::OutCirc:
            return std::sqrt(1 - (t - 1) * (t - 1));
        case Ease::InOutCirc:
            return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2
                            : (std::sqrt(1 - std::pow(-2 * t + 2, 2.0f)) + 1) / 2;
        case Ease::InSine:
            return 1 - std::cos(t * kPi / 2);
        case Ease::OutSine:
            return std::sin(t * kPi / 2);
        case Ease::InOutSine:
            return -(std::cos(kPi * t) - 1) / 2;
        case Ease::InBack:
            return (kBack + 1) * t * t * t - kBack * t * t;
        case Ease::OutBack: {
            // u runs from -1 to 0. At t = 0.5 the result is about 1.09, already past the end
            // value, before it settles at 1.
            const float u = t - 1;
            return 1 + (kBack + 1) * u * u * u + kBack * u * u;
        }
        case Ease::InOutBack: {
            // The larger constant, about 2.59, gives each half its own swing: at t = 0.25 the
            // result is about -0.1.
            constexpr float c = kBack * 1.525f;
            return t < 0.5f ? (std::pow(2 * t, 2.0f) * ((c + 1) * 2 * t - c)) / 2
                            : (std::pow(2 * t - 2, 2.0f) * ((c + 1) * (t * 2 - 2) + c) + 2) / 2;
        }
    }
    // Reached for a value outside the enum, which then behaves as linear.
    return t;
}

// The match is exact and case-sensitive; an unknown name gives nullopt, so the caller chooses the
// fallback.
std::optional<Ease> FromName(std::string_view name) {
    for (const auto& [key, ease] : kNames)
        if (key == name) return ease;
    return std::nullopt;
}

std::string_view Name(Ease ease) {
    for (const auto& [key, value] : kNames)
        if (value == ease) return key;
    return "linear";
}

}  // namespace engine::Easing
