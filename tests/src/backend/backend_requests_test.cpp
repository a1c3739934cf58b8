// The requests after login: the retrying player data writer, reads of player data, statistics,
// leaderboards, friends, display name and avatar pictures; and the rule that nothing is sent
// (and nothing called back) while offline or logged out.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/backend/BackendManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"
#include "tests/src/backend/BackendTestSupport.h"

namespace varn {
namespace {

using nlohmann::json;
using testing::BackendCore;
using testing::BackendDevice;

// Counts the update requests that leave the device for one UpdateUserData call. The two offline
// flags place the loss of the network before the write or between the write and its answer.
TEST(PlayerDataWriter, RetriesWhileOnlineUpToFiveTimes) {
    struct Case {
        const char* name;
        std::string key;  // a key the backend refuses fails every time
        bool offlineBeforeSend;
        bool offlineBeforeAnswer;
        std::size_t requests;
    };
    // Six requests are the first attempt and five retries. In the third row the only request is
    // already out when the network goes, and its refusal finds the device offline, so no retry
    // follows. In the last row nothing is sent at all.
    const Case cases[] = {
        {"accepted at once", "gamesPlayed", false, false, 1},
        {"refused while online", "bad key!", false, false, 6},
        {"refused after the device went offline", "bad key!", false, true, 1},
        {"written while offline", "gamesPlayed", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackendCore core;
        BackendDevice device(&core);
        engine::ScopedCurrentApp current(device.app);
        testing::LogIn(device);
        // The login of a new account writes player data of its own, so only the difference from
        // this count belongs to the write under test.
        const std::size_t before = device.requests->Count("player-data/update");

        if (c.offlineBeforeSend) device.SetOnline(false);
        device.manager().UpdateUserData(c.key, "12", true);
        // UpdateUserData has already sent its request when it returns, while the answer waits for
        // the frames of Settle. Going offline here therefore falls between the two.
        if (c.offlineBeforeAnswer) device.SetOnline(false);
        device.Settle(10);
        // Back online nothing more goes out: there is no offline queue.
        device.SetOnline(true);
        device.Settle();

        EXPECT_EQ(device.requests->Count("player-data/update") - before, c.requests);
        // A write that is given up must also be taken off the count of pending requests, just like
        // one that succeeded.
        EXPECT_EQ(device.manager().pendingRequests(), 0u);
        if (c.key == "gamesPlayed" && c.requests == 1) {
            const auto data = core.PlayerData(core.Ticket(device.deviceId().substr(0, 30)));
            EXPECT_EQ(data.at("gamesPlayed"), "12");
        }
    }
}

// The last argument of UpdateUserData is true for a private value and false for one that other
// players may read. Swapping the two would either hide PushID from the reader or show gamesPlayed
// to everyone.
TEST(PlayerDataWriter, ThePermissionDecidesWhoCanReadTheValue) {
    BackendCore core;
    BackendDevice owner(&core);
    // Two devices on one core are two accounts of the same service, which is what lets one try to
    // read the other's data.
    BackendDevice reader(&core);
    std::string ownerId;
    {
        engine::ScopedCurrentApp current(owner.app);
        testing::LogIn(owner);
        ownerId = PlayerProfile::backendID();
        owner.manager().UpdateUserData("PushID", "push-123", false);
        owner.manager().UpdateUserData("gamesPlayed", "9", true);
        owner.Settle();
    }
    // PlayerProfile and the preferences are reached without naming a device, so the reader's app
    // has to become the current one before it logs in. The owner's scope ended with the block
    // above.
    engine::ScopedCurrentApp current(reader.app);
    testing::LogIn(reader);
    std::vector<std::pair<bool, std::string>> answers;
    for (const char* key : {"PushID", "gamesPlayed", "noSuchKey"})
        reader.manager().GetPlayerTitleData(
            ownerId, key, [&](bool found, const std::string& value) { answers.emplace_back(found, value); });
    reader.Settle();
    // The private key gives the same answer as a key that does not exist, so a reader cannot tell
    // the two apart. The answers stand in the order of the calls.
    const std::vector<std::pair<bool, std::string>> expected{{true, "push-123"}, {false, ""}, {false, ""}};
    EXPECT_EQ(answers, expected);

    // The overload for the friends panel hands the friend record back with the answer.
    std::optional<backend::FriendInfo> passed;
    reader.manager().GetPlayerTitleData(
        ownerId, backend::FriendInfo{ownerId, "Owner", ""}, "PushID",
        [&](bool found, const std::string&, const std::optional<backend::FriendInfo>& f) {
            if (found) passed = f;
        });
    reader.Settle();
    // The record is stored only when the value was found, so this fails both when the callback did
    // not run and when it reported nothing found.
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->displayName, "Owner");
}

TEST(PlayerDataWriter, TheLoginSnapshotAnswersLocalReadsAtOnce) {
    BackendCore core;
    BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    testing::LogIn(device);
    std::vector<std::pair<bool, std::string>> answers;
    const auto record = [&](bool found, const std::string& value) { answers.emplace_back(found, value); };
    // A new account has no games played yet; its achievements were not in the snapshot either.
    device.manager().GetLocalPlayerTitleData("gamesPlayed", record);
    // There is no Settle between the call and this check: the callback has to run inside the call,
    // from data that the login brought along.
    EXPECT_EQ(answers, (std::vector<std::pair<bool, std::string>>{{false, ""}}));
    EXPECT_FALSE(device.manager().GetLocalPlayerTitleDataValue("gamesPlayed"));
}

// Both statistics are submitted before any frame runs, so they are under way together. Each has to
// leave as a request of its own, with neither value overwriting the other.
TEST(Statistics, EachSubmissionLeavesWithItsOwnNameAndValue) {
    BackendCore core;
    BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    testing::LogIn(device);

    device.manager().SubmitStatistic(std::string(Game::STATS_WEEKLY_LEADERBOARD), 321);
    device.manager().SubmitStatistic(std::string(Game::STATS_HIGHSCORE_LEADERBOARD), 654);
    device.Settle();

    std::vector<json> sent;
    // The recorded requests stand in the order they were sent, so sent[0] belongs to the weekly
    // board and sent[1] to the high score.
    for (const auto& [operation, body] : device.requests->requests)
        if (operation == "statistics/update") sent.push_back(body["statistics"]);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], json::parse(R"([{"name": "WeeklyLeaderboard", "value": 321}])"));
    EXPECT_EQ(sent[1], json::parse(R"([{"name": "HighScoreLeaderboard", "value": 654}])"));

