// Color: an RGBA colour with float channels in 0..1, as layouts and tweens use it, plus the
// parsing of "#RRGGBB" / "#RRGGBBAA" and the few colour names the rich-text labels accept.
#pragma once

#include <optional>
#include <string_view>

namespace engine {

struct Color {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;

    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }

    Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }

    // "#RRGGBB" or "#RRGGBBAA" (hex digits in either case); nothing for anything else.
    static std::optional<Color> FromHex(std::string_view text);
    // black, blue, cyan, gray/grey, green, magenta, orange, purple, red, white, yellow.
    static std::optional<Color> FromName(std::string_view name);

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace engine
