/*
 * Checks the UTF-8 helpers against fixed inputs. One table drives validation, repair, decoding and
 * re-encoding together, so a row fails if they disagree about the same bytes; a second test cuts
 * one mixed-width string at several lengths.
 */
#include "base/Utf8.h"

#include <gtest/gtest.h>

namespace varn::utf8 {
namespace {

// U+FFFD encoded in UTF-8. It must stay defined above kCases, whose rows are built from it during
// initialisation in definition order.
const std::string r = "\xef\xbf\xbd";

// Each row: the input, whether it is well-formed, its repair and its decoded code points.
struct Case {
    const char* name;
    std::string in;
    bool valid;
    std::string repaired;
    // Ill-formed bytes are dropped here, not turned into U+FFFD, so this differs from decoding the
    // repaired text.
    std::u32string decoded;
};

// A sequence cut short gets one mark for its valid prefix (e2 82 gives one), while bytes that
// can't begin or continue a sequence get one each (e0 80 af gives three).
const Case kCases[] = {
    {"empty", "", true, "", U""},
    {"ascii", "Ann", true, "Ann", U"Ann"},
    {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x83\x8f", true,
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x83\x8f", U"\u00e9\u20ac\U0001F0CF"},
    {"stray continuation", "a\x80z", false, "a" + r + "z", U"az"},
    {"lead without continuation", "a\xc3", false, "a" + r, U"a"},
    {"cut three-byte sequence", "\xe2\x82z", false, r + "z", U"z"},
    {"overlong", "\xc0\xaf", false, r + r, U""},
    {"overlong three bytes", "\xe0\x80\xaf", false, r + r + r, U""},
    {"surrogate", "\xed\xa0\x80", false, r + r + r, U""},
    {"above U+10FFFF", "\xf4\x90\x80\x80", false, r + r + r + r, U""},
    {"largest code point", "\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf", U"\U0010FFFF"},
    {"invalid byte", "\xff", false, r, U""},
    {"nul is a character", std::string("a\0b", 3), true, std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
};

TEST(Utf8, ValidRepairAndDecodeAgreeOnEveryCase) {
    for (const auto& c : kCases) {
        EXPECT_EQ(IsValid(c.in), c.valid) << c.name;
        EXPECT_EQ(Repair(c.in), c.repaired) << c.name;
        EXPECT_TRUE(IsValid(Repair(c.in))) << c.name;
        EXPECT_EQ(Decode(c.in), c.decoded) << c.name;
        // Encoding what was decoded gives the well-formed text back.
        if (c.valid) {
            // Ill-formed rows can't round-trip: "a\x80z" decodes to "az".
            EXPECT_EQ(Encode(c.decoded), c.in) << c.name;
        }
    }
}

TEST(Utf8, CountAndTruncateNeverSplitASequence) {
    const std::string text = "J\xc3\xbcrgen \xe2\x82\xac\xf0\x9f\x83\x8f";  // "Jürgen €" and a card
    // Nine code points in fifteen bytes.
    EXPECT_EQ(Count(text), 9u);
    const struct {
        // Counted in code points: 2 keeps three bytes.
        std::size_t max;
        std::string expected;
    } cuts[] = {{0, ""},   {1, "J"},   {2, "J\xc3\xbc"}, {8, "J\xc3\xbcrgen \xe2\x82\xac"},
                {9, text}, {100, text}};
    for (const auto& c : cuts) {
        EXPECT_EQ(Truncate(text, c.max), c.expected) << c.max;
        EXPECT_TRUE(IsValid(Truncate(text, c.max))) << c.max;
    }
}

}  // namespace
}  // namespace varn::utf8
