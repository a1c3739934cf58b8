/*
 * Turns colour text into float channels from 0 to 1, either from hex notation or from a fixed
 * table of names. Both parsers answer nullopt for text they do not accept.
 */
#include "engine/core/Color.h"

#include <array>
#include <utility>

namespace engine {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Color> Color::FromHex(std::string_view text) {
    if (text.size() != 7 && text.size() != 9) return std::nullopt;
    if (text[0] != '#') return std::nullopt;
    // Alpha starts at 1 and stays so for the seven-character form, whose loop fills three channels
    // only. "#FF8000" gives 1, 128/255 (about 0.502), 0 and alpha 1.
    std::array<float, 4> channels{1, 1, 1, 1};
    for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
        const int hi = HexDigit(text[1 + i * 2]);
        const int lo = HexDigit(text[2 + i * 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        channels[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

std::optional<Color> Color::FromName(std::string_view name) {
    static constexpr std::pair<std::string_view, Color> kNames[] = {
        {"black", {0, 0, 0, 1}},         {"blue", {0, 0, 1, 1}},          {"cyan", {0, 1, 1, 1}},
        {"gray", {0.5f, 0.5f, 0.5f, 1}}, {"grey", {0.5f, 0.5f, 0.5f, 1}}, {"green", {0, 1, 0, 1}},
        {"magenta", {1, 0, 1, 1}},       {"orange", {1, 0.5f, 0, 1}},     {"purple", {0.5f, 0, 0.5f, 1}},
        {"red", {1, 0, 0, 1}},           {"white", {1, 1, 1, 1}},         {"yellow", {1, 0.92f, 0.016f, 1}},
    };
    // The match is exact and case-sensitive, so "Red" is not found.
    for (const auto& [key, color] : kNames)
        if (key == name) return color;
    return std::nullopt;
}

}  // namespace engine
