// ProfanityFilter: finds and stars out the words of an ordered word list in a text, each word
// matching only as a whole word, ignoring letter case, whatever the device's language settings.
// A word may use * (any run of characters, shortest first) and ? (any one character) as
// wildcards; every other character matches itself.
//
// Limits: texts are UTF-8. Invalid UTF-8 never matches a word and is kept byte for byte by
// cleaning; nothing in a text can change what a pattern does. Word boundaries and case follow
// Unicode (letters and digits of any script are word characters), without locale tables.
// Each pattern is compiled once, with the JIT when the machine has one; a filter is immutable
// after it is made, so one filter may be used from several threads at once.
//
// Errors: an empty text is refused with "Text is required". This is a Result rather than an
// exception because the callers are name-entry screens running inside the frame loop: a
// [[nodiscard]] Result makes the check visible where the call is written, and a forgotten
// check cannot unwind through the frame loop and close the app.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace varn {

class ProfanityFilter {
  public:
    // Error codes of the Results below.
    static constexpr int kTextRequired = 1;  // the text to check was empty
    static constexpr int kBadWordList = 2;   // a word of the list cannot be a pattern
    static constexpr int kMatchFailed = 3;   // a match ran into the matcher's resource limits

    // Makes a filter for the words, in their order. Refuses an empty word (it would match at
    // every word boundary) and a word that is not valid UTF-8.
    static Result<ProfanityFilter> Create(std::vector<std::string> blackListWords);

    ProfanityFilter(ProfanityFilter&&) noexcept;
    ProfanityFilter& operator=(ProfanityFilter&&) noexcept;
    ProfanityFilter(const ProfanityFilter&) = delete;
    ProfanityFilter& operator=(const ProfanityFilter&) = delete;
    ~ProfanityFilter();

    const std::vector<std::string>& BlackListWords() const { return _blackListWords; }

    // True at the first word of the list, in order, that occurs in the text.
    Result<bool> ValidateTextContainsProfanity(std::string_view text) const;

    // For each word in list order, every occurrence in the text as it stands after the words
    // before it is replaced by one "*" per character. Stars are not word characters, so a
    // word that overlaps an earlier, starred word is no longer found.
    Result<std::string> CleanTextProfanity(std::string_view text) const;

    // The pattern for one word: escaped, wildcards turned into their pattern, a leading
    // "any run" made optional at the start, and a word boundary on both sides.
    static std::string ToRegexPattern(std::string_view wildcardSearch);

    // One "*" per character (not per byte) of a matched text.
    static std::string StarCensoredMatch(std::string_view match);

  private:
    struct Pattern;
    explicit ProfanityFilter(std::vector<std::string> blackListWords, std::vector<Pattern> patterns);

    std::vector<std::string> _blackListWords;
    std::vector<Pattern> _patterns;
};

}  // namespace varn
