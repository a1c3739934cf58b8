// The localized text table is looked up by LKeys member name, so the enum and
// assets/localization/texts.json must agree exactly: a key without a text shows the player a
// blank, a text without a key is dead weight that hides a misspelt key.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/player/LKeys.h"

namespace varn {
namespace {

// Compares the LKeys enum with texts.json in both directions and checks the form of the texts. The
// LKeysNames tests need only the enum and its two name functions: they cover the round trip from
// member to name and back, the positions of chosen members and the refusal of near misses. The
// TextTable tests share one copy of the file, read and parsed once for the suite, and find its
// rows by member name. They only read that copy, and each one asserts the shape it needs before it
// looks inside.
const std::vector<std::string> kLanguages = {"en", "fr", "de", "es", "it", "pt"};

// An unreadable file is reported and gives an empty string, which then fails to parse, so the
// table tests stop at their first assertions. Binary mode makes byte offsets in the text match
// those in the file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Returns the byte
// offset of the first bad sequence, or npos.
std::size_t FirstInvalidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // The cast gives a value from 0 to 255 even where char is signed, so the comparisons and
        // masks below see the real byte.
        const auto b0 = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        std::uint32_t cp = 0;
        // The smallest code point that needs a sequence of this length; a decoded value below it
        // is an overlong form. The bytes C0 80 decode to 0, which is under 0x80, and are refused.
        std::uint32_t minimum = 0;
        if (b0 < 0x80) {
            ++i;
            continue;
        } else if ((b0 & 0xE0) == 0xC0) {
            // length counts the lead byte as well. The mask keeps the lead byte's payload: five
            // bits here, then four and three in the longer forms.
            length = 2, cp = b0 & 0x1Fu, minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            length = 3, cp = b0 & 0x0Fu, minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            length = 4, cp = b0 & 0x07u, minimum = 0x10000;
        } else {
            // Reached by a continuation byte (80 to BF) standing where a sequence should start,
            // and by F8 to FF, which begin no sequence.
            return i;
        }
        // A sequence cut off by the end of the text. Testing this before the loop keeps text[i +
        // k] within bounds.
        if (i + length > text.size()) return i;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<std::uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80) return i;
            // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and (3 << 6) |
            // 0x29 is 0xE9.
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // Surrogates need their own test because they have the right length: ED A0 80 decodes to
        // 0xD800, well above the minimum of 0x800. F4 90 80 80 decodes to 0x110000 and is over the
        // upper limit.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += length;
    }
    return std::string_view::npos;
}

TEST(LKeysNames, EveryMemberRoundTripsThroughItsName) {
    std::set<std::string_view> seen;
    // Walking the members by number works only while their values run from 0 to kLKeysCount - 1
    // without gaps, so a member must not be given a value that breaks the run.
    for (std::size_t i = 0; i < kLKeysCount; ++i) {
        const auto key = static_cast<LKeys>(i);
        const std::string_view name = LKeyName(key);
        ASSERT_FALSE(name.empty()) << "member " << i;
        EXPECT_TRUE(seen.insert(name).second) << "duplicate name " << name;
        const auto back = LKeyFromName(name);
        // Fatal, because reading an empty optional on the next line would be undefined.
        ASSERT_TRUE(back.has_value()) << name;
        EXPECT_EQ(*back, key) << name;
    }
}

