// Two room services sharing one room directory in a real redis-server, as the game servers of
// two daemons do: a private code is one room across both, a client asking the other one is told
// where it is, and a server that stops or dies leaves the directory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "sdk/wire/Codec.h"
#include "services/rooms/RoomsCore.h"
#include "tests/services/redis/support/RedisTestServer.h"

namespace varn::rooms {
namespace {

using namespace varn::wire;

class Sink : public ConnectionSink {
  public:
    std::map<ConnectionId, std::vector<ServerMessage>> got;
    void Send(ConnectionId c, const SharedBytes& bytes) override {
        auto m = DecodeServerMessage(*bytes);
        ASSERT_TRUE(m.ok()) << m.error().message;
        got[c].push_back(std::move(m).value());
    }
    void Close(ConnectionId, DisconnectCause) override {}
    template <typename T>
    bool Got(ConnectionId c) {
        return !got[c].empty() && std::holds_alternative<T>(got[c].back());
    }
    // The last refusal (code 0 when none came last).
    OpFailed Refusal(ConnectionId c) {
        if (!Got<OpFailed>(c)) return {};
        return std::get<OpFailed>(got[c].back());
    }
};

// One game server: its core, its clients' deliveries, its place in the directory.
struct GameServer {
    Sink sink;
    std::int64_t now = 0;
    std::unique_ptr<RoomsCore> core;
    std::shared_ptr<RoomDirectory> directory;

    GameServer(const std::string& url, const std::string& prefix, const std::string& address,
               std::int64_t ttlMs = 10000) {
        RoomDirectoryOptions options;
        options.prefix = prefix;
        options.serverTtlMs = ttlMs;
        auto d = RoomDirectory::Connect(url, options);
        EXPECT_TRUE(d) << d.error().message;
        if (!d) return;
        directory = std::move(d).value();
        directory->SetAddress(address);
        RoomsConfig config;
        config.directory = directory;
        core = std::make_unique<RoomsCore>(
            config, [this] { return now; }, sink);
        core->Tick();  // registers
    }
    void Send(ConnectionId c, const ClientMessage& m) {
        Bytes b = Encode(m);
        core->OnMessage(c, b);
    }
    void Hello(ConnectionId c, std::uint32_t protocol = kProtocolVersion) {
        core->OnConnected(c);
        Send(c, wire::Hello{protocol, "varn", "1", "user" + std::to_string(c), "n" + std::to_string(c)});
    }
    template <typename T>
    std::optional<T> Last(ConnectionId c) {
        if (!sink.Got<T>(c)) return std::nullopt;
        return std::get<T>(sink.got[c].back());
    }
    static RoomOptionsData Seats(int n) {
        RoomOptionsData o;
        o.maxPlayers = static_cast<std::uint8_t>(n);
        o.emptyRoomTtlMs = 1000;
        return o;
    }
};

class RoomDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static std::atomic<int> count{0};
        std::string why;
        _redis = redis::test::SharedRedis(why);
        if (!_redis) GTEST_SKIP() << "no Redis for this test: " << why;
        prefix = "r" + std::to_string(::getpid()) + "_" + std::to_string(++count) + ":";
    }
    redis::test::RedisTestServer* _redis = nullptr;
    std::string prefix;
};

