// The shipped game content: the two card decks and the skin configurations with their avatar
// pictures. The decks are split at every line feed and shared joined with "@", so a stray line
// feed or "@" turns into empty or broken cards on every device of a match; these tests keep the
// files inside those rules.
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

namespace varn {
namespace {

const std::filesystem::path kAssets = std::filesystem::path(VARN_SOURCE_DIR) / "assets";

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Number of code points, or -1 when the text is not well-formed UTF-8 (overlong forms,
// surrogates and values above U+10FFFF count as malformed).
long CodePoints(std::string_view text) {
    long count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto b0 = static_cast<std::uint8_t>(text[i]);
        std::size_t length = b0 < 0x80             ? 1
                             : (b0 & 0xE0) == 0xC0 ? 2
                             : (b0 & 0xF0) == 0xE0 ? 3
                             : (b0 & 0xF8) == 0xF0 ? 4
                                                   : 0;
        if (length == 0 || i + length > text.size()) return -1;
        std::uint32_t cp = length == 1 ? b0 : b0 & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<std::uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80) return -1;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
        i += length;
    }
    return count;
}

// The game's own split: every line feed ends an entry, nothing is trimmed or dropped.
std::vector<std::string> SplitAtLineFeeds(const std::string& text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        entries.push_back(text.substr(start, at - start));
    entries.push_back(text.substr(start));
    return entries;
}

// Length of the longest run of underscores in the text, and of the shortest.
std::pair<std::size_t, std::size_t> UnderscoreRuns(const std::string& text) {
    std::size_t longest = 0, shortest = std::string::npos;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '_') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && text[j] == '_') ++j;
        longest = std::max(longest, j - i);
        shortest = std::min(shortest, j - i);
        i = j;
    }
    return {longest, shortest};
}

struct DeckRule {
    const char* file;
    std::size_t minimumCards;  // a six-seat match of twenty rounds deals 1200 answers
    long maximumLength;        // in code points
};

void PrintTo(const DeckRule& rule, std::ostream* os) {
    *os << rule.file;
}

class CardDeck : public ::testing::TestWithParam<DeckRule> {};

TEST_P(CardDeck, EveryLineIsOneDistinctWellFormedCard) {
    const DeckRule rule = GetParam();
    const std::string text = ReadFile(kAssets / "text" / rule.file);
    ASSERT_GE(CodePoints(text), 0) << rule.file << " is not valid UTF-8";
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n') << rule.file << ": a final line feed makes an empty last card";
    EXPECT_EQ(text.find('\r'), std::string::npos)
        << rule.file << ": carriage returns would end up on the cards";

    const auto cards = SplitAtLineFeeds(text);
    EXPECT_GE(cards.size(), rule.minimumCards) << rule.file;
    std::set<std::string> seen;
    for (std::size_t n = 0; n < cards.size(); ++n) {
        const std::string& card = cards[n];
        const std::string where = std::string(rule.file) + " line " + std::to_string(n + 1);
        ASSERT_FALSE(card.empty()) << where << " is empty";
        EXPECT_EQ(card.find('@'), std::string::npos)
            << where << ": '@' separates cards when decks are shared";
        EXPECT_EQ(card.find('\t'), std::string::npos) << where;
        EXPECT_NE(card.front(), ' ') << where;
        EXPECT_NE(card.back(), ' ') << where;
        EXPECT_LE(CodePoints(card), rule.maximumLength) << where << ": " << card;
        EXPECT_TRUE(seen.insert(card).second) << where << " repeats: " << card;
    }
}

INSTANTIATE_TEST_SUITE_P(Decks, CardDeck,
                         ::testing::Values(DeckRule{"Questions.txt", 260, 140},
                                           DeckRule{"Answers.txt", 1250, 59}),
                         [](const auto& deck) {
                             return std::filesystem::path(deck.param.file).stem().string();
                         });

TEST(QuestionDeck, BlanksAreFiveUnderscoresAndOtherCardsAreQuestions) {
    const auto cards = SplitAtLineFeeds(ReadFile(kAssets / "text" / "Questions.txt"));
    std::size_t withBlank = 0;
    for (const auto& card : cards) {
        const auto [longest, shortest] = UnderscoreRuns(card);
        if (longest == 0) {
            EXPECT_EQ(card.back(), '?') << "neither a blank nor a question: " << card;
            continue;
        }
        ++withBlank;
        EXPECT_EQ(longest, 5u) << card;
        EXPECT_EQ(shortest, 5u) << card;
    }
    // Both kinds are in the deck, blanks being the usual one.
    EXPECT_GT(withBlank, cards.size() / 2);
    EXPECT_LT(withBlank, cards.size());
}

