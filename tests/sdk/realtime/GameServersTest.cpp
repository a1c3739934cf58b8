// The client against a master and three game servers, as the daemon lays them out: every room
// request ends where the room lives, leaving goes back to the master, a rejoin goes straight to
// the room's game server, and none of these moves looks like a disconnect to the game.
#include <gtest/gtest.h>

#include "tests/sdk/realtime/SimulatedRooms.h"

namespace varn::realtime::testing {
namespace {

class GameServersTest : public SimulatedRooms {
  protected:
    void SetUp() override {
        gameServers = 3;
        StartService();
    }
    // The game server that holds `name`'s room: 1 to 3, 0 when none does.
    int HolderOf(const Device& d) const {
        for (int i = 1; i <= service->gameServers(); ++i)
            if (service->gameServer(i).HasActiveMember(RoomOf(d).name,
                                                       "user-" + d.client->appSettings().nickname))
                return i;
        return 0;
    }
    // A request, given the time to end.
    bool Asked(bool accepted) {
        Run(300);
        return accepted;
    }
    static bool Disconnected(const Device& d) {
        for (const auto& s : d.recorder.seen)
            if (s.starts_with("disconnected")) return true;
        return false;
    }
};

TEST_F(GameServersTest, RequestsThroughTheMasterMeetInTheRoomsGameServer) {
    Device& alice = Connected("alice");
    Device& bob = Connected("bob");
    Device& carol = Connected("carol");
    Device& dave = Connected("dave");
    ASSERT_TRUE(Asked(alice.client->CreateRoom("K7Q2", MatchOptions(4))));
    ASSERT_TRUE(alice.client->inRoom());
    EXPECT_TRUE(alice.recorder.Saw("created"));
    ASSERT_TRUE(bob.client->JoinRoom("K7Q2"));
    ASSERT_TRUE(carol.client->JoinRandomRoom(4));
    ASSERT_TRUE(dave.client->JoinRandomRoom(2));
    Run(500);
    ASSERT_TRUE(bob.client->inRoom());
    ASSERT_TRUE(carol.client->inRoom()) << "the oldest open four-seat room, wherever it lives";
    EXPECT_EQ(RoomOf(carol).name, "K7Q2");
    EXPECT_EQ(RoomOf(bob).memberCount(), 3);
    EXPECT_TRUE(dave.recorder.Saw("randomFailed 32760"));
    EXPECT_TRUE(dave.client->isConnectedAndReady())
        << "a refusal leaves the client ready for the next request";
    const int holder = HolderOf(alice);
    EXPECT_NE(holder, 0);
    EXPECT_EQ(HolderOf(bob), holder);
    EXPECT_EQ(service->core().stats().rooms, 0u) << "the master holds no room";
    EXPECT_EQ(service->core().stats().connections, 1u) << "only dave is still at the master";
    for (const Device* d : {&alice, &bob, &carol, &dave}) EXPECT_FALSE(Disconnected(*d));

    // Calls reach the members on their game server.
    wire::Value got;
    int calls = 0;
    bob.client->RegisterRpc(1, "Hi", [&](const RpcInfo&, const wire::ValueList& args) {
        ++calls;
        got = args.at(0);
    });
    alice.client->Rpc(1, "Hi", RpcTarget::Others, {wire::Value(7)});
    Run(200);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, wire::Value(7));
}

TEST_F(GameServersTest, NewRoomsSpreadOverTheGameServers) {
    std::vector<Device*> hosts;
    for (int i = 0; i < 6; ++i) hosts.push_back(&Connected("host" + std::to_string(i)));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(hosts[static_cast<std::size_t>(i)]->client->CreateRoom("", MatchOptions(4)));
    Run(500);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(service->gameServer(i).stats().rooms, 2u) << "game server " << i;
}

TEST_F(GameServersTest, LeavingReturnsToTheMasterAndARejoinGoesStraightToTheRoom) {
    Device& alice = Connected("alice");
    Device& bob = Connected("bob");
    ASSERT_TRUE(Asked(alice.client->CreateRoom("R1", MatchOptions(4))));
    ASSERT_TRUE(Asked(bob.client->JoinRoom("R1")));
    ASSERT_TRUE(bob.client->inRoom());

    // Bob leaves for good: told once he is back at the master, and his next room starts there.
    bob.recorder.seen.clear();
    ASSERT_TRUE(bob.client->LeaveRoom(false));
    Run(300);
    EXPECT_EQ(bob.recorder.seen, (std::vector<std::string>{"left", "master"}));
    EXPECT_TRUE(bob.client->isConnectedAndReady());
    ASSERT_TRUE(Asked(bob.client->CreateRoom("R2", MatchOptions(4))));
    EXPECT_TRUE(bob.client->inRoom());

    // Alice loses her link; her rejoin does not pass the master.
    const int actor = alice.client->localActorNumber();
    alice.client->Disconnect();
    Run(100);
    const std::uint64_t atMaster = service->core().stats().messagesIn;
    ASSERT_TRUE(alice.client->ReconnectAndRejoin());
    Run(300);
    ASSERT_TRUE(alice.client->inRoom());
    EXPECT_EQ(alice.client->localActorNumber(), actor);
    EXPECT_EQ(service->core().stats().messagesIn, atMaster);
}

TEST_F(GameServersTest, ARefusalAtTheGameServerIsReportedBackAtTheMaster) {
    Device& alice = Connected("alice");
    Device& bob = Connected("bob");
    Device& carol = Connected("carol");
    ASSERT_TRUE(Asked(alice.client->CreateRoom("DUO", MatchOptions(2))));
    ASSERT_TRUE(Asked(bob.client->JoinRoom("DUO")));
    ASSERT_TRUE(Asked(carol.client->JoinRoom("DUO")));  // the master finds it; its game server finds it full
    EXPECT_TRUE(carol.recorder.Saw("joinFailed 32765"));
    EXPECT_FALSE(Disconnected(carol));
    ASSERT_TRUE(carol.client->isConnectedAndReady());
    ASSERT_TRUE(Asked(carol.client->CreateRoom("", MatchOptions(2))));
    EXPECT_TRUE(carol.client->inRoom());
    EXPECT_NE(RoomOf(carol).name, "DUO");
}

}  // namespace
}  // namespace varn::realtime::testing