TEST_F(RoomDirectoryTest, APrivateCodeIsOneRoomAcrossGameServersAndTheOtherOneSaysWhereItIs) {
    GameServer a(_redis->Url(), prefix, "10.0.0.1:7001"), b(_redis->Url(), prefix, "10.0.0.2:7002");
    ASSERT_TRUE(a.core && b.core);
    a.Hello(1);
    a.Send(1, CreateRoom{"K7Q2", GameServer::Seats(4)});
    ASSERT_TRUE(a.sink.Got<JoinedRoom>(1));

    // Joining through the other server: sent where the room lives, by name or at random.
    b.Hello(2);
    b.Send(2, JoinRoom{"K7Q2", 0, {}});
    auto sent = b.Last<GameServerAssigned>(2);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->host + ":" + std::to_string(sent->port), "10.0.0.1:7001");
    EXPECT_EQ(sent->roomName, "K7Q2");
    b.Hello(7);
    b.Send(7, JoinRandomRoom{4, {}});
    sent = b.Last<GameServerAssigned>(7);
    ASSERT_TRUE(sent) << "the oldest open room of any server";
    EXPECT_EQ(sent->roomName, "K7Q2");
    b.Send(7, JoinRandomRoom{2, {}});
    EXPECT_EQ(b.sink.Refusal(7).code, ResultCode::NoRandomMatchFound);
    // A client that cannot follow is told where to go.
    b.Hello(6, 1);
    b.Send(6, JoinRoom{"K7Q2", 0, {}});
    const OpFailed refused = b.sink.Refusal(6);
    EXPECT_EQ(refused.code, ResultCode::NoSuchRoom);
    EXPECT_NE(refused.message.find("on game server 10.0.0.1:7001"), std::string::npos) << refused.message;
    // The code cannot be taken there either, while a code nobody holds is just unknown.
    b.Send(2, CreateRoom{"K7Q2", GameServer::Seats(4)});
    EXPECT_EQ(b.sink.Refusal(2).code, ResultCode::RoomNameTaken);
    EXPECT_NE(b.sink.Refusal(2).message.find("10.0.0.1:7001"), std::string::npos);
    b.Hello(3);
    b.Send(3, JoinRoom{"NONE", 0, {}});
    EXPECT_EQ(b.sink.Refusal(3).message, "no room named \"NONE\"");
    // Another app version is another space: the same code is free there.
    b.core->OnConnected(4);
    b.Send(4, wire::Hello{kProtocolVersion, "varn", "2", "user4", "n4"});
    b.Send(4, CreateRoom{"K7Q2", GameServer::Seats(4)});
    EXPECT_TRUE(b.sink.Got<JoinedRoom>(4));

    auto servers = a.directory->Servers();
    ASSERT_TRUE(servers) << servers.error().message;
    ASSERT_EQ(servers.value().size(), 2u);

    // Once the room is gone on its server, its code is free on the other.
    a.Send(1, LeaveRoom{false});
    a.now += 5000;
    a.core->Tick();
    b.Send(2, CreateRoom{"K7Q2", GameServer::Seats(4)});
    EXPECT_TRUE(b.sink.Got<JoinedRoom>(2));
    b.Hello(5);
    b.Send(5, JoinRoom{"K7Q2", 0, {}});
    EXPECT_TRUE(b.sink.Got<JoinedRoom>(5)) << "joined where it now lives";
}

TEST_F(RoomDirectoryTest, AServerThatStopsOrDiesLeavesTheDirectory) {
    // a's registration lives 3 s of real time, far longer than the steps up to the check that it
    // is alive yet take on a loaded machine.
    GameServer a(_redis->Url(), prefix, "10.0.0.1:7001", /*ttlMs=*/3000),
        b(_redis->Url(), prefix, "10.0.0.2:7002");
    GameServer c(_redis->Url(), prefix, "10.0.0.3:7003");
    ASSERT_TRUE(a.core && b.core && c.core);
    a.Hello(1);
    a.Send(1, CreateRoom{"DEAD", GameServer::Seats(4)});
    c.Hello(1);
    c.Send(1, CreateRoom{"GONE", GameServer::Seats(4)});
    // c stops cleanly: at once; a falls silent (killed): after its expiry, no later.
    c.core->Shutdown();
    auto servers = b.directory->Servers();
    ASSERT_TRUE(servers);
    EXPECT_EQ(servers.value().size(), 2u);
    b.Hello(2);
    b.Send(2, CreateRoom{"GONE", GameServer::Seats(4)});
    EXPECT_TRUE(b.sink.Got<JoinedRoom>(2));
    b.Hello(3);
    b.Send(3, CreateRoom{"DEAD", GameServer::Seats(4)});
    EXPECT_EQ(b.sink.Refusal(3).code, ResultCode::RoomNameTaken) << "a is alive yet";
    // Waited for with a bound rather than slept through: Redis drops the key once it expires.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        servers = b.directory->Servers();
        ASSERT_TRUE(servers);
        if (servers.value().size() == 1u) break;
        ASSERT_LT(std::chrono::steady_clock::now(), bound) << "a's registration outlived its expiry";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    b.Send(3, CreateRoom{"DEAD", GameServer::Seats(4)});
    EXPECT_TRUE(b.sink.Got<JoinedRoom>(3)) << "a's claim lapsed with its registration";
    b.Hello(4);
    b.Send(4, JoinRandomRoom{4, {}});
    EXPECT_TRUE(b.sink.Got<JoinedRoom>(4)) << "b's own open room, not a's";
    EXPECT_EQ(b.core->stats().rooms, 2u);
    servers = b.directory->Servers();
    ASSERT_TRUE(servers);
    ASSERT_EQ(servers.value().size(), 1u);
    EXPECT_EQ(servers.value()[0].address, "10.0.0.2:7002");
}

