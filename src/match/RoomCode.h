// RoomCode: the four-digit code of a private room, which is both what players type to join and
// the room's name on the room service. Each digit is 1 to 9 (never 0), so 6561 codes exist.
// Limits: a code names a room only while the room exists; two rooms made at once can draw the
// same code, which the room service answers with "name taken".
#pragma once

#include <random>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace varn {

class RoomCode {
  public:
    static constexpr int kInvalidRoomCode = 1;  // error code of ParseRoomCode

    // Draws d0..d3, each uniform in 1..9, and writes d0 + 10·d1 + 100·d2 + 1000·d3 in decimal
    // (d3 is the first character).
    template <std::uniform_random_bit_generator Generator>
    static std::string GenerateRoomCode(Generator& rng) {
        std::uniform_int_distribution<int> digit(1, 9);
        int value = 0;
        for (int place = 1; place <= 1000; place *= 10) value += place * digit(rng);
        return std::to_string(value);
    }
    // The same from a freshly seeded generator.
    static std::string GenerateRoomCode();

    // The code a player typed, as the room name to join: read as a decimal number and written
    // back, so leading zeros drop ("01234" joins "1234"); surrounding spaces are ignored.
    // Anything else that is not four digits from 1 to 9 is refused with a message to show.
    static Result<std::string> ParseRoomCode(std::string_view text);

    static bool IsRoomCode(std::string_view text);
};

}  // namespace varn
