// DeckCheck: the content rules of a card deck file, shared by the shipped-deck test and
// `varn-tool decks check`. A deck is split at every line feed and shared between devices joined
// with "@", so a stray line feed, "@" or empty line turns into broken cards on every device of a
// match; the rules keep a file inside what the game and the other devices can take.
// Limits: the whole file is held in memory; a leading UTF-8 byte order mark is skipped, as the
// resource loader drops it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

enum class DeckKind { Questions, Answers };

struct DeckRefusal {
    std::size_t line = 0;  // 1-based; 0 when the rule concerns the whole file
    std::string rule;      // one sentence saying what is wrong
};

struct DeckLimits {
    std::size_t minimumCards;       // a six-seat match of twenty rounds deals 1200 answers
    std::size_t maximumCodePoints;  // per card, so that it fits the card face
};

class DeckCheck {
  public:
    static DeckLimits LimitsFor(DeckKind kind);

    // Every refusal of the text as a deck of that kind, in line order (file-wide ones last);
    // empty when the deck is acceptable.
    static std::vector<DeckRefusal> Check(std::string_view text, DeckKind kind);

    // The kind a deck file name stands for ("Questions.txt", "my-answers.txt", ...): a name
    // that mentions "question" or "answer" (letter case ignored), false when it mentions neither
    // or both.
    static bool KindFromFileName(std::string_view fileName, DeckKind& kind);
};

}  // namespace varn
