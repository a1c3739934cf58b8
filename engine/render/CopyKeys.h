// CopyKeys: the typed keys of the software renderer's caches. A copy is named by what it is made
// of (a sprite, with a tint multiplied in or not) and how (resized to a size, composed from nine
// slices, a one-colour fill); a frame's background by the output it fills and the pieces drawn
// into it, each with where it went. Keys compare field by field, so two different copies can
// never share a key the way two texts joined with separators could.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::render {

struct Rgba {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
    bool operator==(const Rgba&) const = default;
};

// A sprite's pixels as loaded, or with a tint multiplied in.
struct SourceKey {
    std::string sprite;
    std::optional<Rgba> tint;
    bool operator==(const SourceKey&) const = default;
};

struct CopyKey {
    enum class Kind : std::uint8_t { Resized, Sliced, Solid };
    Kind kind = Kind::Resized;
    SourceKey source;  // empty for Solid
    // Resized and Solid: width and height in pixels. Sliced adds the copy's left, bottom, right
    // and top borders and then the sprite's.
    std::array<int, 10> geometry{};
    Rgba color;  // Solid only
    bool operator==(const CopyKey&) const = default;

    static CopyKey Resized(SourceKey source, int w, int h) {
        return {Kind::Resized, std::move(source), {w, h}, {}};
    }
    static CopyKey Solid(int w, int h, Rgba color) { return {Kind::Solid, {}, {w, h}, color}; }
};

// One piece of a frame's background: a copy, or a fill in a colour, and where it was drawn (x, y,
// width, height in thousandths of an output pixel).
struct HeldKey {
    std::optional<CopyKey> copy;
    Rgba fill;
    std::array<long long, 4> where{};
    bool operator==(const HeldKey&) const = default;
};

struct BackgroundKey {
    std::array<float, 4> output{};  // the output's size, then the screen area's
    std::vector<HeldKey> pieces;
    bool operator==(const BackgroundKey&) const = default;
};

struct KeyHash {
    std::size_t operator()(const SourceKey& key) const;
    std::size_t operator()(const CopyKey& key) const;
};

}  // namespace engine::render
