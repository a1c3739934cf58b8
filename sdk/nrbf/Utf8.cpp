#include "sdk/nrbf/Utf8.h"

#include <cstdint>

namespace varn::nrbf {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at text[i], or 0 and the length of the maximal
// ill-formed subpart in `badLength` (at least 1).
std::size_t SequenceLength(std::string_view text, std::size_t i, std::size_t& badLength) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    badLength = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;   // no overlongs
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;   // no overlongs
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= text.size()) return 0;
        const std::uint8_t b = byte(i + k);
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) return 0;
        badLength = k + 1;  // the prefix so far is the start of a valid sequence
    }
    return need + 1;
}

}  // namespace

std::string ToWellFormedUtf8(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    std::size_t copiedUpTo = 0;  // copy valid runs lazily: the common case does no work
    bool repaired = false;
    while (i < text.size()) {
        std::size_t badLength = 0;
        const std::size_t length = SequenceLength(text, i, badLength);
        if (length > 0) {
            i += length;
            continue;
        }
        if (!repaired) {
            out.reserve(text.size() + 8);
            repaired = true;
        }
        out.append(text.substr(copiedUpTo, i - copiedUpTo));
        out.append(kReplacement);
        i += badLength;
        copiedUpTo = i;
    }
    if (!repaired) return std::string(text);
    out.append(text.substr(copiedUpTo));
    return out;
}

}  // namespace varn::nrbf
