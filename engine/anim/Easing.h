// Easing: the curves that tweens follow, as plain functions of progress t in 0..1 (0 maps to
// 0 and 1 to 1; the back curves overshoot in between). Names match the layout and style data
// ("linear", "easeOutCirc", ...).
#pragma once

#include <optional>
#include <string_view>

namespace engine {

enum class Ease {
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InCirc,
    OutCirc,
    InOutCirc,
    InSine,
    OutSine,
    InOutSine,
    InBack,
    OutBack,
    InOutBack,
};

namespace Easing {

float Evaluate(Ease ease, float t);
std::optional<Ease> FromName(std::string_view name);
std::string_view Name(Ease ease);

}  // namespace Easing

}  // namespace engine