// Width and height from a PNG's header, or {0, 0} when the bytes are not a PNG.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& bytes) {
    static const std::string kSignature = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 24 || bytes.compare(0, 8, kSignature) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + k]);
        return v;
    };
    return {be32(16), be32(20)};
}

TEST(SkinConfiguration, EverySkinHasExactlyTheConfigurationFields) {
    using Type = nlohmann::json::value_t;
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
        {"privacyPolicyURL", Type::string},
        {"facebookPageURL", Type::string},
        {"androidDeveloperID", Type::string},
        {"baseGoogleLink", Type::string},
        {"iosAPPID", Type::string},
        {"macAPPID", Type::string},
        {"uwpAPPID", Type::string},
        {"gameTitle", Type::string},
        {"serviceHost", Type::string},
        {"roomsPort", Type::number_unsigned},
        {"httpPort", Type::number_unsigned},
    };
    const auto set = nlohmann::json::parse(ReadFile(kAssets / "config" / "skins.json"), nullptr, false);
    ASSERT_TRUE(set.is_object() && set["skins"].is_array());
    for (const auto& fileName : set["skins"]) {
        const std::string file = fileName.get<std::string>();
        const auto skin = nlohmann::json::parse(ReadFile(kAssets / "config" / file), nullptr, false);
        ASSERT_TRUE(skin.is_object()) << file;
        EXPECT_EQ(skin.size(), std::size(fields)) << file << " has fields the game does not read";
        for (const auto& [name, type] : fields) {
            ASSERT_TRUE(skin.contains(name)) << file << ": missing " << name;
            EXPECT_EQ(skin[name].type(), type) << file << ": " << name;
        }
        EXPECT_TRUE(skin["gameMode"] == "Online" || skin["gameMode"] == "Offline") << file;
        EXPECT_TRUE(skin["baseGoogleLink"] == "dev" || skin["baseGoogleLink"] == "developer") << file;
        EXPECT_LE(skin["roomsPort"].get<int>(), 65535) << file;
        EXPECT_LE(skin["httpPort"].get<int>(), 65535) << file;
    }
}

TEST(SkinConfiguration, EverySkinNamesExistingAvatarsAndUsableProfiles) {
    const auto set = nlohmann::json::parse(ReadFile(kAssets / "config" / "skins.json"), nullptr, false);
    ASSERT_TRUE(set.is_object() && set["skins"].is_array() && set["skinIndex"].is_number_integer());
    ASSERT_GE(set["skins"].size(), 2u);
    EXPECT_LT(set["skinIndex"].get<int>(), static_cast<int>(set["skins"].size()));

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
            const auto size = PngSize(ReadFile(kAssets / path.get<std::string>()));
            EXPECT_EQ(size, std::make_pair(256u, 256u)) << path;
        }

        std::set<std::string> names;
        for (const char* list : {"aiPlayerProfiles", "onlineAIPlayerProfiles"}) {
            ASSERT_TRUE(skin[list].is_array()) << list;
            EXPECT_GE(skin[list].size(), 12u) << list;
            for (const auto& profile : skin[list]) {
                const std::string name = profile.value("playerName", std::string());
                const int avatar = profile.value("avatarID", -1);
                EXPECT_FALSE(name.empty()) << list;
                EXPECT_TRUE(names.insert(name).second) << "name used twice: " << name;
                EXPECT_GE(avatar, 0) << name;
                EXPECT_LT(avatar, static_cast<int>(avatars.size())) << name;
            }
        }

        ASSERT_TRUE(skin["chatPresets"].is_array());
        EXPECT_GE(skin["chatPresets"].size(), 8u);
        for (const auto& preset : skin["chatPresets"]) {
            const std::string text = preset.get<std::string>();
            EXPECT_FALSE(text.empty());
            EXPECT_LE(CodePoints(text), 32) << "a preset must fit its button: " << text;
        }

        // Our own addresses only, and the services on this machine unless an operator says otherwise.
        for (const char* link : {"privacyPolicyURL", "facebookPageURL"}) {
            const std::string url = skin.value(link, std::string());
            EXPECT_EQ(url.rfind("https://", 0), 0u) << link << ": " << url;
            EXPECT_NE(url.find(".example.org/"), std::string::npos) << link << ": " << url;
        }
        EXPECT_EQ(skin.value("serviceHost", std::string()), "127.0.0.1");
    }
    EXPECT_EQ(titles.size(), set["skins"].size()) << "each skin is its own branded variant";
}

}  // namespace
}  // namespace varn
