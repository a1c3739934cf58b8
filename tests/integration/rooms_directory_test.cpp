// Real daemons with a master and game servers each, alone and two of them sharing one room
// directory in a real redis-server: requests through either master meet the same rooms, a
// private code created through one is joined through the other, and a daemon that is killed
// drops out of the directory by its expiry while its clients are told they lost the room.
#include <gtest/gtest.h>

#include "tests/integration/rooms_support.h"
#include "tests/services/redis/support/RedisTestServer.h"

namespace varn::realtime {
namespace {

wire::RoomOptionsData FourSeats() {
    wire::RoomOptionsData o;
    o.maxPlayers = 4;
    return o;
}

std::string LastRefusal(const RawSession& s) {
    for (auto it = s.got.rbegin(); it != s.got.rend(); ++it)
        if (const auto* f = std::get_if<wire::OpFailed>(&*it))
            return std::to_string(f->code) + " " + f->message;
    return "";
}

TEST(RoomsDirectory, APrivateCodeCreatedOnOneDaemonIsFoundThroughTheOther) {
    std::string why;
    auto redis = redis::test::RedisTestServer::Start(why);
    if (!redis) GTEST_SKIP() << "no Redis for this test: " << why;
    // Daemons without a master: each rooms port holds its rooms itself.
    Daemon a({"--rooms-directory", redis->Url(), "--rooms-game-servers", "0"}),
        b({"--rooms-directory", redis->Url(), "--rooms-game-servers", "0"});
    ASSERT_GT(a.roomsPort(), 0) << a.varnd.failure();
    ASSERT_GT(b.roomsPort(), 0) << b.varnd.failure();
    RawSession alice(a.roomsPort()), bob(b.roomsPort());
    ASSERT_TRUE(alice.Hello("alice"));
    ASSERT_TRUE(bob.Hello("bob"));

    alice.Send(wire::CreateRoom{"Q9X4", FourSeats()});
    ASSERT_TRUE(alice.Pump(3000, [&] { return alice.Count<wire::JoinedRoom>() > 0; }));
    bob.Send(wire::JoinRoom{"Q9X4", 0, {}});
    ASSERT_TRUE(bob.Pump(3000, [&] { return bob.Count<wire::GameServerAssigned>() > 0; }));
    for (const auto& m : bob.got)
        if (const auto* to = std::get_if<wire::GameServerAssigned>(&m)) {
            EXPECT_EQ(to->port, a.roomsPort());
        }
    bob.Send(wire::CreateRoom{"Q9X4", FourSeats()});
    ASSERT_TRUE(bob.Pump(3000, [&] { return !bob.Failures(OpOf<wire::CreateRoom>()).empty(); }));
    EXPECT_EQ(bob.Failures(OpOf<wire::CreateRoom>()).back(), wire::ResultCode::RoomNameTaken)
        << LastRefusal(bob);

    // A daemon that stops leaves the directory at once: the code is free through the other.
    a.varnd.Stop(SIGTERM);
    bob.Send(wire::CreateRoom{"Q9X4", FourSeats()});
    EXPECT_TRUE(bob.Pump(3000, [&] { return bob.Count<wire::JoinedRoom>() > 0; })) << LastRefusal(bob);
}

RoomOptions Listed(std::uint8_t seats) {
    RoomOptions o = Options(seats);
    o.isVisible = true;
    return o;
}

// Requests a client makes and waits for; false when it did not end in a room within the bound.
bool Enter(NetClient& c, const std::function<bool()>& request) {
    if (!ServiceUntil({&c}, [&] { return c.client.isConnectedAndReady(); })) return false;
    if (!request()) return false;
    return ServiceUntil({&c},
                        [&] { return c.client.inRoom() || c.calls.cause != wire::DisconnectCause::None; }) &&
           c.client.inRoom();
}

TEST(RoomsDirectory, OneDaemonsMasterSendsEveryRoomToOneOfItsGameServers) {
    Daemon d({"--rooms-game-servers", "3"});
    ASSERT_GT(d.roomsPort(), 0) << d.varnd.failure();
    for (int i = 1; i <= 3; ++i)
        EXPECT_GT(d.varnd.port("rooms-game-" + std::to_string(i)), 0) << d.varnd.ports().dump();
    NetClient alice(d.roomsPort(), "alice"), bob(d.roomsPort(), "bob"), carol(d.roomsPort(), "carol");
    ASSERT_TRUE(Enter(alice, [&] { return alice.client.CreateRoom("4821", Listed(4)); }));
    ASSERT_TRUE(Enter(bob, [&] { return bob.client.JoinRoom("4821"); }));
    ASSERT_TRUE(Enter(carol, [&] { return carol.client.JoinRandomRoom(4); }));
    EXPECT_EQ(carol.client.room().name, "4821");
    ASSERT_TRUE(ServiceUntil({&alice, &bob, &carol}, [&] { return alice.client.room().memberCount() == 3; }));
    // Bob leaves and makes a room of his own, from the master again; nobody saw a disconnect.
    ASSERT_TRUE(bob.client.LeaveRoom(false));
    ASSERT_TRUE(Enter(bob, [&] { return bob.client.CreateRoom("", Listed(4)); }));
    EXPECT_NE(bob.client.room().name, "4821");
    for (NetClient* c : {&alice, &bob, &carol}) EXPECT_EQ(c->calls.cause, wire::DisconnectCause::None);
}

TEST(RoomsDirectory, TwoDaemonsShareRoomsAndAKilledOneDropsOutByItsExpiry) {
    std::string why;
    auto redis = redis::test::RedisTestServer::Start(why);
    if (!redis) GTEST_SKIP() << "no Redis for this test: " << why;
    const std::vector<std::string> flags = {
        "--rooms-directory", redis->Url(), "--rooms-game-servers", "2", "--rooms-directory-ttl-ms", "2000"};
    Daemon a(flags), b(flags);
    ASSERT_GT(a.roomsPort(), 0) << a.varnd.failure();
    ASSERT_GT(b.roomsPort(), 0) << b.varnd.failure();
    auto through = [](Daemon& d, const std::string& name) {
        auto c = std::make_unique<NetClient>(d.roomsPort(), name);
        ServiceSettings quick;
        quick.maxResendsBeforeDisconnect = 3;  // a dead game server is noticed within seconds
        c->client.SetServiceSettings(quick);
        return c;
    };
    // A private code made through one daemon is joined through the other.
    auto alice = through(a, "alice"), bob = through(b, "bob");
    ASSERT_TRUE(Enter(*alice, [&] { return alice->client.CreateRoom("Q9X4", Options(4)); }));
    ASSERT_TRUE(Enter(*bob, [&] { return bob->client.JoinRoom("Q9X4"); }));
    ASSERT_TRUE(
        ServiceUntil({alice.get(), bob.get()}, [&] { return alice->client.room().memberCount() == 2; }));
    // Random join meets the oldest open room whichever master is asked.
    auto carol = through(a, "carol"), dave = through(b, "dave"), erin = through(a, "erin");
    ASSERT_TRUE(Enter(*carol, [&] { return carol->client.CreateRoom("OPEN", Listed(4)); }));
    ASSERT_TRUE(Enter(*dave, [&] { return dave->client.JoinRandomRoom(4); }));
    ASSERT_TRUE(Enter(*erin, [&] { return erin->client.JoinRandomRoom(4); }));
    EXPECT_EQ(dave->client.room().name, "OPEN");
    EXPECT_EQ(erin->client.room().name, "OPEN");
    auto frank = through(b, "frank");
    ASSERT_TRUE(ServiceUntil({frank.get()}, [&] { return frank->client.isConnectedAndReady(); }));
    frank->client.JoinRandomRoom(3);
    ASSERT_TRUE(ServiceUntil({frank.get()}, [&] { return frank->calls.SawStart("randomFailed"); }));

    // A room of b's, to play on through what follows.
    auto ivy = through(b, "ivy"), jon = through(b, "jon");
    ASSERT_TRUE(Enter(*ivy, [&] { return ivy->client.CreateRoom("BEE1", Options(2)); }));
    ASSERT_TRUE(Enter(*jon, [&] { return jon->client.JoinRoom("BEE1"); }));

    // Daemon a dies: its rooms' clients lose the link, b's rooms play on, and once a's expiry
    // has passed its code and its open room are forgotten.
    ASSERT_EQ(kill(a.varnd.pid(), SIGKILL), 0);
    std::vector<NetClient*> all = {alice.get(), bob.get(), carol.get(), dave.get(), erin.get()};
    ASSERT_TRUE(ServiceUntil(all, [&] {
        for (NetClient* c : all)
            if (c->calls.cause == wire::DisconnectCause::None) return false;
        return true;
    }));
    for (NetClient* c : all) EXPECT_EQ(c->calls.cause, wire::DisconnectCause::ClientTimeout);
    int heard = 0;
    jon->client.RegisterRpc(1, "Still", [&](const RpcInfo&, const wire::ValueList&) { ++heard; });
    ivy->client.Rpc(1, "Still", RpcTarget::Others);
    EXPECT_TRUE(ServiceUntil({ivy.get(), jon.get()}, [&] { return heard == 1; })) << "b's room plays on";
    EXPECT_EQ(jon->calls.cause, wire::DisconnectCause::None);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    auto gina = through(b, "gina");
    ASSERT_TRUE(Enter(*gina, [&] { return gina->client.CreateRoom("Q9X4", Options(4)); }))
        << "the dead daemon's code is free again";
    auto hal = through(b, "hal");
    ASSERT_TRUE(ServiceUntil({hal.get()}, [&] { return hal->client.isConnectedAndReady(); }));
    hal->client.JoinRandomRoom(4);
    ASSERT_TRUE(ServiceUntil({hal.get()}, [&] { return hal->client.inRoom() || !hal->calls.seen.empty(); }));
    EXPECT_FALSE(hal->client.inRoom()) << "the dead daemon's open room is not offered";
}

TEST(RoomsDirectory, AnUnreachableDirectoryStopsTheStartWithoutShowingItsPassword) {
    Daemon d({"--rooms-directory", "redis://:dir-secret-31@127.0.0.1:1"});
    EXPECT_LE(d.roomsPort(), 0);
    EXPECT_NE(d.varnd.output().find("Redis at 127.0.0.1:1/0"), std::string::npos) << d.varnd.output();
    EXPECT_EQ(d.varnd.output().find("dir-secret-31"), std::string::npos) << d.varnd.output();
}

}  // namespace
}  // namespace varn::realtime
