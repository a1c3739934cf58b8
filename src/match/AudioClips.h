// AudioClips: the game's sound effects. The member name is also the file name of the effect
// under the assets' sounds/FX/ folder (Tap -> sounds/FX/Tap.ogg).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "src/player/GameEnums.h"

namespace varn {

// The values run from 0 to 10 without gaps and are written out, so reordering the members leaves
// their numbers alone. A new member needs a pair in the name table below as well, since nothing
// here ties the two together.
enum class AudioClips : std::int32_t {
    ButtonTap = 0,
    CashRegister = 1,
    CoinJingle = 2,
    CoinSlide = 3,
    CoinTick = 4,
    LevelLose = 5,
    LevelWin = 6,
    MessagePing = 7,
    Slide = 8,
    Tap = 9,
    Win = 10,
};

template <>
struct EnumNames<AudioClips> {
    // The array's element type and length are deduced from the pairs, so a new entry needs no
    // count to be updated. The deduction requires one common type, which is why every entry spells
    // out the full pair.
    static constexpr std::array names{
        std::pair<AudioClips, std::string_view>{AudioClips::ButtonTap, "ButtonTap"},
        std::pair<AudioClips, std::string_view>{AudioClips::CashRegister, "CashRegister"},
        std::pair<AudioClips, std::string_view>{AudioClips::CoinJingle, "CoinJingle"},
        std::pair<AudioClips, std::string_view>{AudioClips::CoinSlide, "CoinSlide"},
        std::pair<AudioClips, std::string_view>{AudioClips::CoinTick, "CoinTick"},
        std::pair<AudioClips, std::string_view>{AudioClips::LevelLose, "LevelLose"},
        std::pair<AudioClips, std::string_view>{AudioClips::LevelWin, "LevelWin"},
        std::pair<AudioClips, std::string_view>{AudioClips::MessagePing, "MessagePing"},
        std::pair<AudioClips, std::string_view>{AudioClips::Slide, "Slide"},
        std::pair<AudioClips, std::string_view>{AudioClips::Tap, "Tap"},
        std::pair<AudioClips, std::string_view>{AudioClips::Win, "Win"},
    };
};

}  // namespace varn
