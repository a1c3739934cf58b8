#include "src/match/BadWordFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/match/ProfanityFilter.h"

namespace varn {
namespace {

struct FilterCase {
    const char* text;
    bool contains;
    const char* cleaned;
};

TEST(SharedFilter, FindsAndStarsWholeWordsIgnoringCase) {
    const FilterCase cases[] = {
        // "hell" must end at a word boundary; "ass" must start at one.
        FilterCase{"Hello", false, "Hello"},
        FilterCase{"Class", false, "Class"},
        FilterCase{"my ASS", true, "my ***"},
        // "ass" is starred before "dumb ass" is looked for, which then finds nothing.
        FilterCase{"you dumb ass!", true, "you dumb ***!"},
        // Inside "dumbass" there is no boundary before "ass"; the whole word is listed itself.
        FilterCase{"dumbass", true, "*******"},
        // "f u c k" matches only with its single spaces.
        FilterCase{"f u c k", true, "*******"},
        FilterCase{"f.u.c.k", false, "f.u.c.k"},
        FilterCase{"f  u c k", false, "f  u c k"},
        FilterCase{"crap, more crap", true, "****, more ****"},
        FilterCase{"GodDamn it", true, "******* it"},
        FilterCase{"Just Ann", false, "Just Ann"},
        FilterCase{"Shell Scunthorpe", false, "Shell Scunthorpe"},
        // Word characters are those of every script and the underscore, not only ASCII letters.
        FilterCase{"assé", false, "assé"},
        FilterCase{"ass_1", false, "ass_1"},
        FilterCase{"Ωass", false, "Ωass"},
        FilterCase{"(ass)", true, "(***)"},
        // Case folding is Unicode's: long s folds to s. One star per character, not per byte.
        FilterCase{"\u017Fex", true, "***"},
        FilterCase{"\u017Fhit happens", true, "**** happens"},
        // Bytes that are not UTF-8 never match and are kept as they are.
        FilterCase{"\xFF ass \xC3", true, "\xFF *** \xC3"},
        FilterCase{"\xFF\xFE", false, "\xFF\xFE"},
    };
    for (const FilterCase& c : cases) {
        Result<bool> contains = BadWordFilter::ContainsBadWord(c.text);
        ASSERT_TRUE(contains.ok()) << c.text;
        EXPECT_EQ(contains.value(), c.contains) << c.text;
        Result<BadWordFilter::Evaluation> evaluated = BadWordFilter::EvaluateText(c.text);
        ASSERT_TRUE(evaluated.ok()) << c.text;
        EXPECT_EQ(evaluated.value().containsBadWord, c.contains) << c.text;
        EXPECT_EQ(evaluated.value().cleanedText, c.cleaned) << c.text;
    }
}

TEST(SharedFilterWords, EveryListedWordIsFoundAloneAndStarred) {
    const std::vector<std::string>& words = BadWordFilter::GetBlackList();
    EXPECT_EQ(words.size(), 79U);
    for (const std::string& word : words) {
        Result<BadWordFilter::Evaluation> evaluated = BadWordFilter::EvaluateText("x " + word + " y");
        ASSERT_TRUE(evaluated.ok()) << word;
        EXPECT_TRUE(evaluated.value().containsBadWord) << word;
        // Two-word entries whose second word is listed before them keep their first word.
        const std::string stars(word.size(), '*');
        const std::string expected = word == "dumb ass"   ? "dumb ***"
                                     : word == "God damn" ? "God ****"
                                                          : stars;
        EXPECT_EQ(evaluated.value().cleanedText, "x " + expected + " y") << word;
    }
}

TEST(SharedFilterErrors, EmptyTextIsRefusedByEveryCheck) {
    const Result<bool> contains = BadWordFilter::ContainsBadWord("");
    ASSERT_FALSE(contains.ok());
    EXPECT_EQ(contains.error().message, "Text is required");
    const Result<BadWordFilter::Evaluation> evaluated = BadWordFilter::EvaluateText("");
    ASSERT_FALSE(evaluated.ok());
    EXPECT_EQ(evaluated.error().message, "Text is required");
    const Result<std::string> cleaned = BadWordFilter::profanityFilter().CleanTextProfanity("");
    ASSERT_FALSE(cleaned.ok());
    EXPECT_EQ(cleaned.error().code, ProfanityFilter::kTextRequired);
}

TEST(WordPattern, IsEscapedWithWildcardsAndBoundaries) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ass", R"(\bass\b)"},
        {"dumb ass", R"(\bdumb\ ass\b)"},
        {"a.b(c)|d", R"(\ba\.b\(c\)\|d\b)"},
        {"1+1=2 #x", R"(\b1\+1=2\ \#x\b)"},
        {"^[x]{2}$\\", R"(\b\^\[x]\{2}\$\\\b)"},
        {"tab\there", R"(\btab\there\b)"},
        {"a*b", R"(\ba.*?b\b)"},
        {"c?t", R"(\bc.t\b)"},
        {"*ing", R"(\b(^\b)*?ing\b)"},
        {"**", R"(\b(^\b)*?.*?\b)"},
    };
    for (const auto& [word, pattern] : cases)
        EXPECT_EQ(ProfanityFilter::ToRegexPattern(word), pattern) << word;
}

