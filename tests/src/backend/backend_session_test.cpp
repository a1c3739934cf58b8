// A session that ends while the game runs (its ticket expired, retired by later logins, or lost
// by the service): the manager logs in again and what it was sending still arrives, in order;
// and the last progress is sent when the game quits.
#include <gtest/gtest.h>

#include <string>

#include "src/backend/BackendManager.h"
#include "src/player/PlayerProfile.h"
#include "tests/src/backend/BackendTestSupport.h"

namespace varn {
namespace {

using testing::BackendCore;
using testing::BackendDevice;

TEST(SessionRenewal, ARefusedTicketLogsInAgainAndTheWritesArriveInOrder) {
    BackendCore core;
    BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    testing::LogIn(device);
    const std::string accountId = PlayerProfile::backendID();
    const std::string customId = device.deviceId().substr(0, 30);
    // Four logins elsewhere retire the device's ticket.
    std::string ticket;
    for (int i = 0; i < 4; ++i) ticket = core.Ticket(customId);
    const std::size_t loginsBefore = device.requests->Count("login");

    auto& manager = device.manager();
    manager.UpdateUserData("note", "first", true);
    manager.UpdateUserData("note", "second", true);
    manager.UpdateUserData("other", "third", false);
    device.Settle(20);
    EXPECT_EQ(manager.pendingRequests(), 0u);
    EXPECT_EQ(device.requests->Count("login") - loginsBefore, 1u);  // one renewal for all three
    EXPECT_EQ(PlayerProfile::backendID(), accountId);
    const auto data = core.PlayerData(ticket);
    EXPECT_EQ(data.count("note") ? data.at("note") : "", "second");
    EXPECT_EQ(data.count("other") ? data.at("other") : "", "third");
    // The renewal asked nothing back, so nothing local was replaced.
    const auto& lastLogin = [&] {
        for (auto it = device.requests->requests.rbegin(); it != device.requests->requests.rend(); ++it)
            if (it->first == "login") return it->second;
        return nlohmann::json();
    }();
    for (const auto& [flag, wanted] : lastLogin["info"].items()) EXPECT_FALSE(wanted.get<bool>()) << flag;
}

TEST(SessionRenewal, AchievementProgressIsSavedWhenTheGameQuits) {
    BackendCore core;
    BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    testing::LogIn(device);
    auto& manager = device.manager();
    manager.achievements.IncrementAchievement(AchievementID::play25games, 3);
    const std::size_t before = device.requests->Writes("achievements");
    device.app.Quit();
    EXPECT_EQ(device.requests->Writes("achievements") - before, 1u);
    const auto saved = core.PlayerData(core.Ticket(device.deviceId().substr(0, 30))).at("achievements");
    EXPECT_EQ(saved, manager.achievements.achievementsData()->ToJson());
}

}  // namespace
}  // namespace varn
