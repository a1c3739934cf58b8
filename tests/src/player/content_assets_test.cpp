// The shipped game content: the card decks of every language and the skin configurations with
// their avatar pictures. The deck rules themselves live in DeckCheck, shared with varn-tool.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Utf8.h"
#include "src/match/DeckCheck.h"

namespace varn {
namespace {

// Reads the shipped asset files straight from the source tree and checks them as plain data,
// without starting the game. The deck tests run one parameterized case for each pair of language
// and kind: EveryDeck lists the pairs, DeckPath turns a pair into a file, and the refusals from
// DeckCheck::Check become test failures. The skin tests start from config/skins.json and open each
// file it lists; one checks the set and types of the fields, the other the values, measuring
// pictures with PngSize and chat texts with CodePoints. The tests share constants and helpers but
// no changing state, so their order does not matter.
const std::filesystem::path kAssets = std::filesystem::path(VARN_SOURCE_DIR) / "assets";

// A file that cannot be opened is recorded as a failure, but the function still returns, with an
// empty string, so callers must cope with that. Binary mode keeps the bytes untouched, which the
// PNG signature with its CR and LF bytes depends on.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Number of code points, or -1 when the text is not well-formed UTF-8.
long CodePoints(std::string_view text) {
    return utf8::IsValid(text) ? static_cast<long>(utf8::Count(text)) : -1;
}

// Every deck the game ships: English at the root of text/, each other language of the game in
// its own folder. A language without a folder plays the English cards.
struct DeckFile {
    std::string language;
    DeckKind kind;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// messages; without it a failure would print the raw bytes of the struct.
void PrintTo(const DeckFile& deck, std::ostream* os) {
    *os << deck.language << (deck.kind == DeckKind::Questions ? " questions" : " answers");
}

// {"en", Answers} gives assets/text/Answers.txt, while {"fr", Answers} gives
// assets/text/fr/Answers.txt.
std::filesystem::path DeckPath(const DeckFile& deck) {
    const char* file = deck.kind == DeckKind::Questions ? "Questions.txt" : "Answers.txt";
    return deck.language == "en" ? kAssets / "text" / file : kAssets / "text" / deck.language / file;
}

std::vector<DeckFile> EveryDeck() {
    std::vector<DeckFile> decks;
    // Six languages times two kinds make 12 cases. A new language has to be added here, or its
    // decks are not checked.
    for (const char* language : {"en", "fr", "de", "es", "it", "pt"})
        for (DeckKind kind : {DeckKind::Questions, DeckKind::Answers}) decks.push_back({language, kind});
    return decks;
}

class CardDeck : public ::testing::TestWithParam<DeckFile> {};

TEST_P(CardDeck, PassesEveryContentRule) {
    const DeckFile deck = GetParam();
    const std::filesystem::path path = DeckPath(deck);
    // The folder decides about skipping, not the file: a language whose folder exists but lacks
    // one of its two decks goes on to ReadFile and fails there.
    if (!std::filesystem::exists(path.parent_path()))
        GTEST_SKIP() << "no decks for " << deck.language << " yet; the game plays English cards";
    const std::string text = ReadFile(path);
    // Each refusal becomes its own non-fatal failure, so one run lists everything Check returned,
    // in the form path:line: rule.
    for (const DeckRefusal& refusal : DeckCheck::Check(text, deck.kind))
        ADD_FAILURE() << path.string() << ":" << refusal.line << ": " << refusal.rule;
}

// The returned text ends the test's name, for example fr_Answers. GoogleTest requires these
// suffixes to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Decks, CardDeck, ::testing::ValuesIn(EveryDeck()), [](const auto& deck) {
    return deck.param.language + (deck.param.kind == DeckKind::Questions ? "_Questions" : "_Answers");
});

// Width and height from a PNG's header, or {0, 0} when the bytes are not a PNG.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& bytes) {
    static const std::string kSignature = "\x89PNG\r\n\x1a\n";
    // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, the type IHDR at 12,
    // the width at 16 and the height at 20. The size is tested first because compare(12, ...)
    // throws on a shorter string and the reads below would run past its end.
    if (bytes.size() < 24 || bytes.compare(0, 8, kSignature) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // Most significant byte first: 00 00 01 00 gives 256. The cast to an unsigned byte matters
        // where char is signed, since a byte from 0x80 up would otherwise be sign-extended and
        // overwrite the bits already gathered.
        for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + k]);
        return v;
    };
    return {be32(16), be32(20)};
}

