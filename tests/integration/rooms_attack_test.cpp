// The room service under attack, against the real varnd: hostile raw ENet peers that stay under
// the per-connection message rate and still try to exhaust its memory, hold every peer slot,
// pin it behind a slow reader or find a private room by trying codes. Each attack is bounded in
// count and time; honest clients must be served through it.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/integration/rooms_support.h"

namespace varn::realtime {
namespace {

using wire::ResultCode::CacheLimitReached;

// Waits until everything sent so far has been handled: the service answers in order.
void Sync(RawSession& s) {
    const int pongs = s.Count<wire::Pong>();
    s.Send(wire::Ping{1});
    s.Pump(3000, [&] { return s.Count<wire::Pong>() > pongs; });
}

wire::RoomOptionsData KeptRoom() {
    wire::RoomOptionsData o;
    o.isVisible = false;
    o.playerTtlMs = -1;  // as long as allowed
    o.emptyRoomTtlMs = -1;
    o.cleanupCacheOnLeave = false;  // what it cached stays after it leaves
    return o;
}

// Creates `name` and caches `events` events of 8000 bytes in it; the refusals of those events.
std::vector<int> CreateAndFill(RawSession& s, const std::string& name, int events) {
    s.Send(wire::CreateRoom{name, KeptRoom()});
    for (int i = 0; i < events; ++i)
        s.Send(wire::RaiseEvent{7, std::string(8000, 'x'), wire::EventReceivers::Others,
                                wire::EventCaching::AddToRoomCache});
    Sync(s);
    auto refused = s.Failures(OpOf<wire::RaiseEvent>());
    s.got.clear();
    return refused;
}

TEST(RoomsAttack, RoomAndEventSpamIsBoundedInBytes) {
    // One game server, so that the whole budget is its own (the daemon's is shared out).
    Daemon daemon({"--rooms-max-room-kb", "300", "--rooms-memory-budget-mb", "1",
                   "--rooms-max-rooms-per-connection", "2", "--rooms-game-servers", "1"});
    ASSERT_NE(daemon.roomsPort(), 0) << daemon.varnd.failure();
    RawSession first(daemon.gamePort()), second(daemon.gamePort());
    ASSERT_TRUE(first.Hello("first") && second.Hello("second"));

    // One room holds 300 KiB: about 38 events of 8000 bytes, whatever the count limit (512).
    const auto refused = CreateAndFill(first, "a1", 50);
    ASSERT_GE(refused.size(), 10u);
    EXPECT_LE(refused.size(), 14u);
    EXPECT_EQ(refused.front(), CacheLimitReached);
    first.Send(wire::LeaveRoom{});
    EXPECT_EQ(CreateAndFill(first, "a2", 50).size(), refused.size());
    first.Send(wire::LeaveRoom{});
    // A third live room of the same connection is refused.
    first.Send(wire::CreateRoom{"a3", KeptRoom()});
    Sync(first);
    EXPECT_EQ(first.Failures(OpOf<wire::CreateRoom>()), std::vector<int>{wire::ResultCode::TooManyRooms});

    // Three full rooms: one more could pass the 1 MiB budget, so it is refused.
    EXPECT_EQ(CreateAndFill(second, "b1", 50).size(), refused.size());
    second.Send(wire::LeaveRoom{});
    second.Send(wire::CreateRoom{"b2", KeptRoom()});
    Sync(second);
    EXPECT_EQ(second.Failures(OpOf<wire::CreateRoom>()), std::vector<int>{wire::ResultCode::ServiceFull});
    EXPECT_NE(ReadTextFile(daemon.dir.path() / "varnd.log").find("new rooms are refused"), std::string::npos);

    // Joining, playing and leaving an existing room still works for everybody else.
    NetClient honest(daemon.roomsPort(), "honest");
    ASSERT_TRUE(ServiceUntil({&honest}, [&] { return honest.client.isConnectedAndReady(); }));
    honest.client.JoinRoom("a1");
    ASSERT_TRUE(ServiceUntil({&honest}, [&] { return honest.client.inRoom(); }));
}

// Connection requests from many addresses that never complete their handshake (as with forged
// source addresses): ENet hosts bound to 127.0.1.x that connect and are never serviced again.
class Flood {
  public:
    Flood(std::uint16_t port, int addresses, int perAddress, std::chrono::milliseconds length)
        : _thread([=, this] { Run(port, addresses, perAddress, length); }) {}
    // Ends the flood early once the test has seen what it waits for.
    ~Flood() {
        _stop = true;
        _thread.join();
    }
    std::atomic<long> sent{0};
    std::atomic<bool> over{false};