    std::vector<std::pair<bool, int>> read;
    const auto record = [&](bool ok, int value) { read.emplace_back(ok, value); };
    device.manager().GetPlayerStatistic("HighScoreLeaderboard", record);
    device.manager().GetPlayerStatistic("Score", record);  // defined, never submitted
    device.Settle();
    // A statistic that is defined but was not submitted for this player is reported as a failure
    // with -1, not as a score of 0.
    EXPECT_EQ(read, (std::vector<std::pair<bool, int>>{{true, 654}, {false, -1}}));
}

TEST(Leaderboards, TopAroundAndFriendsComeBackInTheBackendsOrder) {
    BackendCore core;
    std::vector<std::unique_ptr<BackendDevice>> players;
    std::vector<std::string> ids;
    // The scores are out of order on purpose of the check: the first player, used as `me` below,
    // ends in the middle, with one player above and one below.
    for (int value : {500, 900, 100}) {
        players.push_back(std::make_unique<BackendDevice>(&core));
        engine::ScopedCurrentApp current(players.back()->app);
        testing::LogIn(*players.back());
        ids.push_back(PlayerProfile::backendID());
        players.back()->manager().SubmitStatistic("HighScoreLeaderboard", value);
        players.back()->Settle();
    }
    auto& me = *players[0];
    engine::ScopedCurrentApp current(me.app);
    // Only the player with 100 becomes a friend, so the 900 has to be missing from the friends
    // board.
    me.manager().AddFriend(ids[2]);
    me.Settle();

    std::vector<std::vector<std::pair<int64_t, int64_t>>> boards;
    // Expects success, so the request for an unknown board further down needs a callback of its
    // own.
    const auto record = [&](bool ok, const std::vector<backend::LeaderboardEntry>& entries) {
        EXPECT_TRUE(ok);
        boards.emplace_back();
        for (const auto& e : entries) boards.back().emplace_back(e.position, e.value);
    };
    me.manager().GetTopPlayersLeaderboard("HighScoreLeaderboard", 100, record);
    me.manager().GetLeaderboardAroundCurrentUser("HighScoreLeaderboard", 1, record);
    me.manager().GetFriendsLeaderboardAroundCurrentUser("HighScoreLeaderboard", 100, record);
    me.Settle();

    using Board = std::vector<std::pair<int64_t, int64_t>>;
    ASSERT_EQ(boards.size(), 3u);
    EXPECT_EQ(boards[0], (Board{{0, 900}, {1, 500}, {2, 100}}));
    // Positions start at 0. With room for one entry the board around the player holds just the
    // player, still at the overall position 1.
    EXPECT_EQ(boards[1], (Board{{1, 500}}));
    // The friends board is ranked anew among the player and the friends: 500 moves from position 1
    // to 0, and 100 from 2 to 1.
    EXPECT_EQ(boards[2], (Board{{0, 500}, {1, 100}}));

    bool failed = false;
    me.manager().GetTopPlayersLeaderboard(
        "NoSuchBoard", 10, [&](bool ok, const std::vector<backend::LeaderboardEntry>&) { failed = !ok; });
    me.Settle();
    EXPECT_TRUE(failed);
}

