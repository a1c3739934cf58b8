// BadWordFilter: the app's one shared word filter over the fixed word list, used to refuse player
// names that contain a listed word and to star the words out of typed questions and answers.
// Limits: the shared filter is made once, on first use, and never changes; making it is
// thread-safe and so is every check. The empty text is refused as by ProfanityFilter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "src/match/ProfanityFilter.h"

namespace varn {

class BadWordFilter {
  public:
    struct Evaluation {
        bool containsBadWord = false;
        std::string cleanedText;  // the text with every listed word starred out
    };

    // The word list, in the order in which the words are looked for and starred out.
    static const std::vector<std::string>& GetBlackList();

    // The shared filter over GetBlackList(), made (patterns compiled) on first use.
    static const ProfanityFilter& profanityFilter();

    static Result<bool> ContainsBadWord(std::string_view text);
    static Result<Evaluation> EvaluateText(std::string_view text);
};

}  // namespace varn