TEST_F(RoomDirectoryTest, AForgottenServersKeysLeaveAndItPutsItsRoomsBackWhenItReturns) {
    GameServer a(_redis->Url(), prefix, "10.0.0.1:7001", /*ttlMs=*/1000),
        b(_redis->Url(), prefix, "10.0.0.2:7002");
    ASSERT_TRUE(a.core && b.core);
    a.Hello(1);
    a.Send(1, CreateRoom{"LOST", GameServer::Seats(4)});
    ASSERT_TRUE(a.sink.Got<JoinedRoom>(1));
    auto client = redis::RedisClient::Connect(redis::ParseRedisUrl(_redis->Url()).value(), {});
    ASSERT_TRUE(client) << client.error().message;
    const std::string claim = prefix +
                              "room:varn\x1f"
                              "1\nLOST";
    auto exists = [&](const std::string& key) {
        return client.value()->Command({"EXISTS", key}).value().integer;
    };
    ASSERT_EQ(exists(claim), 1);
    ASSERT_EQ(exists(prefix + "open:varn\x1f"
                              "1\n4"),
              1);

    // a misses its heartbeats past its expiry: b's next one removes what a held.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    ASSERT_TRUE(b.directory->Register(0));
    EXPECT_EQ(exists(claim), 0);
    EXPECT_EQ(exists(prefix + "open:varn\x1f"
                              "1\n4"),
              0);
    b.Hello(2);
    b.Send(2, JoinRandomRoom{4, {}});
    EXPECT_EQ(b.sink.Refusal(2).code, ResultCode::NoRandomMatchFound);

    // a comes back: its room can be found by name and at random again.
    a.now += 1000;
    a.core->Tick();
    EXPECT_EQ(exists(claim), 1);
    b.Send(2, JoinRoom{"LOST", 0, {}});
    ASSERT_TRUE(b.Last<GameServerAssigned>(2));
    EXPECT_EQ(b.Last<GameServerAssigned>(2)->port, 7001);
    b.Send(2, JoinRandomRoom{4, {}});
    ASSERT_TRUE(b.Last<GameServerAssigned>(2));
    EXPECT_EQ(b.Last<GameServerAssigned>(2)->roomName, "LOST");
}

TEST_F(RoomDirectoryTest, ADirectoryThatIsDownRefusesNewCodesClearlyAndTheRestGoesOn) {
    std::string why;
    auto own = redis::test::RedisTestServer::Start(why);
    if (!own) GTEST_SKIP() << why;
    GameServer a(own->Url(), prefix, "10.0.0.1:7001");
    ASSERT_TRUE(a.core);
    a.Hello(1);
    a.Send(1, CreateRoom{"LIVE", GameServer::Seats(4)});
    ASSERT_TRUE(a.sink.Got<JoinedRoom>(1));
    own->Kill();
    a.Hello(2);
    a.Send(2, CreateRoom{"NEW1", GameServer::Seats(4)});
    const OpFailed refused = a.sink.Refusal(2);
    EXPECT_EQ(refused.code, ResultCode::ServiceUnavailable);
    EXPECT_NE(refused.message.find("room directory is unavailable"), std::string::npos) << refused.message;
    a.Send(2, JoinRoom{"LIVE", 0, {}});
    EXPECT_TRUE(a.sink.Got<JoinedRoom>(2)) << "rooms of this server are joined without the directory";
}

}  // namespace
}  // namespace varn::rooms
