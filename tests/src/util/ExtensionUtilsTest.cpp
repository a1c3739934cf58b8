// The shared helpers: the deck shuffle and the text and number helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/app/App.h"
#include "src/util/ExtensionUtils.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn {
namespace {

// Calls the static helpers directly and compares what they return with fixed values. The shuffle
// and random tests share one piece of state, the seed given to SeedRng, so a test that relies on
// particular draws seeds first and draws afterwards. The device test also enters an app with
// ScopedCurrentApp before drawing, because the current app decides which generator Rng() hands
// back. The text and number tests need no device or seed and mostly walk a table of inputs and
// expected results.
TEST(ExtensionUtilsShuffle, ShortListsStayAsTheyAre) {
    std::vector<int> empty;
    ExtensionUtils::Shuffle(empty);
    EXPECT_TRUE(empty.empty());
    std::vector<std::string> one{"only"};
    ExtensionUtils::Shuffle(one);
    EXPECT_EQ(one, std::vector<std::string>{"only"});
}

TEST(ExtensionUtilsShuffle, KeepsTheElementsAndRepeatsWithTheSameSeed) {
    std::vector<int> deck(52);
    for (int i = 0; i < 52; ++i) deck[static_cast<std::size_t>(i)] = i;
    // Seeding right before each of the two shuffles makes them start from the same generator
    // state. Without the second SeedRng the second shuffle would carry on from where the first
    // left off and give another order.
    ExtensionUtils::SeedRng(7);
    std::vector<int> first = deck;
    ExtensionUtils::Shuffle(first);
    ExtensionUtils::SeedRng(7);
    std::vector<int> second = deck;
    ExtensionUtils::Shuffle(second);
    EXPECT_EQ(first, second);
    // An order equal to the input would mean the shuffle did nothing. With a fixed seed this
    // outcome is repeatable and not a matter of luck.
    EXPECT_NE(first, deck);
    // The deck was built ascending, so sorting the shuffled cards must give it back exactly. A
    // lost or doubled card would show up here.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, deck);
}

// Several devices in one process each draw from their own generator: one device's draws never
// shift another's, and seeding before the devices exist makes the whole run repeat.
TEST(ExtensionUtilsRandom, EachDeviceHasItsOwnGeneratorAndRunsRepeat) {
    // Returns three draws: the first of a, the first of b and the second of b. The optional ten
    // extra draws of a fall between the two of b, so a shared generator would move the third
    // value.
    const auto draws = [](bool firstDrawsExtra) {
        ExtensionUtils::SeedRng(99);
        testing::GameTestDevice a, b;
        std::vector<std::uint32_t> seen;
        {
            // The scope makes a's app current for this one draw; leaving the block ends that
            // before b's app is entered.
            engine::ScopedCurrentApp current(a.app);
            seen.push_back(ExtensionUtils::Rng()());
        }
        {
            engine::ScopedCurrentApp current(b.app);
            seen.push_back(ExtensionUtils::Rng()());
        }
        if (firstDrawsExtra) {
            engine::ScopedCurrentApp current(a.app);
            for (int i = 0; i < 10; ++i) ExtensionUtils::Rng()();
        }
        {
            engine::ScopedCurrentApp current(b.app);
            seen.push_back(ExtensionUtils::Rng()());
        }
        return seen;
    };
    const auto once = draws(false);
    EXPECT_EQ(draws(false), once);
    EXPECT_EQ(draws(true), once);  // a's extra draws leave b's sequence alone
    EXPECT_NE(once[0], once[1]);   // the two devices do not share a seed
}

TEST(ExtensionUtilsShuffle, EveryOrderIsAboutEquallyLikely) {
    // 24 orders of four cards over 48000 shuffles: 2000 each expected. A range that leaves out
    // the element itself (never keeping a card in place) or a skewed draw misses this widely.
    ExtensionUtils::SeedRng(2024);
    std::map<std::vector<char>, int> seen;
    for (int i = 0; i < 48000; ++i) {
        // Each round starts from the same sorted hand. Shuffling the previous result again would
        // mix a skewed shuffle towards an even spread and hide the bias.
        std::vector<char> cards{'a', 'b', 'c', 'd'};
        ExtensionUtils::Shuffle(cards);
        ++seen[cards];
    }
    // The map holds just the orders that occurred, so one that never came up would escape the
    // count limits below. The size check catches it: 4 * 3 * 2 * 1 = 24.
    EXPECT_EQ(seen.size(), 24u);
    for (const auto& [order, count] : seen) {
        // The spread to expect is about sqrt(48000 * 1/24 * 23/24), close to 44, so the limits of
        // 250 either side lie more than five standard deviations out.
        EXPECT_GT(count, 1750) << std::string(order.begin(), order.end());
        EXPECT_LT(count, 2250) << std::string(order.begin(), order.end());
    }
}

// The space ends an element and does not separate two, so the last one has it too: "a" and "b"
// give four characters.
TEST(ExtensionUtilsText, ConvertStringArrayToStringEndsEachWithASpace) {
    EXPECT_EQ(ExtensionUtils::ConvertStringArrayToString({"a", "b"}), "a b ");
    EXPECT_EQ(ExtensionUtils::ConvertStringArrayToString({}), "");
    EXPECT_EQ(ExtensionUtils::ConvertStringArrayToString({""}), " ");
}

// The limit counts UTF-8 code points. Cutting the four-byte "Zo\xc3\xab" after three bytes would
// leave a lone \xc3, while a count of three characters keeps it whole. Limits of zero or below
// give an empty result, and text within the limit comes back unchanged.
TEST(ExtensionUtilsText, TruncateCountsCharactersNotBytes) {
    const struct {
        std::string value;
        int maxLength;
        std::string expected;
    } cases[] = {
        {"abcdef", 3, "abc"},
        {"ab", 3, "ab"},
        {"abc", 3, "abc"},
        {"", 3, ""},
        {"abc", 0, ""},
        {"abc", -1, ""},
        {"Zo\xc3\xab", 3, "Zo\xc3\xab"},                              // three characters, four bytes
        {"\xc3\xa9t\xc3\xa9", 2, "\xc3\xa9t"},                        // never half of a two-byte character
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 1, "\xe6\x97\xa5"},  // three-byte characters
        {"\xf0\x9f\x83\x8f\xf0\x9f\x83\x8f", 1, "\xf0\x9f\x83\x8f"},  // four-byte characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtensionUtils::Truncate(c.value, c.maxLength), c.expected)
            << c.value << " to " << c.maxLength;
    }
}