TEST(LKeysNames, KeepsTheTablesSpellingsAndOrder) {
    // The table's keys are fixed, misspellings included; the order is the declaration order.
    const struct {
        // A member inserted in the middle shifts each later one and fails the indexes listed after
        // it; a member added at the end changes only the count.
        LKeys key;
        std::string_view name;
        std::size_t index;
    } cases[] = {
        {LKeys::TITLE, "TITLE", 0},
        {LKeys::ALERT, "ALERT", 20},
        {LKeys::RERTY, "RERTY", 70},
        {LKeys::WENTOFFILINE, "WENTOFFILINE", 76},
        {LKeys::SENDINGFREIENDREQUEST, "SENDINGFREIENDREQUEST", 81},
        {LKeys::WATCHGAINANDGETMOREREAWRDS, "WATCHGAINANDGETMOREREAWRDS", 124},
        {LKeys::DESCRPTOOSHORT, "DESCRPTOOSHORT", 163},
        {LKeys::RECEIVEDFREECOINSEND, "RECEIVEDFREECOINSEND", 176},
        {LKeys::RESETSIN, "RESETSIN", 177},
        {LKeys::SHARECOPIED, "SHARECOPIED", 179},
        {LKeys::CARDLANGUAGE, "CARDLANGUAGE", 180},
        {LKeys::CARDSINENGLISH, "CARDSINENGLISH", 181},
        {LKeys::ALLOWNOTIFICATIONS, "ALLOWNOTIFICATIONS", 182},
        {LKeys::ALLOWNOTIFICATIONSMESSAGE, "ALLOWNOTIFICATIONSMESSAGE", 183},
        {LKeys::PLAYERLEFTCOMPUTERPLAYS, "PLAYERLEFTCOMPUTERPLAYS", 184},
        {LKeys::NAMEREFUSEDCHARACTERS, "NAMEREFUSEDCHARACTERS", 188},
    };
    // The table's own 177 keys keep their places; the game's later texts come after them.
    EXPECT_EQ(kLKeysCount, 192u);
    for (const auto& c : cases) {
        EXPECT_EQ(LKeyName(c.key), c.name);
        EXPECT_EQ(static_cast<std::size_t>(c.key), c.index) << c.name;
        EXPECT_EQ(LKeyFromName(c.name), c.key) << c.name;
    }
}

TEST(LKeysNames, RejectsNamesThatAreNotMembers) {
    // Lookup is an exact match: other letter case, a blank or line break at either end, one letter
    // too many and the corrected spellings RETRY and WENTOFFLINE are all refused.
    for (std::string_view name : {"", "RETRY", "rerty", "Rerty", " RERTY", "RERTY ", "WENTOFFLINE", "TITLE\n",
                                  "RECEIVEDFREECOINSENDX", "AAAA", "ZZZZ"})
        EXPECT_FALSE(LKeyFromName(name).has_value()) << "'" << name << "'";
    // kLKeysCount is one past the last member, the first value that must give an empty name.
    EXPECT_TRUE(LKeyName(static_cast<LKeys>(kLKeysCount)).empty());
}

// Holds the file's text and its parsed form for all the table tests. Both are static because
// GoogleTest builds a new fixture object for each test, and members of the object would mean
// reading and parsing the file every time.
class TextTable : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        raw = new std::string(ReadFile(std::string(VARN_SOURCE_DIR) + "/assets/localization/texts.json"));
        // Without exceptions a malformed file becomes a discarded value, and the tests report it
        // through their own assertions instead of the suite's setup failing.
        doc = new nlohmann::json(nlohmann::json::parse(*raw, nullptr, /*allow_exceptions=*/false));
    }
    static void TearDownTestSuite() {
        delete doc;
        delete raw;
    }
    static std::string* raw;
    static nlohmann::json* doc;
};
std::string* TextTable::raw = nullptr;
nlohmann::json* TextTable::doc = nullptr;

TEST_F(TextTable, IsValidUtf8JsonWithTheSixLanguages) {
    // Checked on the raw bytes because the parser refuses invalid UTF-8 as well, and a discarded
    // document would no longer tell where the bad byte is.
    const auto bad = FirstInvalidUtf8(*raw);
    ASSERT_EQ(bad, std::string_view::npos) << "invalid UTF-8 at byte " << bad;
    ASSERT_FALSE(doc->is_discarded()) << "texts.json is not valid JSON";
    ASSERT_TRUE(doc->is_object());
    EXPECT_EQ(doc->size(), 3u) << "expected exactly languages, default and texts";
    // JSON arrays compare element by element, so the order of the languages must match kLanguages
    // too.
    EXPECT_EQ(doc->value("languages", nlohmann::json()), nlohmann::json(kLanguages));
    EXPECT_EQ(doc->value("default", std::string()), "en");
    ASSERT_TRUE(doc->contains("texts") && (*doc)["texts"].is_object());
}

