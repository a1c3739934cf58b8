// Name cleaning and the name checks shared by the guest login and update-profile windows.
#include <gtest/gtest.h>

#include "src/match/BadWordFilter.h"
#include "src/ui/menus/PlayerNameRules.h"

namespace varn {
namespace {

TEST(PlayerNameRules, CleaningKeepsLettersOfEveryScriptDigitsAndSingleSpacesAndNamesWhatItDrops) {
    // Blanks, tabs and line breaks are trimmed at the ends and folded to one inside, and they
    // never count as refused. The refused list names a symbol once, in order of first appearance:
    // "<b>Bo</b>" loses five symbols but reports "<>/".
    const struct {
        const char* typed;
        const char* cleaned;
        const char* refused;
    } cases[] = {
        {"  Jo  hn!!  ", "Jo hn", "!"},
        {"J\u00FCrgen M\u00FCller", "J\u00FCrgen M\u00FCller", ""},
        {"Jos\u00E9", "Jos\u00E9", ""},
        {"Jose\u0301", "Jose\u0301", ""},  // the accent typed after its letter
        {"Zo\u00EB", "Zo\u00EB", ""},
        {"\u0418\u0440\u0438\u043D\u0430", "\u0418\u0440\u0438\u043D\u0430", ""},  // Cyrillic
        {"\u0395\u03BB\u03AD\u03BD\u03B7", "\u0395\u03BB\u03AD\u03BD\u03B7", ""},  // Greek
        {"\u3055\u304F\u3089", "\u3055\u304F\u3089", ""},                          // Japanese
        {"\u0644\u064A\u0644\u0649", "\u0644\u064A\u0644\u0649", ""},              // Arabic
        {"\u0905\u0928\u0940\u0924\u093E", "\u0905\u0928\u0940\u0924\u093E", ""},  // Devanagari
        {"\t Ann \n", "Ann", ""},
        {"A l", "A l", ""},
        {"Al!", "Al", "!"},
        {"a\t\tb", "a b", ""},
        {"R2 D2", "R2 D2", ""},
        {"x ! y", "x  y", "!"},  // blanks fold before symbols go
        {"<b>Bo</b>", "bBob", "<>/"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "", "\xF0\x9F\x98\x80"},  // emoji, named once
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlayerNameRules::CleanName(c.typed), c.cleaned) << c.typed;
        EXPECT_EQ(PlayerNameRules::RefusedCharacters(c.typed), c.refused) << c.typed;
    }
    // The refused symbols replace {chars} with a blank between them, so "!?" is shown as "! ?". A
    // name that loses nothing gives no text at all, not an empty one.
    EXPECT_EQ(PlayerNameRules::RefusalText("Al!?", "not these: {chars}"), "not these: ! ?");
    EXPECT_EQ(PlayerNameRules::RefusalText("J\u00FCrgen", "not these: {chars}"), std::nullopt);
}

TEST(PlayerNameRules, ChecksLengthThenBadWordsUnlessTheBuildSkipsThem) {
    // Taken from the filter's own list, which must not be empty, so the test holds whatever words
    // the list carries.
    const std::string bad = BadWordFilter::GetBlackList().front();
    // The minimum is three characters, not bytes: two Japanese letters take six bytes and still
    // fail, while the blank in "A l" counts as its third character. The empty name fails with the
    // word check off, so that switch leaves the length rule in force.
    const struct {
        std::string name;
        bool checkBadWords;
        std::optional<LKeys> error;
    } cases[] = {
        {"Al", true, LKeys::PLAYERNAMEERROR},
        {"", false, LKeys::PLAYERNAMEERROR},
        {"Zo\u00EB", true, std::nullopt},  // three letters in four bytes
        {"\u3055\u304F", true, LKeys::PLAYERNAMEERROR},
        {"A l", true, std::nullopt},
        {"abc", false, std::nullopt},
        {"Ann", true, std::nullopt},
        {"xx " + bad, true, LKeys::BADWORDINNAME},
        {"xx " + bad, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayerNameRules::CheckName(c.name, c.checkBadWords), c.error) << c.name;
}

}  // namespace
}  // namespace varn
