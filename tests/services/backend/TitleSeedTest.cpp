/*
 * Checks the seed that gives a title its first data and news. Parsing is tested on the shipped
 * file and on short broken texts, where the error has to name the field at fault. Applying is
 * tested on a real SQLite database in a temporary folder: SeedTitleOnce reports true when it wrote
 * the seed and false when that title already had it, so values changed in between are kept.
 */
#include "services/backend/TitleSeed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "services/backend/SqliteBackendStore.h"

namespace varn::backend {
namespace {

TEST(TitleSeed, ShippedSeedHoldsWhatTheGameReads) {
    auto seed = LoadTitleSeedFile(std::string(VARN_SOURCE_DIR) + "/assets/backend/title-seed.json");
    ASSERT_TRUE(seed) << seed.error().message;
    for (const char* key :
         {"roomgameversion", "roomgameversion_skin2", "adconfig", "adconfig_skin2", "crosspromotiondata",
          "crosspromotiondata_skin2", "shareurl", "shareurl_skin2", "gameconfig", "gameredirectconfig_skin3",
          "voicechat", "adplacements", "dailyrewards", "rewardwheel"}) {
        // Stops at the first missing key, since at() on the next line would throw for it.
        ASSERT_TRUE(seed.value().titleData.count(key)) << key;
        // titleData keeps each value as JSON text, not as a parsed value, so every one is checked
        // to be valid JSON by itself.
        EXPECT_TRUE(nlohmann::json::accept(seed.value().titleData.at(key))) << key;
    }
    const auto version = nlohmann::json::parse(seed.value().titleData.at("roomgameversion"));
    EXPECT_TRUE(version["roomVerAndroid"].is_number_integer());
    EXPECT_FALSE(seed.value().news.empty());
}

TEST(TitleSeed, BadFilesAreRefusedWithTheFieldNamed) {
    // `says` is a part of the expected error message, enough to show which field was refused
    // without fixing the full wording.
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "one JSON object"},
        {"[1]", "one JSON object"},
        {R"({"statistics": {}})", "statistics must be a list"},
        {R"({"statistics": [{"name": "bad name"}]})", "name"},
        {R"({"statistics": [{"name": "S", "aggregation": "max"}]})", "aggregation"},
        {R"({"statistics": [{"name": "S", "reset": "hourly"}]})", "reset"},
        {R"({"titleData": {"bad key": 1}})", "key"},
        {R"({"news": [{"title": "no body"}]})", "title and a body"},
    };
    for (const auto& c : cases) {
        auto r = ParseTitleSeed(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
    }
    EXPECT_FALSE(ParseTitleSeed(std::string(1024 * 1024 + 1, ' ')));
}

TEST(TitleSeed, AppliedOnceSoOperatorChangesSurviveRestarts) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // database.
    const auto dir = std::filesystem::temp_directory_path() / ("varn-seed-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto store = SqliteBackendStore::Open((dir / "backend.db").string()).value();
    auto seed =
        ParseTitleSeed(R"({"titleData": {"voicechat": {"flag": true}}, "news": [{"title": "new", "body": "b"},
                                   {"title": "old", "body": "a"}]})");
    ASSERT_TRUE(seed);
    EXPECT_TRUE(SeedTitleOnce(*store, "VARN", seed.value(), 1000).value());
    // A change made between the two seedings. The seed holds true for this flag, so a second
    // application would show up as true in the check below.
    ASSERT_TRUE(store->SetTitleData("VARN", "voicechat", R"({"flag":false})"));
    EXPECT_FALSE(SeedTitleOnce(*store, "VARN", seed.value(), 2000).value());
    EXPECT_EQ(store->GetTitleData("VARN").value().at("voicechat"), R"({"flag":false})");
    // The refused second seeding must not add news again either: two items, not four.
    auto news = store->GetTitleNews("VARN", 10).value();
    ASSERT_EQ(news.size(), 2u);
    EXPECT_EQ(news[0].title, "new");  // the file lists newest first
    // Another title on the same database is seeded on its own.
    EXPECT_TRUE(SeedTitleOnce(*store, "OTHER", seed.value(), 3000).value());
    // Closes the database before its folder is removed.
    store.reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace varn::backend
