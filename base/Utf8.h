// UTF-8: the one implementation of checking, walking, counting, cutting and repairing UTF-8 text
// that the engine, the client libraries, the services and the game share.
//
// Well-formed means the byte sequences of Unicode's UTF-8 and nothing else: no overlong forms,
// no surrogates, nothing above U+10FFFF, no stray or missing continuation bytes. Where text is
// repaired, each maximal ill-formed subpart becomes one U+FFFD, as other runtimes do, so what we
// write is what a peer would have written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varn::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One step of a walk: the code point at a position, or the length of the ill-formed subpart
// there (at least 1) with `wellFormed` false.
struct Step {
    char32_t codePoint = 0;
    std::size_t length = 1;
    bool wellFormed = false;
};
Step Next(std::string_view text, std::size_t position);

bool IsValid(std::string_view text);

// `text` itself when it is well-formed, else a copy with each ill-formed subpart replaced.
std::string Repair(std::string_view text);

// The well-formed code points in order; ill-formed bytes are skipped.
std::u32string Decode(std::string_view text);
void Append(std::string& out, char32_t codePoint);
std::string Encode(std::u32string_view codePoints);

// Characters counted and cut by lead bytes (every byte that is not a continuation byte starts
// one), so that a cut never splits a sequence.
constexpr bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}
std::size_t Count(std::string_view text);
// The longest prefix of at most `maxCharacters` characters.
std::string_view Truncate(std::string_view text, std::size_t maxCharacters);

}  // namespace varn::utf8
