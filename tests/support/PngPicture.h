// A PNG that a test had drawn, read back as RGBA32 pixels row by row (the byte order in memory
// is red, green, blue, alpha), for the tests that check what a screen shows. Header only.
#pragma once

#include <SDL.h>
#include <SDL_image.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace varn::testing {

struct PngPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::string error;  // why nothing was read; empty when the picture is there

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // The red, green, blue and alpha bytes of one pixel.
    const std::uint8_t* bytes(int x, int y) const {
        return reinterpret_cast<const std::uint8_t*>(&pixels[static_cast<std::size_t>(y) * width + x]);
    }
};

inline PngPicture ReadPng(const std::filesystem::path& file) {
    PngPicture out;
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (!loaded) {
        out.error = "cannot read " + file.string() + ": " + IMG_GetError();
        return out;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        out.error = "cannot convert " + file.string() + ": " + SDL_GetError();
        return out;
    }
    out.width = rgba->w;
    out.height = rgba->h;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(
            &out.pixels[static_cast<std::size_t>(y) * out.width],
            static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::ptrdiff_t>(y) * rgba->pitch,
            static_cast<std::size_t>(out.width) * 4);
    SDL_FreeSurface(rgba);
    return out;
}

}  // namespace varn::testing
