#include "src/match/TypedCards.h"

#include "base/Utf8.h"
#include "src/match/BadWordFilter.h"

namespace varn::typed_cards {

bool IsEmoji(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF)      // mahjong .. symbols and pictographs extended, flags, tones
           || (c >= 0xFE00 && c <= 0xFE0F)     // variation selectors (emoji presentation)
           || c == 0x200D                      // zero-width joiner of emoji sequences
           || c == 0x20E3                      // combining keycap
           || (c >= 0xE0020 && c <= 0xE007F);  // tag characters of subdivision flags
}

Cleaned WithoutEmoji(std::string_view text) {
    Cleaned out;
    out.text.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Step step = utf8::Next(text, at);
        if (step.wellFormed && IsEmoji(step.codePoint))
            out.removedEmoji = true;
        else
            out.text.append(text.substr(at, step.length));
        at += step.length;
    }
    return out;
}

std::string StarBadWords(const std::string& text) {
    auto evaluation = BadWordFilter::EvaluateText(text);
    if (!evaluation.ok() || !evaluation.value().containsBadWord) return text;
    return evaluation.value().cleanedText;
}

}  // namespace varn::typed_cards
