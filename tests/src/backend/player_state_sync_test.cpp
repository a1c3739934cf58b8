// The player state raises its changes and the backend's one PlayerStateSync writes them: each
// change reaches the backend once and in the order it was made, also when the boot objects are
// loaded a second time; with no backend manager a change reaches nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/player/PlayerProfile.h"
#include "src/player/PlayerStateChange.h"
#include "tests/src/backend/BackendTestSupport.h"

namespace varn {
namespace {

// The writes of the player state as they left the device: a player data key or a coin operation
// with its amount.
std::vector<std::string> StateWrites(const testing::RequestLog& log) {
    std::vector<std::string> out;
    for (const auto& [operation, body] : log.requests) {
        if (operation == "player-data/update" && body.contains("data"))
            for (const auto& [key, value] : body["data"].items())
                out.push_back(key + "=" + value.get<std::string>().substr(0, 12));
        if (operation.starts_with("currency/")) out.push_back(operation + " " + body["amount"].dump());
    }
    return out;
}

TEST(PlayerStateSync, EachChangeReachesTheBackendOnceInTheOrderMade) {
    const struct {
        const char* name;
        bool secondCopies;
    } cases[] = {{"one boot", false}, {"the boot objects loaded again", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::BackendCore core;
        testing::BackendDevice device(&core);
        engine::ScopedCurrentApp current(device.app);
        testing::LogIn(device);
        if (c.secondCopies) {
            // The copies destroy themselves; neither may write nor play a second time.
            device.app.scenes().LoadScene("BackendTest", engine::LoadMode::Additive);
            device.Settle();
        }
        const std::size_t before = StateWrites(*device.requests).size();
        const std::size_t jinglesBefore = testing::CoinJingles(device.app);

        PlayerProfile::UpdatePlayerXP(120, true);
        PlayerProfile::AddCoins(5);
        PlayerProfile::SetGamesPlayed(3);
        PlayerProfile::SubtractCoins(2);
        PlayerProfile::UpdatePlayerXP(20, false);
        device.Settle();

        std::vector<std::string> writes = StateWrites(*device.requests);
        writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(writes, (std::vector<std::string>{"playerXP=120", "currency/add 5", "gamesPlayed=3",
                                                    "currency/subtract 2", "playerXP=100"}));
        EXPECT_EQ(testing::CoinJingles(device.app) - jinglesBefore, 2u);
        EXPECT_EQ(core.PlayerData(core.Ticket(device.deviceId().substr(0, 30)))["playerXP"], "100");
    }
}

TEST(PlayerStateSync, EarnedExperienceAdvancesTheAchievementsWhoseRecordIsWritten) {
    testing::BackendCore core;
    testing::BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    testing::LogIn(device);
    const std::size_t before = device.requests->Writes("achievements");

    PlayerProfile::UpdatePlayerXP(2000, true);  // completes "score2000xp": its record is saved
    device.Settle();

    EXPECT_EQ(device.requests->Writes("achievements") - before, 1u);
    const auto& records = device.manager().achievements.achievementsData()->achievements;
    const auto record = std::ranges::find_if(
        records, [](const AchievementData& r) { return r.achievementID() == "score2000xp"; });
    ASSERT_NE(record, records.end());
    EXPECT_TRUE(record->completed());
}

TEST(PlayerStateSync, WithNoBackendManagerAChangeReachesNothing) {
    testing::GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    int heard = 0;
    auto listen =
        PlayerStateChanges::onPlayerStateChangedEvent().Subscribe([&](const PlayerStateChange&) { ++heard; });
    bool answered = false;
    PlayerStateChanges::Raise(PlayerStateChange::Kind::CoinsAdded, 5);
    PlayerProfile::GetProfileImage("someone", "",
                                   [&](const std::optional<std::string>&) { answered = true; });
    device.Step();
    EXPECT_EQ(heard, 1) << "raised, and no writer took it";
    EXPECT_FALSE(answered) << "no backend, no answer";
}

}  // namespace
}  // namespace varn
