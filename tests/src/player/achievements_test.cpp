// Achievements: the sixteen definitions, the stored record list, fresh progress for a new player,
// loading, increments up to the goal with one completion event, and when progress is saved.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <vector>

#include "engine/platform/Resources.h"
#include "src/player/AchievementData.h"
#include "src/player/AchievementsHandler.h"
#include "src/player/PlayerProfile.h"
#include "tests/src/backend/BackendTestSupport.h"

namespace varn {
namespace {

using nlohmann::json;

// Joins all the digits of an id into one number: "win5games" gives 5 and "score2000xp" gives 2000.
// An id without digits makes std::stoi throw, which fails the test. The cast is needed because
// std::isdigit is undefined for negative char values.
int GoalInId(const std::string& id) {
    std::string digits;
    for (char c : id)
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    return std::stoi(digits);
}

TEST(AchievementDefinitions, SixteenInIdOrderWithGoalsMatchingTheirIdsAndIconsOfTheirOwn) {
    // Reads the real assets from the source tree, so a change to the shipped definitions or icons
    // is tested here as well.
    engine::Resources resources(std::filesystem::path(VARN_SOURCE_DIR) / "assets");
    auto definitions = LoadAchievementDefinitions(resources);
    ASSERT_TRUE(definitions) << definitions.error().message;
    const auto& names = EnumNames<AchievementID>::names;
    // Stops the test on a wrong count, since the loop below uses one index for both lists.
    ASSERT_EQ(definitions.value().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Achievement& a = definitions.value()[i];
        EXPECT_EQ(a.achievementID, names[i].second);
        EXPECT_EQ(a.stepsToComplete, GoalInId(a.achievementID)) << a.achievementID;
        EXPECT_GT(a.completionReward, 0) << a.achievementID;
        auto icon = resources.Path(a.icon);
        ASSERT_TRUE(icon) << a.icon;
        std::ifstream file(icon.value(), std::ios::binary);
        char magic[8] = {};
        // A PNG file starts with an eight-byte signature whose second to fourth bytes spell PNG,
        // hence the offset of 1 below. If the file is too short, the zeros in the buffer make the
        // comparison fail.
        file.read(magic, 8);
        EXPECT_EQ(std::string(magic + 1, 3), "PNG") << a.icon;
    }
}

TEST(AchievementRecords, TheStoredListIsReadStrictly) {
    struct Case {
        const char* text;
        bool ok;
        std::size_t records;
    };
    // A missing list counts as an empty one and unknown fields are ignored. A wrong type, a
    // fraction for a step count or a missing field rejects the whole text, not just the one
    // record.
    const Case cases[] = {
        {R"({"achievements": [{"_achievementID": "win1game", "_completedSteps": 1, "_stepsToComplete": 1,
             "_completed": true, "extra": 5}]})",
         true, 1},
        {R"({"achievements": []})", true, 0},
        {R"({"other": 1})", true, 0},
        {"not json", false, 0},
        {"[]", false, 0},
        {R"({"achievements": {"a": 1}})", false, 0},
        {R"({"achievements": [{"_achievementID": "win1game", "_completedSteps": "1", "_stepsToComplete": 1,
             "_completed": false}]})",
         false, 0},
        {R"({"achievements": [{"_achievementID": "win1game", "_completedSteps": 0.5, "_stepsToComplete": 1,
             "_completed": false}]})",
         false, 0},
        {R"({"achievements": [{"_achievementID": "win1game", "_completedSteps": 0, "_stepsToComplete": 1}]})",
         false, 0},
    };
    for (const auto& c : cases) {
        auto parsed = AchievementsData::FromJson(c.text);
        EXPECT_EQ(parsed.ok(), c.ok) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed.value().achievements.size(), c.records) << c.text;
        }
    }
    AchievementsData data;
    data.achievements.emplace_back("play25games", 7, 25);
    // Marking a record as completed sets the flag alone: the steps stay at 7 of 25, as the JSON
    // below shows.
    data.achievements.back().MarkAchievementAsCompleted();
    auto again = AchievementsData::FromJson(data.ToJson());
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value().achievements, data.achievements);
    EXPECT_EQ(json::parse(data.ToJson())["achievements"][0],
              json::parse(R"({"_achievementID": "play25games", "_completedSteps": 7, "_stepsToComplete": 25,
                              "_completed": true})"));
}

// The progress of one achievement on a device.
const AchievementData& Record(testing::BackendDevice& device, std::string_view id) {
    // The result refers into the device's own list, so it must not be kept once that list is
    // replaced.
    for (const auto& r : device.manager().achievements.achievementsData()->achievements)
        if (r.achievementID() == id) return r;
    ADD_FAILURE() << "no record " << id;
    // Static, so that the reference returned after a failed search still points to a living
    // object.
    static const AchievementData none;
    return none;
}