TEST(SkinConfiguration, EverySkinHasExactlyTheConfigurationFields) {
    using Type = nlohmann::json::value_t;
    // The types are those the JSON parser assigns: a whole number without a minus sign is
    // number_unsigned, so -1 (number_integer) and 1.0 (number_float) both fail the comparison
    // below.
    const std::pair<const char*, Type> fields[] = {
        {"gameVersion", Type::number_unsigned},
        {"gameMode", Type::string},
        {"backendTitleID", Type::string},
        {"realtimeAppID", Type::string},
        {"chatAppID", Type::string},
        {"adServiceGameIDAndroid", Type::string},
        {"adServiceGameIDiOS", Type::string},
        {"useTestAds", Type::boolean},
        {"rewardAdCoins", Type::number_unsigned},
        {"backgroundMusicClip", Type::string},
        {"guestAvatars", Type::array},
        {"aiPlayerProfiles", Type::array},
        {"onlineAIPlayerProfiles", Type::array},
        {"chatPresets", Type::array},
        {"chatPresetsByLanguage", Type::object},
        {"privacyPolicyURL", Type::string},
        {"facebookPageURL", Type::string},
        {"androidDeveloperID", Type::string},
        {"baseGoogleLink", Type::string},
        {"iosAPPID", Type::string},
        {"macAPPID", Type::string},
        {"uwpAPPID", Type::string},
        {"gameTitle", Type::string},
        {"storeDetailsURL", Type::string},
        {"serviceHost", Type::string},
        {"roomsPort", Type::number_unsigned},
        {"httpPort", Type::number_unsigned},
        {"server", Type::string},
        {"voicePort", Type::number_unsigned},
        {"domain", Type::string},
        {"tokenIssuer", Type::string},
    };
    // With exceptions turned off, malformed text yields a discarded value, which is not an object,
    // so the next assertion stops the test instead of an exception.
    const auto set = nlohmann::json::parse(ReadFile(kAssets / "config" / "skins.json"), nullptr, false);
    ASSERT_TRUE(set.is_object() && set["skins"].is_array());
    for (const auto& fileName : set["skins"]) {
        const std::string file = fileName.get<std::string>();
        const auto skin = nlohmann::json::parse(ReadFile(kAssets / "config" / file), nullptr, false);
        ASSERT_TRUE(skin.is_object()) << file;
        // Equal counts together with the presence of every listed name leave no room for an extra
        // field. A misspelt name keeps the count right but fails the contains check below.
        EXPECT_EQ(skin.size(), std::size(fields)) << file << " has fields the game does not read";
        for (const auto& [name, type] : fields) {
            // This has to be fatal, because reading an absent key with operator[] on a const json
            // object is undefined.
            ASSERT_TRUE(skin.contains(name)) << file << ": missing " << name;
            EXPECT_EQ(skin[name].type(), type) << file << ": " << name;
        }
        EXPECT_TRUE(skin["gameMode"] == "Online" || skin["gameMode"] == "Offline") << file;
        EXPECT_TRUE(skin["baseGoogleLink"] == "dev" || skin["baseGoogleLink"] == "developer") << file;
        // Only the upper limit is tested, as the type check above already reports a negative port.
        EXPECT_LE(skin["roomsPort"].get<int>(), 65535) << file;
        EXPECT_LE(skin["httpPort"].get<int>(), 65535) << file;
    }
}

