/*
 * Checks the loading of a table of texts, the lookup of texts by key, and the choice and storage
 * of the language. The fixture writes a small table into a temporary assets folder before each
 * test and captures the log, so missing keys can be counted. A Localization reads the table
 * through Resources and keeps the chosen language in the SettingsStore, which lets a new instance
 * pick it up on Load(). The last test loads the real assets of the game when they are present.
 */
#include "engine/platform/Localization.h"

#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/platform/PlatformError.h"
#include "engine/platform/Resources.h"
#include "engine/platform/SettingsStore.h"
#include "tests/engine/platform_test_dir.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;
using testing::WriteFile;

// Incomplete on purpose: "COINS" has an empty French text and no German one, and "ONLYEN" has
// English alone, so falling back to the default language can be tested.
constexpr const char* kTable = R"({
  "languages": ["en", "fr", "de"],
  "default": "en",
  "texts": {
    "PLAY": {"en": "Play", "fr": "Jouer", "de": "Spielen"},
    "COINS": {"en": "Coins", "fr": ""},
    "ONLYEN": {"en": "English only"}
  }
})";

// An assets folder with the table, a settings store and the log captured.
class LocalizationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(_dir / "assets" / "localization" / "texts.json", kTable);
        Log::SetSink([this](LogLevel, std::string_view line) { _logLines.emplace_back(line); });
    }
    // The sink is shared by the whole process and captures this fixture, so it must be removed
    // before the fixture is destroyed.
    void TearDown() override { Log::SetSink(nullptr); }

    // Must stay the first member: the two below build their paths from it, and members are
    // initialised in the order of declaration and destroyed in reverse.
    TestDir _dir;
    Resources _resources{_dir / "assets"};
    SettingsStore _settings{_dir / SettingsStore::kFileName};
    std::vector<std::string> _logLines;
};

TEST_F(LocalizationTest, TextsComeInTheCurrentLanguageOrElseTheDefault) {
    Localization loc(_resources, _settings);
    ASSERT_TRUE(loc.Load());
    EXPECT_EQ(loc.languages(), (std::vector<std::string>{"en", "fr", "de"}));
    EXPECT_EQ(loc.currentLanguage(), "en");
    struct Case {
        const char* language;
        const char* key;
        const char* expected;
    };
    // An empty text counts as missing, so "COINS" gives "Coins" in French just as in German, where
    // there is no entry. A key that is in no language comes back in brackets, and the empty key
    // therefore as "[]".
    const std::vector<Case> cases = {
        {"en", "PLAY", "Play"},         {"fr", "PLAY", "Jouer"},  {"de", "PLAY", "Spielen"},
        {"fr", "COINS", "Coins"},       {"de", "COINS", "Coins"}, {"de", "ONLYEN", "English only"},
        {"fr", "MISSING", "[MISSING]"}, {"en", "", "[]"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(loc.SetLanguage(c.language));
        EXPECT_EQ(loc.Get(c.key), c.expected) << c.language << " " << c.key;
    }
    EXPECT_TRUE(loc.Has("ONLYEN"));
    EXPECT_FALSE(loc.Has("MISSING"));
}

TEST_F(LocalizationTest, AMissingKeyIsLoggedOnceAndShownInBrackets) {
    Localization loc(_resources, _settings);
    ASSERT_TRUE(loc.Load());
    EXPECT_EQ(loc.Get("NOPE"), "[NOPE]");
    EXPECT_EQ(loc.Get("NOPE"), "[NOPE]");
    EXPECT_EQ(loc.Get("PLAY"), "Play");
    EXPECT_EQ(loc.Get("OTHER"), "[OTHER]");
    // Three failed lookups of two different keys leave two lines. The count also shows that
    // loading and the successful lookup logged nothing.
    ASSERT_EQ(_logLines.size(), 2u);
    EXPECT_NE(_logLines[0].find("NOPE"), std::string::npos);
    EXPECT_NE(_logLines[1].find("OTHER"), std::string::npos);
}

TEST_F(LocalizationTest, ChangingTheLanguageStoresItAndTellsListenersOnce) {
    Localization loc(_resources, _settings);
    ASSERT_TRUE(loc.Load());
    std::vector<std::string> heard;
    auto subscription = loc.onLanguageChanged.Subscribe([&](std::string code) { heard.push_back(code); });

    ASSERT_TRUE(loc.SetLanguage("fr"));
    // Choosing the current language again succeeds but is no change, so listeners hear nothing.
    ASSERT_TRUE(loc.SetLanguage("fr"));
    auto refused = loc.SetLanguage("xx");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, static_cast<int>(PlatformError::InvalidArgument));
    // The message lists the languages that can be chosen, in the order of the table.
    EXPECT_NE(refused.error().message.find("en, fr, de"), std::string::npos) << refused.error().message;
    ASSERT_TRUE(loc.SetLanguage("de"));

    // Four calls give two notifications: the repeated "fr" and the refused "xx" are silent.
    EXPECT_EQ(heard, (std::vector<std::string>{"fr", "de"}));
    EXPECT_EQ(loc.currentLanguage(), "de");
    EXPECT_EQ(_settings.GetString(Localization::kLanguageKey), "de");
}