// The rules depend on the scheme: mailto and urn pass without a host, but http and https need one
// after "//". A percent sign must be followed by two hex digits, a port must be numeric, brackets
// must hold an IP literal, and spaces or raw non-ASCII bytes are refused anywhere.
TEST(ExtensionUtilsText, IsValidURLAcceptsAbsoluteUrisOnly) {
    const struct {
        const char* url;
        bool valid;
    } cases[] = {
        {"https://example.com", true},
        {"https://example.com/path/to?q=1&r=two#top", true},
        {"http://user:pw@host:8080/a%20b", true},
        {"http://127.0.0.1:5000/", true},
        {"http://[::1]:80/x", true},
        {"http://[v7.fe:80]/", true},
        {"mailto:someone@example.com", true},
        {"market://details?id=com.example.game", true},
        {"file:///tmp/a.txt", true},
        {"urn:isbn:0451450523", true},
        {"", false},
        {"example.com", false},
        {"/relative/path", false},
        {"://no-scheme", false},
        {"1http://digit-first", false},
        {"http://", false},
        {"https:no-host", false},
        {"http://exa mple.com", false},
        {"http://example.com/a b", false},
        {"http://example.com/%zz", false},
        {"http://example.com/%4", false},
        {"http://host:port/", false},
        {"http://[::1/", false},
        {"http://[not-an-ip]/", false},
        {"http://example.com/\xc3\xa9", false},
        {"http://exa<mple>.com", false},
        {"http://example.com/#a#b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtensionUtils::IsValidURL(c.url), c.valid) << c.url;
}

// Negative places cut digits left of the point: 1234.5 at -2 keeps whole hundreds and gives 1200.
// Plain scaling would turn 0.29f into about 28.9999997 and cut it to 0.28, so the helper has to
// allow for the float's rounding. The check on -0.0f does not see the sign, as -0.0 equals 0.0.
TEST(ExtensionUtilsNumbers, TruncateDecimalCutsTowardZero) {
    const struct {
        float value;
        int places;
        float expected;
    } cases[] = {
        {1.239f, 2, 1.23f},  {-1.239f, 2, -1.23f}, {1.999f, 0, 1.0f},   {-1.999f, 0, -1.0f},
        {0.29f, 2, 0.29f},  // its binary value is just below 0.29; the player sees 0.29
        {2.675f, 2, 2.67f},  {1.5f, 3, 1.5f},      {123.0f, 5, 123.0f}, {1234.5f, -2, 1200.0f},
        {-99.0f, -3, -0.0f}, {0.0f, 2, 0.0f},      {1e-9f, 2, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtensionUtils::TruncateDecimal(c.value, c.places), c.expected)
            << c.value << " at " << c.places;
    }
    // NaN is unequal even to itself, so EXPECT_EQ could not pass here; infinity in the next check
    // compares normally.
    EXPECT_TRUE(std::isnan(ExtensionUtils::TruncateDecimal(std::nanf(""), 2)));
    EXPECT_EQ(ExtensionUtils::TruncateDecimal(INFINITY, 2), INFINITY);
}

}  // namespace
}  // namespace varn