  private:
    void Run(std::uint16_t port, int addresses, int perAddress, std::chrono::milliseconds length) {
        ENetAddress target{};
        enet_address_set_host_ip(&target, "127.0.0.1");
        target.port = port;
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end && !_stop) {
            std::vector<ENetHost*> hosts;
            for (int a = 0; a < addresses; ++a) {
                ENetAddress bind{};
                enet_address_set_host_ip(&bind, ("127.0.1." + std::to_string(a + 1)).c_str());
                ENetHost* h = enet_host_create(&bind, static_cast<std::size_t>(perAddress), 1, 0, 0);
                if (!h) continue;
                h->checksum = enet_crc32;
                for (int i = 0; i < perAddress; ++i) enet_host_connect(h, &target, 1, 0);
                enet_host_flush(h);
                sent += perAddress;
                hosts.push_back(h);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (ENetHost* h : hosts) enet_host_destroy(h);
        }
        over = std::chrono::steady_clock::now() >= end;
    }
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

TEST(RoomsAttack, ConnectionFloodLeavesWayForHonestClients) {
    Daemon daemon({"--max-ccu", "32", "--rooms-max-half-open", "64", "--rooms-max-half-open-per-address", "4",
                   "--rooms-handshake-timeout-ms", "1000"});
    ASSERT_NE(daemon.roomsPort(), 0) << daemon.varnd.failure();
    int honestReady = 0;
    long floodSent = 0;
    {
        // Long enough that an honest handshake, retried by ENet, gets through on a loaded machine.
        Flood flood(daemon.roomsPort(), 64, 16, std::chrono::milliseconds(12000));
        // The honest clients come once the flood is in full swing (thousands of requests out), which
        // a loaded machine may take longer than a second to reach.
        while (flood.sent <= 5000 && !flood.over) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::unique_ptr<NetClient>> honest;
        for (int i = 0; i < 6; ++i)
            honest.push_back(std::make_unique<NetClient>(daemon.roomsPort(), "h" + std::to_string(i)));
        std::vector<NetClient*> all;
        for (auto& c : honest) all.push_back(c.get());
        ServiceUntil(all, [&] {
            honestReady = static_cast<int>(std::count_if(
                all.begin(), all.end(), [](NetClient* c) { return c->client.isConnectedAndReady(); }));
            return honestReady == 6 || flood.over;
        });
        floodSent = flood.sent;
        EXPECT_FALSE(flood.over) << "the honest clients connected only after the flood";
    }
    EXPECT_EQ(honestReady, 6) << floodSent << " requests flooded";
    EXPECT_GT(floodSent, 5000);
}

TEST(RoomsAttack, SlowReaderIsCutOffWithAReasonAndTheOthersAreServed) {
    Daemon daemon({"--rooms-max-queued-kb", "128", "--rooms-queue-grace-ms", "500"});
    ASSERT_NE(daemon.roomsPort(), 0) << daemon.varnd.failure();
    NetClient sender(daemon.roomsPort(), "sender"), other(daemon.roomsPort(), "other");
    ASSERT_TRUE(ServiceUntil({&sender, &other}, [&] {
        return sender.client.isConnectedAndReady() && other.client.isConnectedAndReady();
    }));
    sender.client.CreateRoom("slow", Options(4));
    ASSERT_TRUE(ServiceUntil({&sender, &other}, [&] { return sender.client.inRoom(); }));
    other.client.JoinRoom("slow");
    const std::uint16_t holder = GameServerOf(daemon.roomsPort(), "slow");
    ASSERT_NE(holder, 0);
    RawSession reader(holder);
    ASSERT_TRUE(reader.Hello("reader"));
    reader.Send(wire::JoinRoom{"slow", 0, {}});
    ASSERT_TRUE(reader.Pump(3000, [&] { return reader.Count<wire::JoinedRoom>() > 0; }));
    int readerActor = 0;
    for (const auto& m : reader.got)
        if (const auto* j = std::get_if<wire::JoinedRoom>(&m)) readerActor = j->localActor;
    ASSERT_TRUE(ServiceUntil({&sender, &other}, [&] { return sender.client.room().memberCount() == 3; }));

    int heard = 0;
    other.client.RegisterRpc(1, "Deck", [&](const RpcInfo&, const wire::ValueList&) { ++heard; });
    const std::string deck(4000, 'd');
    const std::int64_t end = NowMs() + 8000;
    std::int64_t nextRead = NowMs() + 500;
    int sent = 0;
    while (NowMs() < end && !reader.disconnected) {
        // 140 calls a second, under the rate limit; the reader reads once every half second.
        sender.client.Rpc(1, "Deck", RpcTarget::Others, {deck});
        ++sent;
        const std::int64_t until = NowMs() + 7;
        while (NowMs() < until) {
            sender.client.Service();
            other.client.Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (NowMs() >= nextRead) {
            reader.Pump(1, [] { return false; });
            nextRead = NowMs() + 500;
        }
    }
    reader.Pump(3000, [&] { return reader.disconnected; });
    EXPECT_TRUE(reader.disconnected) << sent << " calls sent";
    EXPECT_EQ(reader.disconnectData,
              static_cast<std::uint32_t>(wire::DisconnectCause::DisconnectByServerLogic));
    EXPECT_NE(ReadTextFile(daemon.dir.path() / "varnd.log").find("reads too slowly"), std::string::npos);
    // The others were served all along and still are; the reader's seat waits for its return.
    ASSERT_TRUE(ServiceUntil({&sender, &other}, [&] { return heard == sent; })) << heard << " of " << sent;
    EXPECT_TRUE(sender.client.isConnectedAndReady() && other.client.isConnectedAndReady());
    EXPECT_TRUE(sender.calls.Saw("inactive " + std::to_string(readerActor)));
}

TEST(RoomsAttack, ScanningPrivateCodesBacksOffPerConnectionAndPerAddress) {
    Daemon daemon;
    ASSERT_NE(daemon.roomsPort(), 0) << daemon.varnd.failure();
    NetClient host(daemon.roomsPort(), "host");
    ASSERT_TRUE(ServiceUntil({&host}, [&] { return host.client.isConnectedAndReady(); }));
    host.client.CreateRoom("4821", Options(4));
    ASSERT_TRUE(ServiceUntil({&host}, [&] { return host.client.inRoom(); }));

    // One connection tries a code every 20 ms for 2.5 s: three are answered, then it waits
    // 0.5 s, 1 s, 2 s, ... between tries, and is told so meanwhile.
    RawSession scanner(daemon.roomsPort(), "127.0.0.1");
    ASSERT_TRUE(scanner.Hello("scanner"));
    for (int code = 0; code < 125; ++code) {
        scanner.Send(wire::JoinRoom{std::to_string(1000 + code), 0, {}});
        scanner.Pump(20, [] { return false; });
    }
    Sync(scanner);
    const auto answers = scanner.Failures(OpOf<wire::JoinRoom>());
    const auto tried = std::count(answers.begin(), answers.end(), wire::ResultCode::NoSuchRoom);
    EXPECT_GE(tried, 3);
    EXPECT_LE(tried, 6);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), wire::ResultCode::JoinThrottled), 125 - tried);
    EXPECT_NE(ReadTextFile(daemon.dir.path() / "varnd.log").find("possible room code scan"),
              std::string::npos);