TEST(AchievementProgress, IncrementsStopAtTheGoalAndCompleteOnceWithOneSave) {
    testing::BackendCore core;
    testing::BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    testing::LogIn(device);
    std::vector<std::string> completed;
    auto sub = AchievementsHandler::onAchievementComplete().Subscribe(
        [&](const Achievement& a) { completed.push_back(a.achievementID + ": " + a.achievementTitle); });
    auto& handler = device.manager().achievements;
    // The login may have written records of its own, so saves are counted from this point.
    const std::size_t savesBefore = device.requests->Writes("achievements");

    // Takes win5games to 3 of 5. That completes nothing, so no save is due yet.
    handler.IncrementAchievement(AchievementID::win5games, 3);
    EXPECT_EQ(device.requests->Writes("achievements"), savesBefore) << "progress alone is saved later";
    // 3 + 4 would be 7, but the count stops at the goal of 5. This completes the achievement,
    // raises the event and saves.
    handler.IncrementAchievement(AchievementID::win5games, 4);
    // Already at the goal, so this must cause neither a second event nor another save.
    handler.IncrementAchievement(AchievementID::win5games, 1);
    handler.IncrementAchievement(AchievementID::play1game, 0);
    // One XP gain moves several achievements. 2500 is cut to 2000 for score2000xp, which
    // completes, while score5000xp keeps all 2500 and stays open.
    PlayerProfile::UpdatePlayerXP(2500, true);
    device.Settle();

    EXPECT_EQ(Record(device, "win5games").completedSteps(), 5);
    EXPECT_TRUE(Record(device, "win5games").completed());
    EXPECT_EQ(Record(device, "play1game").completedSteps(), 0);
    EXPECT_EQ(Record(device, "score2000xp").completedSteps(), 2000);
    EXPECT_TRUE(Record(device, "score2000xp").completed());
    EXPECT_EQ(Record(device, "score5000xp").completedSteps(), 2500);
    EXPECT_FALSE(Record(device, "score5000xp").completed());
    EXPECT_EQ(completed, (std::vector<std::string>{"win5games: Punchline Pro: win 5 games",
                                                   "score2000xp: Crowd Pleaser: earn 2000 XP"}));
    EXPECT_EQ(device.requests->Writes("achievements") - savesBefore, 2u) << "one save per completion";

    // The backend holds both completions for the next login.
    auto stored = AchievementsData::FromJson(
        core.PlayerData(core.Ticket(device.deviceId().substr(0, 30))).at("achievements"));
    ASSERT_TRUE(stored);
    std::vector<std::string> completedOnBackend;
    for (const auto& r : stored.value().achievements)
        if (r.completed()) completedOnBackend.push_back(r.achievementID());
    // This is the order of the stored list, not the order of completion: win5games was finished
    // first but comes second here.
    EXPECT_EQ(completedOnBackend, (std::vector<std::string>{"score2000xp", "win5games"}));
}

TEST(AchievementProgress, StoredDataWithoutRecordsIsReplacedByFreshRecords) {
    // The first two texts parse but hold no records, and the third does not parse at all. All
    // three must end the same way, with a fresh set.
    for (const char* stored : {R"({"achievements": []})", "{}", "damaged"}) {
        SCOPED_TRACE(stored);
        testing::BackendCore core;
        testing::BackendDevice device(&core);
        engine::ScopedCurrentApp current(device.app);
        // The ticket is made from the same first 30 characters of the device id that the other
        // test uses to find the device's data. The stored text has to be in place before LogIn,
        // which loads it.
        const std::string ticket = core.Ticket(device.deviceId().substr(0, 30), true);
        core.Call("player-data/update", {{"data", {{"achievements", stored}}}, {"permission", "private"}},
                  ticket);

        testing::LogIn(device);

        const auto& data = device.manager().achievements.achievementsData();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->achievements.size(), 16u);
        // The replacement is saved at once and only once, and the backend must then hold exactly
        // the text that the device's own list gives.
        EXPECT_EQ(device.requests->Writes("achievements"), 1u);
        EXPECT_EQ(core.PlayerData(ticket).at("achievements"), data->ToJson());
    }
}

TEST(AchievementProgress, NothingIsSavedWhileLoggedOutAndProgressIsSavedOnGoingToTheBackground) {
    testing::BackendCore core;
    testing::BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    auto& handler = device.manager().achievements;

    // With no progress loaded the increment is dropped, and it must not create a list by itself.
    handler.IncrementAchievement(AchievementID::play1game, 1);  // before any login: no progress yet
    EXPECT_FALSE(handler.achievementsData());
    handler.CreateNewAchievementsData();
    // Even with a list in memory and an explicit save, no request of any kind may leave the device
    // before the login.
    handler.SaveAchievementsData();
    device.Settle();
    EXPECT_TRUE(device.requests->requests.empty());

    testing::LogIn(device);
    // 2 of 25 steps complete nothing, so this progress is still unsaved when the writes are
    // counted on the next line.
    handler.IncrementAchievement(AchievementID::play25games, 2);
    const std::size_t before = device.requests->Writes("achievements");
    // Going to the background saves the open progress, which could otherwise be lost if the app
    // were closed there.
    device.app.SetInBackground(true);
    device.Settle();
    EXPECT_EQ(device.requests->Writes("achievements") - before, 1u);
}

}  // namespace
}  // namespace varn