TEST_F(TextTable, HasANonEmptyTextForEveryKeyInEveryLanguage) {
    ASSERT_TRUE(doc->is_object() && doc->contains("texts"));
    const auto& texts = (*doc)["texts"];
    for (std::size_t i = 0; i < kLKeysCount; ++i) {
        const std::string name(LKeyName(static_cast<LKeys>(i)));
        ASSERT_TRUE(texts.contains(name)) << "no texts for " << name;
        const auto& row = texts[name];
        ASSERT_TRUE(row.is_object()) << name;
        // Together with the loop over kLanguages below, the equal count means exactly these six
        // languages and no other.
        EXPECT_EQ(row.size(), kLanguages.size()) << name << " has a language the table does not list";
        for (const auto& lang : kLanguages) {
            ASSERT_TRUE(row.contains(lang) && row[lang].is_string()) << name << "/" << lang;
            const auto text = row[lang].get<std::string>();
            EXPECT_FALSE(text.empty()) << name << "/" << lang;
            // Callers join texts with spaces and values themselves; stray whitespace doubles them.
            EXPECT_NE(text.front(), ' ') << name << "/" << lang;
            EXPECT_NE(text.back(), ' ') << name << "/" << lang;
            EXPECT_EQ(text.find_first_of("\t\r\n"), std::string::npos) << name << "/" << lang;
        }
    }
}

TEST_F(TextTable, HasNoKeyThatIsNotAMember) {
    ASSERT_TRUE(doc->is_object() && doc->contains("texts"));
    for (const auto& [name, row] : (*doc)["texts"].items())
        EXPECT_TRUE(LKeyFromName(name).has_value()) << name;
    // With every name accepted as a member above, the equal count rules out a member that has no
    // row.
    EXPECT_EQ((*doc)["texts"].size(), kLKeysCount);
}

TEST_F(TextTable, FragmentsJoinedToAValueEndWithoutPunctuation) {
    // These texts are joined to a name, a number or a time by the game ("Ann is online",
    // "You got 50 coins.", "Ping: 42ms", "This room is full" + "."), so a closing mark of their
    // own would be doubled or land in the middle of the sentence.
    ASSERT_TRUE(doc->is_object() && doc->contains("texts"));
    const LKeys fragments[] = {LKeys::ISONLINE,
                               LKeys::WENTOFFILINE,
                               LKeys::SENDINGFREIENDREQUEST,
                               LKeys::ACCEPTEDREQUEST,
                               LKeys::REJECTEDREQUEST,
                               LKeys::JOININGTHEGAME,
                               LKeys::SENTGAMECHALLENGE,
                               LKeys::SENTFRIENDREQUESTTO,
                               LKeys::ROOMISFULL,
                               LKeys::YOUGOT,
                               LKeys::COINS,
                               LKeys::COMEBACKIN,
                               LKeys::FORNXTREWARD,
                               LKeys::RECEIVEDFREECOINS,
                               LKeys::PING,
                               LKeys::LEVEL,
                               LKeys::PROFILEID};
    for (const auto key : fragments) {
        const std::string name(LKeyName(key));
        for (const auto& lang : kLanguages) {
            // The fallback for a missing language is itself one of the refused marks, so a gap in
            // the row fails the check below.
            const auto text = (*doc)["texts"][name].value(lang, std::string("?"));
            // back() needs at least one character, so an empty text has to stop the test here.
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(std::string(".!?:").find(text.back()), std::string::npos)
                << name << "/" << lang << ": " << text;
        }
    }
}

}  // namespace
}  // namespace varn