TEST(SkinConfiguration, EverySkinNamesExistingAvatarsAndUsableProfiles) {
    const auto set = nlohmann::json::parse(ReadFile(kAssets / "config" / "skins.json"), nullptr, false);
    ASSERT_TRUE(set.is_object() && set["skins"].is_array() && set["skinIndex"].is_number_integer());
    ASSERT_GE(set["skins"].size(), 2u);
    EXPECT_LT(set["skinIndex"].get<int>(), static_cast<int>(set["skins"].size()));

    // Compared with the number of skins at the end: two skins with the same title leave the set
    // one short.
    std::set<std::string> titles;
    for (const auto& fileName : set["skins"]) {
        const std::string file = fileName.get<std::string>();
        SCOPED_TRACE(file);
        const auto skin = nlohmann::json::parse(ReadFile(kAssets / "config" / file), nullptr, false);
        ASSERT_TRUE(skin.is_object()) << file << " is not a JSON object";
        titles.insert(skin.value("gameTitle", std::string()));

        const auto& avatars = skin["guestAvatars"];
        ASSERT_TRUE(avatars.is_array());
        ASSERT_GE(avatars.size(), 8u);
        for (const auto& path : avatars) {
            // Avatar paths are relative to assets/. A missing or damaged picture comes back as {0,
            // 0} and so fails the size check too.
            const auto size = PngSize(ReadFile(kAssets / path.get<std::string>()));
            EXPECT_EQ(size, std::make_pair(256u, 256u)) << path;
        }

        // Declared outside the loop over the two lists, so a name found in both counts as used
        // twice. Each skin starts with a new set, so different skins may share names.
        std::set<std::string> names;
        for (const char* list : {"aiPlayerProfiles", "onlineAIPlayerProfiles"}) {
            ASSERT_TRUE(skin[list].is_array()) << list;
            EXPECT_GE(skin[list].size(), 12u) << list;
            for (const auto& profile : skin[list]) {
                // The fallback values are chosen to fail: a missing playerName becomes an empty
                // string and a missing avatarID becomes -1, and both are refused below.
                const std::string name = profile.value("playerName", std::string());
                const int avatar = profile.value("avatarID", -1);
                EXPECT_FALSE(name.empty()) << list;
                EXPECT_TRUE(names.insert(name).second) << "name used twice: " << name;
                EXPECT_GE(avatar, 0) << name;
                // avatarID is an index into this skin's guestAvatars: with 8 avatars the valid
                // values are 0 to 7. Shortening the avatar list can therefore break profiles that
                // were not touched.
                EXPECT_LT(avatar, static_cast<int>(avatars.size())) << name;
            }
        }

        ASSERT_TRUE(skin["chatPresets"].is_array());
        EXPECT_GE(skin["chatPresets"].size(), 8u);
        for (const auto& preset : skin["chatPresets"]) {
            const std::string text = preset.get<std::string>();
            EXPECT_FALSE(text.empty());
            // The limit counts code points rather than bytes, so an accented letter that takes two
            // bytes in UTF-8 still counts as one.
            EXPECT_LE(CodePoints(text), 32) << "a preset must fit its button: " << text;
        }
        // Each other language of the game says the same presets in its own words.
        const auto& byLanguage = skin["chatPresetsByLanguage"];
        // Five entries, with the five languages below required, exclude any other key. English is
        // not among them because its presets are the chatPresets list itself.
        EXPECT_EQ(byLanguage.size(), 5u) << file;
        for (const char* language : {"fr", "de", "es", "it", "pt"}) {
            ASSERT_TRUE(byLanguage.contains(language) && byLanguage[language].is_array())
                << file << ": " << language;
            EXPECT_EQ(byLanguage[language].size(), skin["chatPresets"].size()) << file << ": " << language;
            for (const auto& preset : byLanguage[language]) {
                ASSERT_TRUE(preset.is_string()) << file << ": " << language;
                const std::string text = preset.get<std::string>();
                EXPECT_FALSE(text.empty()) << language;
                EXPECT_LE(CodePoints(text), 32) << "a preset must fit its button: " << text;
            }
        }

        // Our own addresses only, and the services on this machine unless an operator says otherwise.
        for (const char* link : {"privacyPolicyURL", "facebookPageURL"}) {
            const std::string url = skin.value(link, std::string());
            // rfind with start position 0 can match only at the very beginning, so this is a
            // prefix test.
            EXPECT_EQ(url.rfind("https://", 0), 0u) << link << ": " << url;
            EXPECT_NE(url.find(".example.org/"), std::string::npos) << link << ": " << url;
        }
        EXPECT_EQ(skin.value("serviceHost", std::string()), "127.0.0.1");
    }
    EXPECT_EQ(titles.size(), set["skins"].size()) << "each skin is its own branded variant";
}

}  // namespace
}  // namespace varn
