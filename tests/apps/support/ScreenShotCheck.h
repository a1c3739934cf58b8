// ScreenShotCheck: reads a PNG that a test had the game write and tells whether it shows
// something: not one flat colour, and enough colours for widgets and text. Shared by the tests
// of the game binary, of the bot's pictures and of the end-to-end run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "tests/support/PngPicture.h"

namespace varn::testing {

struct Shot {
    int width = 0;
    int height = 0;
    std::map<Uint32, int> colours;  // pixel value -> count
};

inline Shot ReadShot(const std::filesystem::path& file) {
    const PngPicture picture = ReadPng(file);
    Shot shot;
    shot.width = picture.width;
    shot.height = picture.height;
    for (std::uint32_t pixel : picture.pixels) ++shot.colours[pixel];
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