TEST(WordPattern, WildcardsAndEscapedCharactersMatchAsTheyShould) {
    struct Case {
        const char* word;
        const char* text;
        bool contains;
        const char* cleaned;
    };
    const std::vector<Case> cases = {
        {"c?t", "a cat, a cut", true, "a ***, a ***"},
        {"c?t", "a ct", false, "a ct"},
        {"b*d", "bad bread", true, "*** *****"},
        // The leading "any run" can only be empty, at the start of the text: "*ing" is "ing".
        {"*ing", "sing", false, "sing"},
        {"*ing", "ing now", true, "*** now"},
        {"a.b", "a.b axb", true, "*** axb"},
        {"c++", "c++ fan", false, "c++ fan"},  // no word boundary after "+" before a space
        {"x+y", "x+y", true, "***"},
        // A word that can match the empty text stars nothing and keeps every character.
        {"*", "né ok", true, "né ok"},
    };
    for (const Case& c : cases) {
        Result<ProfanityFilter> filter = ProfanityFilter::Create({c.word});
        ASSERT_TRUE(filter.ok()) << c.word;
        Result<bool> contains = filter.value().ValidateTextContainsProfanity(c.text);
        ASSERT_TRUE(contains.ok());
        EXPECT_EQ(contains.value(), c.contains) << c.word << " in " << c.text;
        Result<std::string> cleaned = filter.value().CleanTextProfanity(c.text);
        ASSERT_TRUE(cleaned.ok());
        EXPECT_EQ(cleaned.value(), c.cleaned) << c.word << " in " << c.text;
    }
}

TEST(WordList, WordsThatCannotBePatternsAreRefused) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"ok", ""}, std::vector<std::string>{"\xC3(bad"}}) {
        Result<ProfanityFilter> filter = ProfanityFilter::Create(words);
        ASSERT_FALSE(filter.ok());
        EXPECT_EQ(filter.error().code, ProfanityFilter::kBadWordList);
    }
}

TEST(StarCensoredMatch, CountsCharactersNotBytes) {
    EXPECT_EQ(ProfanityFilter::StarCensoredMatch("abc"), "***");
    EXPECT_EQ(ProfanityFilter::StarCensoredMatch("h\xC3\xB6lle"), "*****");
    EXPECT_EQ(ProfanityFilter::StarCensoredMatch("\xF0\x9F\x98\x80!"), "**");
    EXPECT_EQ(ProfanityFilter::StarCensoredMatch(""), "");
}

}  // namespace
}  // namespace varn
