// App configuration: the shipped skins load whole, the skin index picks a skin (the last one when
// past the end, skin 0 while the cleaner is set), and configuration mistakes name the field.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/platform/Resources.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn {
namespace {

using testing::GameTestDevice;

// Tests how the skin configuration is loaded, how a skin is picked and how a broken skin file is
// refused. The first test goes through GameSkinData::gameSkin(), the second fills a GameSkins by
// hand with Named(), which sets just the title so that the picked skin can be recognized, and the
// third alters the shipped JSON and hands it to GameData::FromJson. Each test makes its own
// device's app the current one before it calls the game code.
GameData Named(const std::string& title) {
    GameData data;
    data.gameTitle = title;
    return data;
}

TEST(GameSkinSet, TheShippedConfigurationLoadsEverySkin) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    const GameSkins& skins = GameSkinData::gameSkin();
    ASSERT_GE(skins.skins.size(), 2u);
    const GameData& data = skins.currentGameData();
    EXPECT_GE(data.guestAvatars.size(), 8u);
    EXPECT_GE(data.aiPlayerProfiles.size(), 12u);
    EXPECT_GE(data.onlineAIPlayerProfiles.size(), 12u);
    EXPECT_GE(data.chatPresets.size(), 8u);
    for (const auto& avatar : data.guestAvatars) EXPECT_TRUE(device.app.resources().Exists(avatar)) << avatar;
    // The addresses are compared, so an equal but newly loaded object would fail.
    EXPECT_EQ(&GameSkinData::gameSkin(), &skins) << "loaded once and cached";
}

TEST(GameSkinSet, AnIndexPastTheEndSelectsTheLastSkinAndTheCleanerSelectsTheFirst) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    GameSkins skins;
    skins.skins = {Named("first"), Named("second"), Named("third")};
    skins.skinIndex = 5;
    EXPECT_EQ(skins.currentGameData().gameTitle, "third");
    skins.skinIndex = 1;
    EXPECT_EQ(skins.currentGameData().gameTitle, "second");
    // skinIndex is still 1 here, so a result of 0 shows that the flag overrides the index at the
    // time of reading.
    Game::globals().useGameSkinCleaner = true;
    EXPECT_EQ(skins.currentSkinIndex(), 0);
    EXPECT_EQ(skins.currentGameData().gameTitle, "first");
}

TEST(GameDataFile, MistakesAreLoadErrorsNamingTheField) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    auto shipped = device.app.resources().LoadJson("config/skin0.json");
    ASSERT_TRUE(shipped.ok());
    // The untouched file must load first; otherwise the refusals below could have a cause other
    // than the change under test.
    ASSERT_TRUE(GameData::FromJson(shipped.value(), "skin0.json").ok());

    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        const char* mentions;
    };
    // Each case makes a single change. The misspelt gameVersoin is added while gameVersion stays
    // in place, so that case can fail only as an unknown field and not as a missing one.
    const Case cases[] = {
        {"missing field", [](auto& j) { j.erase("gameVersion"); }, "'gameVersion': missing"},
        {"wrong type", [](auto& j) { j["useTestAds"] = "yes"; }, "'useTestAds'"},
        {"unknown field", [](auto& j) { j["gameVersoin"] = 2; }, "'gameVersoin': unknown field"},
        {"bad enum name", [](auto& j) { j["gameMode"] = "Hybrid"; }, "'gameMode'"},
        {"no avatars", [](auto& j) { j["guestAvatars"] = nlohmann::json::array(); }, "'guestAvatars'"},
        {"avatar out of range", [](auto& j) { j["aiPlayerProfiles"][0]["avatarID"] = 999; }, "avatar 999"},
        {"profile shape", [](auto& j) { j["onlineAIPlayerProfiles"][0] = "Bob"; },
         "'onlineAIPlayerProfiles'"},
        {"port range", [](auto& j) { j["roomsPort"] = 70000; }, "ports"},
    };
    for (const Case& c : cases) {
        // A new copy for each case keeps the changes from piling up.
        nlohmann::json broken = shipped.value();
        c.change(broken);
        auto loaded = GameData::FromJson(broken, "skin0.json");
        ASSERT_FALSE(loaded.ok()) << c.what;
        EXPECT_NE(loaded.error().message.find(c.mentions), std::string::npos)
            << c.what << ": " << loaded.error().message;
        EXPECT_NE(loaded.error().message.find("skin0.json"), std::string::npos) << c.what;
    }
}

}  // namespace
}  // namespace varn