// The friend has to log in first, since that creates the account whose id is added below.
TEST(Friends, AddingCountsTowardsTheAchievementsOnlyWhenTheBackendAccepts) {
    BackendCore core;
    BackendDevice friendDevice(&core);
    std::string friendId;
    {
        engine::ScopedCurrentApp current(friendDevice.app);
        testing::LogIn(friendDevice);
        friendId = PlayerProfile::backendID();
    }
    BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    testing::LogIn(device);
    const auto progress = [&](const char* id) {
        for (const auto& r : device.manager().achievements.achievementsData()->achievements)
            if (r.achievementID() == id) return r.completedSteps();
        // An unknown id gives -1, so a misspelt achievement cannot pass for one without progress.
        return -1;
    };

    device.manager().AddFriend("000000000000DEAD");  // no such account: refused
    device.Settle();
    EXPECT_EQ(progress("add1friend"), 0);

    device.manager().AddFriend(friendId);
    device.Settle();
    // One accepted friend moves all three friend achievements on by one step, whatever their goals
    // are.
    EXPECT_EQ(progress("add1friend"), 1);
    EXPECT_EQ(progress("add10friends"), 1);
    EXPECT_EQ(progress("add25friends"), 1);

    std::vector<std::string> listed;
    device.manager().GetFriendsList([&](bool ok, const std::vector<backend::FriendInfo>& friends) {
        EXPECT_TRUE(ok);
        for (const auto& f : friends) listed.push_back(f.accountId);
    });
    device.Settle();
    EXPECT_EQ(listed, std::vector<std::string>{friendId});

    // Removing an id the list does not hold leaves the list as it was; a held one goes.
    device.manager().FriendsBackendIDs = {"someone-else"};
    // The backend knows this friend from the AddFriend above, but the local list was replaced by
    // hand, so the removal finds no such id in it.
    device.manager().RemoveFriend(friendId);
    device.Settle();
    EXPECT_EQ(device.manager().FriendsBackendIDs, std::vector<std::string>{"someone-else"});
    device.manager().FriendsBackendIDs = {friendId, "someone-else"};
    // The removal above was for this same friend, so the friendship is made again to give the
    // second removal something to end on the backend.
    device.manager().AddFriend(friendId);
    device.Settle();
    device.manager().RemoveFriend(friendId);
    device.Settle();
    EXPECT_EQ(device.manager().FriendsBackendIDs, std::vector<std::string>{"someone-else"});
}

TEST(ProfileOnBackend, TheDisplayNameChangesLocallyOnlyAfterTheBackendTakesIt) {
    BackendCore core;
    BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    testing::LogIn(device);
    std::vector<std::string> names;
    // Subscribed after the login, so a name event raised by the login itself would not be counted.
    auto sub = PlayerProfile::onPlayerNameUpdatedEvent().Subscribe(
        [&](const std::string& n) { names.push_back(n); });

    // Both changes are sent before any answer comes. The refused one must neither raise an event
    // nor undo the accepted name: the event list holds "Zoe" alone, and the profile and its record
    // agree with it.
    device.manager().UpdateUserTitleDisplayName("Zoe");
    device.manager().UpdateUserTitleDisplayName(std::string(300, 'x'));  // refused as too long
    device.Settle();

    EXPECT_EQ(names, std::vector<std::string>{"Zoe"});
    EXPECT_EQ(PlayerProfile::playerName(), "Zoe");
    EXPECT_EQ(PlayerProfile::GetProfileCC().playerName, "Zoe");
}

