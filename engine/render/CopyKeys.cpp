/*
 * Hashes cache keys by folding their fields into one seed in a fixed order; equal keys hash alike,
 * and a collision is settled by the keys' own comparison.
 */
#include "engine/render/CopyKeys.h"

#include <functional>

namespace engine::render {
namespace {

void Mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t Pack(const Rgba& c) {
    return (std::size_t{c.r} << 24) | (std::size_t{c.g} << 16) | (std::size_t{c.b} << 8) | c.a;
}

}  // namespace

std::size_t KeyHash::operator()(const SourceKey& key) const {
    std::size_t seed = std::hash<std::string>{}(key.sprite);
    // Adding 1 keeps an all-zero tint, which packs to 0, apart from no tint.
    Mix(seed, key.tint ? Pack(*key.tint) + 1 : 0);
    return seed;
}

std::size_t KeyHash::operator()(const CopyKey& key) const {
    std::size_t seed = (*this)(key.source);
    Mix(seed, static_cast<std::size_t>(key.kind));
    for (int v : key.geometry) Mix(seed, std::hash<int>{}(v));
    Mix(seed, Pack(key.color));
    return seed;
}

}  // namespace engine::render
