// WireLimits: the bounds a decoder applies to one incoming message before it allocates for it.
// The defaults fit the game's largest message (a whole answer deck as one text) with room to
// spare; the daemon lets an operator change them by flag.
#pragma once

#include <cstddef>

namespace varn::wire {

struct WireLimits {
    std::size_t maxMessageBytes = 256 * 1024;
    std::size_t maxArray = 1024;
    std::size_t maxMap = 256;
    std::size_t maxString = 256 * 1024;
    std::size_t maxBin = 64 * 1024;
    std::size_t maxExt = 16;
    std::size_t maxDepth = 8;
};

}  // namespace varn::wire