TEST(ProfileImages, AnIndexAnswersAtOnceAndOtherwiseTheAccountIsAsked) {
    BackendCore core;
    BackendDevice other(&core);
    std::string otherId;
    {
        engine::ScopedCurrentApp current(other.app);
        // Set before the login, which hands the index to the new account. That is the 5 that the
        // lookup through the account returns below.
        PlayerPreference::SetAvatarIndex(5);
        testing::LogIn(other);
        otherId = PlayerProfile::backendID();
    }
    BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    testing::LogIn(device);
    const auto avatars = GameSkinData::gameSkin().currentGameData().guestAvatars;
    std::vector<std::optional<std::string>> images;
    const auto record = [&](const std::optional<std::string>& image) { images.push_back(image); };

    const std::size_t before = device.requests->requests.size();
    device.manager().GetProfileImage(otherId, "2", record);
    // The index 2 is enough to choose a picture from the local list, so no frame has to run and
    // the request count remains as it was.
    EXPECT_EQ(images, std::vector<std::optional<std::string>>{avatars[2]}) << "answered inside the call";
    EXPECT_EQ(device.requests->requests.size(), before);

    device.manager().GetProfileImage(otherId, "", record);
    device.manager().GetProfileImage(otherId, "99", record);  // outside the avatar list
    device.Settle();
    EXPECT_EQ(device.requests->Count("account-info/get"), 1u);
    // The order shows how each call was answered. "99" is outside the list and gets its empty
    // answer inside the call, before the earlier call with "" hears from the service and gets
    // picture 5. Only that one asked for account info.
    EXPECT_EQ(images, (std::vector<std::optional<std::string>>{avatars[2], std::nullopt, avatars[5]}));
}

TEST(ProfileImages, TheLocalPictureAdoptsTheBackendsIndexWhenNoneIsStored) {
    struct Case {
        const char* name;
        bool logIn;
        std::optional<int> expected;
        int storedAfter;
    };
    const Case cases[] = {{"logged in", true, 5, 5}, {"logged out", false, std::nullopt, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackendCore core;
        BackendDevice device(&core);
        engine::ScopedCurrentApp current(device.app);
        const std::string ticket = core.Ticket(device.deviceId().substr(0, 30), true);
        core.Call("profile/avatar-url", {{"avatarUrl", "5"}}, ticket);
        // Set by hand because the logged-out row has no login that would do it. Both rows then ask
        // for the picture as a guest player.
        PlayerPreference::SetLoginType(LoginType::Guest);
        if (c.logIn) {
            testing::LogIn(device);
            // The login may already have adopted the backend's 5, so the index is put back to -1.
            // Otherwise the call below would find a stored index and the adoption would go
            // untested.
            PlayerPreference::SetAvatarIndex(-1);  // as after a logout on this device
        }
        std::vector<std::optional<std::string>> images;
        PlayerProfile::GetLocalPlayerProfileImage(
            [&](const std::optional<std::string>& i) { images.push_back(i); });
        const auto& avatars = GameSkinData::gameSkin().currentGameData().guestAvatars;
        // No Settle came before this, so the picture, or the empty answer when logged out, has to
        // arrive inside the call.
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0], c.expected ? std::optional<std::string>(avatars[*c.expected]) : std::nullopt);
        // The index is stored along with the answer when logged in, while the logged-out call
        // leaves the -1 alone.
        EXPECT_EQ(PlayerPreference::avatarIndex(), c.storedAfter);
    }
}

// The calls cover reads with a callback and writes without one. Dropped means that a caller gets
// no failure either, so it must not wait for its callback to run.
TEST(OfflineOrLoggedOut, RequestsAreDroppedWithoutACallback) {
    struct Case {
        const char* name;
        bool logIn;
        bool online;
    };
    // Each row breaks one condition and keeps the other, so either one has to be enough to stop a
    // request.
    const Case cases[] = {{"logged out", false, true}, {"offline", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackendCore core;
        BackendDevice device(&core);
        engine::ScopedCurrentApp current(device.app);
        if (c.logIn) testing::LogIn(device);
        device.SetOnline(c.online);
        // Taken after the login, whose own requests must not count.
        const std::size_t before = device.requests->requests.size();
        int callbacks = 0;
        auto& m = device.manager();
        m.GetPlayerTitleData("x", "k", [&](bool, const std::string&) { ++callbacks; });
        m.GetPlayerAccountInfo("x", [&](bool, const auto&) { ++callbacks; });
        m.GetPlayerStatistic("Score", [&](bool, int) { ++callbacks; });
        m.GetTopPlayersLeaderboard("HighScoreLeaderboard", 10, [&](bool, const auto&) { ++callbacks; });
        m.GetFriendsList([&](bool, const auto&) { ++callbacks; });
        m.SubmitStatistic("Score", 1);
        m.AddFriend("x");
        m.RemoveFriend("x");
        m.UpdateUserTitleDisplayName("n");
        m.UpdateUserAvatarURL("1");
        m.UpdateUserData("gamesPlayed", "1", true);
        // Gives a request or callback that was merely delayed the chance to show up before the two
        // checks.
        device.Settle();
        EXPECT_EQ(device.requests->requests.size(), before);
        EXPECT_EQ(callbacks, 0);
    }
}

}  // namespace
}  // namespace varn
