// Name cleaning and the name checks shared by the guest login and update-profile windows.
#include <gtest/gtest.h>

#include "src/match/BadWordFilter.h"
#include "src/ui/menus/PlayerNameRules.h"

namespace varn {
namespace {

TEST(PlayerNameRules, CleaningTrimsFoldsBlanksAndKeepsOnlyAsciiLettersDigitsAndSpaces) {
    const struct {
        const char* typed;
        const char* cleaned;
    } cases[] = {
        {"  Jo  hn!!  ", "Jo hn"},
        {"Jos\xC3\xA9", "Jos"},  // an accented letter is dropped, not replaced
        {"\t Ann \n", "Ann"},
        {"A l", "A l"},
        {"Al!", "Al"},
        {"a\t\tb", "a b"},
        {"R2 D2", "R2 D2"},
        {"x ! y", "x  y"},                         // blanks fold before symbols go
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", ""},  // only emoji
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PlayerNameRules::CleanName(c.typed), c.cleaned) << c.typed;
}

TEST(PlayerNameRules, ChecksLengthThenBadWordsUnlessTheBuildSkipsThem) {
    const std::string bad = BadWordFilter::GetBlackList().front();
    const struct {
        std::string name;
        bool checkBadWords;
        std::optional<LKeys> error;
    } cases[] = {
        {"Al", true, LKeys::PLAYERNAMEERROR}, {"", false, LKeys::PLAYERNAMEERROR},
        {"A l", true, std::nullopt},          {"abc", false, std::nullopt},
        {"Ann", true, std::nullopt},          {"xx " + bad, true, LKeys::BADWORDINNAME},
        {"xx " + bad, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayerNameRules::CheckName(c.name, c.checkBadWords), c.error) << c.name;
}

}  // namespace
}  // namespace varn
