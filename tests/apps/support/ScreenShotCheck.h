// ScreenShotCheck: reads a PNG that a test had the game write and tells whether it shows
// something: not one flat colour, and enough colours for widgets and text. Shared by the tests
// of the game binary, of the bot's pictures and of the end-to-end run.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace varn::testing {

struct Shot {
    int width = 0;
    int height = 0;
    std::map<Uint32, int> colours;  // pixel value -> count
};

inline Shot ReadShot(const std::filesystem::path& file) {
    Shot shot;
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (!loaded) return shot;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!s) return shot;
    shot.width = s->w;
    shot.height = s->h;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            ++shot.colours[static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x]];
    SDL_FreeSurface(s);
    return shot;
}

// A shot with no single colour over 98% of it and a few dozen colours: widgets and text show.
inline void ExpectNotBlank(const Shot& shot) {
    int largest = 0;
    for (const auto& [colour, count] : shot.colours) largest = std::max(largest, count);
    EXPECT_GT(shot.colours.size(), 20u);
    EXPECT_LT(largest, shot.width * shot.height * 98 / 100);
}

}  // namespace varn::testing
