// TypedCards: what a player's typed question or answer goes through before it is a card. Emoji
// are left out (the cards' font has no pictures for them and would draw empty boxes), and words of
// the bad-word list are starred out before the card reaches the other players, as the name check
// does for names.
#pragma once

#include <string>
#include <string_view>

namespace varn::typed_cards {

// The code points drawn as pictures: the emoji and pictograph blocks, flags, skin tones, and the
// joiners and selectors that build emoji sequences. Letters and symbols of every script stay.
bool IsEmoji(char32_t codePoint);

struct Cleaned {
    std::string text;
    bool removedEmoji = false;
};
// `text` without its emoji; ill-formed bytes are left for the field to repair.
Cleaned WithoutEmoji(std::string_view text);

// `text` with each word of the bad-word list starred out; the text itself when the check cannot
// run (an empty text).
std::string StarBadWords(const std::string& text);

}  // namespace varn::typed_cards
