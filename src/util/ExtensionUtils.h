// ExtensionUtils: small helpers shared across the game: the deck shuffle with the device's
// random generator, delayed calls bound to a component, and text and number helpers.
//
// Limits: each device (App) has its own generator, used from its main loop only (bots and tests
// reseed it with SeedRng for repeatable runs). Texts are UTF-8; lengths are counted in code
// points.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Routine.h"
#include "src/player/GameEnums.h"
#include "src/player/LKeys.h"

namespace engine {
class Behaviour;
class Image;
}  // namespace engine

namespace varn {

class ExtensionUtils {
  public:
    // The current device's generator (each App has its own), seeded from std::random_device on
    // first use. SeedRng reseeds the current device's; called with no device current, it sets
    // the seeds of the devices that draw next (see ExtensionUtils.cpp), for repeatable runs.
    static std::mt19937& Rng();
    static void SeedRng(std::uint32_t seed);

    // Shuffles in place: while n > 1, draw k uniformly from [0, n-1], decrement n and swap the
    // elements at k and n. Every order is equally likely.
    template <typename List>
    static void Shuffle(List& list) {
        auto n = static_cast<std::ptrdiff_t>(std::size(list));
        while (n > 1) {
            std::uniform_int_distribution<std::ptrdiff_t> draw(0, n - 1);
            const std::ptrdiff_t k = draw(Rng());
            --n;
            using std::swap;
            swap(list[static_cast<std::size_t>(k)], list[static_cast<std::size_t>(n)]);
        }
    }

    // After `delay` seconds of game time, runs `action` on the main loop. The call is bound to
    // `owner`: it is dropped if the owner is destroyed first; without an owner nothing happens.
    static void InvokeDelayed(engine::Behaviour* owner, std::function<void()> action, float delay);
    // The routine behind InvokeDelayed.
    static engine::Routine ExecuteAfterTime(std::function<void()> action, float delay);

    // Puts text on the device's clipboard.
    static void CopyStringToClipboard(const std::string& text);

    // Keeps the image's colour and sets its alpha; nothing without an image.
    static void SetTransparency(engine::Image* image, float transparency);

    // The member's name (the key of the text table for LKeys).
    static std::string convertToString(LKeys value) { return std::string(LKeyName(value)); }
    template <typename E>
    static std::string convertToString(E value) {
        return std::string(EnumName(value));
    }

    // The texts in order, each followed by one space (so the result ends with a space).
    static std::string ConvertStringArrayToString(const std::vector<std::string>& array);

    // Whether url is a well-formed absolute URI: a scheme, ':' and the rest in the URI syntax,
    // with every other character percent-encoded. http and https addresses also need a host.
    static bool IsValidURL(std::string_view url);

    // The first maxLength characters (code points) of value; value itself when it is not longer.
    // Never cuts inside a multi-byte character; a negative maxLength gives the empty text.
    static std::string Truncate(std::string_view value, int maxLength);

    // value cut toward zero after `places` decimal places (negative places cut whole tens,
    // hundreds, ...). The cut is made on the float's shortest decimal form, so 0.29 cut at two
    // places stays 0.29 instead of falling to the binary neighbour's 0.28.
    static float TruncateDecimal(float value, int places);
};

}  // namespace varn
