/*
 * Checks a deck text card by card and gathers every broken rule, so one run shows all that has to
 * be mended. Each line first passes the checks on emptiness and encoding, which end its turn
 * early, then those on characters, length, repeats and listed words, and for questions the blank.
 * Counts kept along the way feed the rules for the whole file, which are added after the loop.
 * KindFromFileName and LimitsFor supply the kind and the numbers the check works with.
 */
#include "src/match/DeckCheck.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "base/Utf8.h"
#include "src/match/BadWordFilter.h"

namespace varn {

namespace {

// The lengths of the runs of underscores in the card, in order.
std::vector<std::size_t> UnderscoreRuns(std::string_view card) {
    std::vector<std::size_t> runs;
    for (std::size_t i = 0; i < card.size();) {
        if (card[i] != '_') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < card.size() && card[j] == '_') ++j;
        // The text "a_____b__" gives the runs 5 and 2, so the caller can tell a wrong length from
        // a wrong number of blanks.
        runs.push_back(j - i);
        i = j;
    }
    return runs;
}

bool HasControlCharacter(std::string_view card) {
    return std::ranges::any_of(card, [](char c) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // pass as below 0x20 without this cast.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

}  // namespace

DeckLimits DeckCheck::LimitsFor(DeckKind kind) {
    return kind == DeckKind::Questions ? DeckLimits{260, 140} : DeckLimits{1250, 59};
}

bool DeckCheck::KindFromFileName(std::string_view fileName, DeckKind& kind) {
    // Only the part after the last slash or backslash counts, so a folder named "questions" does
    // not decide the kind.
    const std::size_t slash = fileName.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool question = name.find("question") != std::string::npos;
    const bool answer = name.find("answer") != std::string::npos;
    // Equal flags mean that the name mentions both words or neither; `kind` is then left
    // untouched.
    if (question == answer) return false;
    kind = question ? DeckKind::Questions : DeckKind::Answers;
    return true;
}

std::vector<DeckRefusal> DeckCheck::Check(std::string_view text, DeckKind kind) {
    std::vector<DeckRefusal> refusals;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (text.empty()) return {{0, "the file is empty"}};

    const DeckLimits limits = LimitsFor(kind);
    std::set<std::string_view> seen;
    std::size_t cards = 0, withBlank = 0, questions = 0;
    std::size_t line = 0;
    // The `<=` lets a final line feed produce one more, empty card. For "a\n" the second pass
    // starts at 2, the size of the text, finds an empty card and refuses it as the last one.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view card = text.substr(start, end - start);
        const bool last = end == text.size();
        start = end + 1;
        ++line;
        auto refuse = [&](std::string rule) { refusals.push_back({line, std::move(rule)}); };

        if (card.empty()) {
            refuse(last ? "the file ends with a line feed, which makes an empty last card"
                        : "the line is empty");
            continue;
        }
        // Empty lines are not counted as cards, while lines with broken encoding are, although
        // they skip the remaining checks.
        ++cards;
        if (!utf8::IsValid(card)) {
            refuse("the line is not valid UTF-8");
            continue;
        }
        const std::size_t length = utf8::Count(card);
        // Carriage return and tab are control characters too, so they are tested first to get
        // their own message, and a line gets only one refusal from this chain.
        if (card.find('\r') != std::string_view::npos)
            refuse("the line has a carriage return (save the file with Unix line ends)");
        else if (card.find('\t') != std::string_view::npos)
            refuse("the line has a tab");
        else if (HasControlCharacter(card))
            refuse("the line has a control character");
        if (card.find('@') != std::string_view::npos)
            refuse("the line has an \"@\", which separates cards when decks are shared");
        if (card.front() == ' ' || card.back() == ' ') refuse("the line starts or ends with a space");
        if (length > limits.maximumCodePoints)
            refuse("the card has " + std::to_string(length) + " characters, more than " +
                   std::to_string(limits.maximumCodePoints));
        // The set holds views into `text`, not copies, which works because the text outlives the
        // loop. A repeated card still counts towards the deck's size.
        if (!seen.insert(card).second) refuse("the card repeats an earlier line");
        Result<bool> bad = BadWordFilter::ContainsBadWord(card);
        if (bad.ok() && bad.value()) {
            Result<BadWordFilter::Evaluation> shown = BadWordFilter::EvaluateText(card);
            refuse("the card has a word of the bad-word list: " +
                   (shown.ok() ? shown.value().cleanedText : std::string(card)));
        }
        if (kind == DeckKind::Questions) {
            const std::vector<std::size_t> runs = UnderscoreRuns(card);
            if (runs.empty()) {
                ++questions;
                if (card.back() != '?') refuse("the card has no blank \"_____\" and does not end with \"?\"");
            } else {
                ++withBlank;
                // "___ or _____" has the runs 3 and 5 and is refused for having two, "____" for
                // being one underscore short.
                if (runs.size() != 1 || runs[0] != 5)
                    refuse("the card must have exactly one blank of five underscores \"_____\"");
            }
        }
    }
    if (cards < limits.minimumCards)
        refusals.push_back({0, "the deck has " + std::to_string(cards) + " cards, fewer than " +
                                   std::to_string(limits.minimumCards)});
    if (kind == DeckKind::Questions && cards > 0) {
        // Exactly half is not enough: with 260 cards, 130 blanks give 260 <= 260 and are refused,
        // while 131 give 262 and pass.
        if (withBlank * 2 <= cards)
            refusals.push_back({0, "only " + std::to_string(withBlank) + " of " + std::to_string(cards) +
                                       " cards have a blank; more than half must"});
        if (questions == 0) refusals.push_back({0, "no card is a question ending with \"?\""});
    }
    return refusals;
}

}  // namespace varn