TEST_F(LocalizationTest, TheStoredLanguageIsUsedOnTheNextLoadWhenTheTableHasIt) {
    struct Case {
        const char* stored;
        const char* expected;
    };
    // "pt" is not in the table, so a stored choice that no longer exists falls back to the default
    // instead of making the load fail.
    for (const Case& c : {Case{"fr", "fr"}, Case{"pt", "en"}, Case{"", "en"}}) {
        _settings.SetString(Localization::kLanguageKey, c.stored);
        Localization loc(_resources, _settings);
        int heard = 0;
        // Subscribes before Load() to show that taking over a stored language is silent, even for
        // "fr", which differs from the default.
        auto subscription = loc.onLanguageChanged.Subscribe([&](std::string) { ++heard; });
        ASSERT_TRUE(loc.Load());
        EXPECT_EQ(loc.currentLanguage(), c.expected) << c.stored;
        EXPECT_EQ(heard, 0);
    }
}

TEST_F(LocalizationTest, ABadTableIsRefusedWithTheFileAndTheKeyAndTheOldTableStays) {
    Localization loc(_resources, _settings);
    ASSERT_TRUE(loc.Load());
    // French is chosen because it differs from the default. If a failed load reset the language or
    // swapped the table, "PLAY" would no longer give "Jouer".
    ASSERT_TRUE(loc.SetLanguage("fr"));
    struct Case {
        const char* table;
        const char* mentions;
    };
    // Each row breaks one rule, and its second value is a part of the message that tells which. A
    // key needs a text in the default language, so "PLAY" with only "fr" is refused when the
    // default is "en". The last row is cut off in the middle, and that syntax error is reported
    // with its line.
    const std::vector<Case> cases = {
        {R"([])", "top level"},
        {R"({"languages": [], "default": "en", "texts": {}})", "languages"},
        {R"({"languages": ["en", "en"], "default": "en", "texts": {}})", "twice"},
        {R"({"languages": ["en", 3], "default": "en", "texts": {}})", "languages"},
        {R"({"languages": ["en"], "default": "fr", "texts": {}})", "\"fr\""},
        {R"({"languages": ["en"], "default": "en"})", "texts"},
        {R"({"languages": ["en"], "default": "en", "texts": {"PLAY": "Play"}})", "key \"PLAY\""},
        {R"({"languages": ["en"], "default": "en", "texts": {"PLAY": {"en": "Play", "xx": "?"}}})",
         "key \"PLAY\""},
        {R"({"languages": ["en"], "default": "en", "texts": {"PLAY": {"en": 5}}})", "key \"PLAY\""},
        {R"({"languages": ["en", "fr"], "default": "en", "texts": {"PLAY": {"fr": "Jouer"}}})",
         "key \"PLAY\""},
        {R"({"languages": ["en"], "default": "en", "texts": {"PLAY": {"en": "Play"},)", "line"},
    };
    const fs::path file = _dir / "assets" / "localization" / "texts.json";
    for (const auto& c : cases) {
        WriteFile(file, c.table);
        auto loaded = loc.Load();
        ASSERT_FALSE(loaded) << c.table;
        EXPECT_NE(loaded.error().message.find(file.string()), std::string::npos) << loaded.error().message;
        EXPECT_NE(loaded.error().message.find(c.mentions), std::string::npos) << loaded.error().message;
        // Checked after every failed load, so a table that is refused halfway through must leave
        // no trace.
        EXPECT_EQ(loc.Get("PLAY"), "Jouer");
        EXPECT_EQ(loc.currentLanguage(), "fr");
    }

    fs::remove(file);
    auto missing = loc.Load();
    ASSERT_FALSE(missing);
    // A missing file has a code of its own, so callers can tell it from a table that is there but
    // malformed.
    EXPECT_EQ(missing.error().code, static_cast<int>(PlatformError::NotFound));
    EXPECT_NE(missing.error().message.find(file.string()), std::string::npos) << missing.error().message;
}

TEST(LocalizationAssets, TheGamesTableLoadsWithItsSixLanguages) {
    const fs::path assets = fs::path(VARN_SOURCE_DIR) / "assets";
    // The assets may be absent from a checkout, and then the test is skipped and not failed.
    if (!fs::exists(assets / Localization::kTablePath)) GTEST_SKIP() << "no localization table in the assets";
    TestDir dir;
    Resources resources(assets);
    // The settings are in a fresh folder, so no language stored by a real game can influence the
    // load.
    SettingsStore settings(dir / SettingsStore::kFileName);
    Localization loc(resources, settings);
    auto loaded = loc.Load();
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loc.languages(), (std::vector<std::string>{"en", "fr", "de", "es", "it", "pt"}));
    EXPECT_EQ(loc.defaultLanguage(), "en");
}

}  // namespace
}  // namespace engine