    // New connections from the same address do not start afresh once it failed ten times.
    for (int i = 0; i < 3; ++i) {
        RawSession more(daemon.roomsPort(), "127.0.0.1");
        ASSERT_TRUE(more.Hello("more"));
        for (int code = 0; code < 3; ++code) more.Send(wire::JoinRoom{std::to_string(2000 + code), 0, {}});
        Sync(more);
    }
    RawSession late(daemon.roomsPort(), "127.0.0.1");
    ASSERT_TRUE(late.Hello("late"));
    late.Send(wire::JoinRoom{"4821", 0, {}});
    Sync(late);
    EXPECT_EQ(late.Failures(OpOf<wire::JoinRoom>()), std::vector<int>{wire::ResultCode::JoinThrottled});

    // A friend elsewhere types the right code, is sent to its game server and joins there.
    const std::uint16_t holder = GameServerOf(daemon.roomsPort(), "4821", "127.0.0.2");
    ASSERT_NE(holder, 0);
    RawSession friendly(holder, "127.0.0.2");
    ASSERT_TRUE(friendly.Hello("friend"));
    friendly.Send(wire::JoinRoom{"4821", 0, {}});
    EXPECT_TRUE(friendly.Pump(3000, [&] { return friendly.Count<wire::JoinedRoom>() == 1; }));
}

TEST(RoomsAttack, PastTheLinkLimitTheNextClientIsToldWhy) {
    Daemon daemon({"--max-ccu", "4"});
    ASSERT_NE(daemon.roomsPort(), 0) << daemon.varnd.failure();
    // Links that complete the handshake and never say hello, more than the daemon has slots.
    std::vector<std::unique_ptr<RawSession>> silent;
    for (int i = 0; i < 80; ++i) silent.push_back(std::make_unique<RawSession>(daemon.roomsPort()));
    NetClient late(daemon.roomsPort(), "late");
    ASSERT_TRUE(ServiceUntil({&late}, [&] { return late.calls.cause != wire::DisconnectCause::None; }));
    EXPECT_EQ(late.calls.cause, wire::DisconnectCause::MaxCcuReached);
    EXPECT_NE(ReadTextFile(daemon.dir.path() / "varnd.log").find("at its limit of 4 links"),
              std::string::npos);

    // Beyond what one ENet host takes, the start-up warning gives the figure that holds.
    Daemon big({"--max-ccu", "5000", "--rooms-game-servers", "0"});
    ASSERT_NE(big.roomsPort(), 0) << big.varnd.failure();
    const std::string log = ReadTextFile(big.dir.path() / "varnd.log");
    EXPECT_NE(log.find("admits 3519 clients"), std::string::npos) << log;
    EXPECT_NE(log.find("for up to 3519 clients"), std::string::npos) << log;
    // Game servers share the limit out, a quarter more each for whole rooms landing together.
    Daemon split({"--max-ccu", "5000", "--rooms-game-servers", "2"});
    ASSERT_NE(split.roomsPort(), 0) << split.varnd.failure();
    const std::string splitLog = ReadTextFile(split.dir.path() / "varnd.log");
    EXPECT_EQ(splitLog.find("admits"), std::string::npos) << splitLog;
    EXPECT_NE(splitLog.find("2 game servers for up to 3125 clients each"), std::string::npos) << splitLog;
}

}  // namespace
}  // namespace varn::realtime
