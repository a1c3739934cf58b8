// The room service across processes: the real varnd on a free loopback port with a temporary
// data directory, real client processes (varn_rooms_peer) and in-test clients over ENet, and
// hostile raw ENet peers after which the daemon still serves a well-behaved client.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "sdk/realtime/EnetTransport.h"
#include "sdk/realtime/RealtimeClient.h"
#include "sdk/wire/Codec.h"
#include "tests/integration/rooms_support.h"

namespace varn::realtime {
namespace {

// Each test starts a `Daemon` of its own and stops at once if it did not come up, then drives
// clients through `ServiceUntil`, which waits for a condition while the listed clients are
// serviced. Clients must connect before they create or join, and the creator enters before others
// join, which fixes actor numbers: the creator is 1, the next member 2. Protocol abuse goes
// through `RawPeer`, which bypasses the client library. Outcomes are read from three sides: client
// state and recorded callbacks, the daemon's log and `ports.json`, and process exit codes.
TEST(RoomsDaemon, ClientProcessesMeetInARoomAndExchangeCalls) {
    Daemon daemon;
    ASSERT_NE(daemon.roomsPort(), 0) << daemon.varnd.failure();
    NetClient host(daemon.roomsPort(), "host");
    ASSERT_TRUE(ServiceUntil({&host}, [&] { return host.client.isConnectedAndReady(); }));
    host.client.CreateRoom("4821", Options(3));
    ASSERT_TRUE(ServiceUntil({&host}, [&] { return host.client.inRoom(); }));
    std::set<std::string> heard;
    // Registered before any peer process starts, so no call can arrive without a handler. The set
    // ignores repeats, so a size of 3 means three different nicknames were heard, including the
    // host's own.
    host.client.RegisterRpc(1, "PickedAnswer", [&](const RpcInfo&, const wire::ValueList& args) {
        heard.insert(args.at(0).asString());
    });
    std::vector<ChildProcess> peers;
    for (const char* name : {"ann", "bob"}) {
        const fs::path out = daemon.dir.path() / name;
        peers.emplace_back(
            std::vector<std::string>{ROOMS_PEER_PATH, std::to_string(daemon.roomsPort()), "4821", "3", name},
            out, out.string() + ".err");
    }
    // The host calls only once the room is full. A peer that joined after the call could miss it,
    // count two calls instead of three, and exit with 1 after its 20 seconds.
    ASSERT_TRUE(ServiceUntil({&host}, [&] { return host.client.room().memberCount() == 3; }));
    host.client.Rpc(1, "PickedAnswer", RpcTarget::All, {"host"});
    ASSERT_TRUE(ServiceUntil({&host}, [&] { return heard.size() == 3; }));
    EXPECT_EQ(heard, (std::set<std::string>{"host", "ann", "bob"}));
    for (auto& p : peers) EXPECT_EQ(p.Wait(), 0);
    for (const char* name : {"ann", "bob"}) {
        const std::string out = ReadTextFile(daemon.dir.path() / name);
        // Only the host's line is checked with an actor number. The two processes race to join, so
        // either may be 2 or 3, and only their quoted nicknames are predictable.
        for (const char* from : {"call 1 \"host\"", "\"ann\"", "\"bob\""})
            EXPECT_NE(out.find(from), std::string::npos) << name << " output:\n" << out;
    }
    EXPECT_TRUE(host.client.isMasterClient());
    EXPECT_EQ(daemon.varnd.Stop(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(daemon.dir.path() / "ports.json"));
}

// Follows one seat through a lost link and back: b must return as the same actor with its property
// intact, then take over as master when a leaves.
TEST(RoomsDaemon, InactiveMemberRejoinsAndMasterHandsOver) {
    Daemon daemon;
    ASSERT_NE(daemon.roomsPort(), 0);
    NetClient a(daemon.roomsPort(), "a"), b(daemon.roomsPort(), "b");
    ASSERT_TRUE(ServiceUntil(
        {&a, &b}, [&] { return a.client.isConnectedAndReady() && b.client.isConnectedAndReady(); }));
    a.client.CreateRoom("55", Options(4));
    ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return a.client.inRoom(); }));
    b.client.JoinRoom("55");
    ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return b.client.inRoom(); }));
    b.client.SetLocalProperties({{"PlayerID", wire::Bytes{1}}});
    // Waiting until a sees the property proves it went through the daemon before b drops its link.
    // b is looked up as actor 2 because it joined second.
    ASSERT_TRUE(ServiceUntil({&a, &b}, [&] {
        const auto& members = a.client.room().members;
        auto it = members.find(2);
        return it != members.end() && it->second.customProperties.count("PlayerID") == 1;
    }));
    b.client.Disconnect();
    // The rejoin waits until a has been told that member 2 is inactive, so b returns to a seat the
    // daemon has already marked and not to one it still counts as connected.
    ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return a.calls.Saw("inactive 2"); }));
    ASSERT_TRUE(b.client.ReconnectAndRejoin());
    ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return b.client.inRoom(); }));
    EXPECT_EQ(b.client.localActorNumber(), 2);
    EXPECT_EQ(b.client.room().members.at(2).customProperties.at("PlayerID"), wire::Bytes{1});
    // With a gone, b is the only member left, so the master role can pass only to actor 2.
    a.client.LeaveRoom();
    ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return b.client.isMasterClient(); }));
    EXPECT_TRUE(b.calls.Saw("master 2"));
}

// A raw ENet peer: sends `packets` after connecting and reports how the daemon answered.
struct RawResult {
    bool disconnected = false;
    // Causes from the decoded Disconnect messages, in order of arrival. They are kept apart from
    // `disconnected`, which records that the link itself closed.
    std::vector<wire::DisconnectCause> causes;
};

// Runs one connection to its end and blocks the caller meanwhile. It returns when the link closes
// or after 5 seconds, in which case `disconnected` stays false.
RawResult RawPeer(std::uint16_t port, const std::vector<wire::Bytes>& packets) {
    RawResult result;
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    // ENet adds and verifies a checksum only where this is set, and both ends must agree on it, or
    // their datagrams are discarded before any packet is delivered.
    host->checksum = enet_crc32;
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = port;
    ENetPeer* peer = enet_host_connect(host, &address, 1, 0);
    ENetEvent event;
    const std::int64_t deadline = NowMs() + 5000;
    bool sent = false;
    while (NowMs() < deadline && !result.disconnected) {
        if (enet_host_service(host, &event, 5) <= 0) continue;
        if (event.type == ENET_EVENT_TYPE_CONNECT && !sent) {
            // The whole list is queued at once. Reliable packets on one channel arrive in order,
            // so a leading hello is handled before what follows it. ENet takes over a packet once
            // it is queued successfully.
            for (const auto& p : packets)
                enet_peer_send(peer, 0, enet_packet_create(p.data(), p.size(), ENET_PACKET_FLAG_RELIABLE));
            sent = true;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            // The span points into ENet's packet without copying it, so the packet is destroyed
            // only after decoding. A message that does not decode is skipped.
            auto m = wire::DecodeServerMessage(std::span(event.packet->data, event.packet->dataLength));
            if (m.ok())
                if (auto* d = std::get_if<wire::Disconnect>(&m.value())) result.causes.push_back(d->cause);
            enet_packet_destroy(event.packet);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            result.disconnected = true;
        }
    }
    enet_host_destroy(host);
    return result;
}

TEST(RoomsDaemon, HostilePeersAreCutOffAndTheDaemonKeepsServing) {
    Daemon daemon;
    ASSERT_NE(daemon.roomsPort(), 0);
    // Two well-behaved members share a room throughout, and a call between them after every
    // hostile connection shows that the daemon still relays.
    NetClient a(daemon.roomsPort(), "a"), b(daemon.roomsPort(), "b");
    ASSERT_TRUE(ServiceUntil(
        {&a, &b}, [&] { return a.client.isConnectedAndReady() && b.client.isConnectedAndReady(); }));
    a.client.CreateRoom("r", Options(4));
    ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return a.client.inRoom(); }));
    b.client.JoinRoom("r");
    ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return b.client.inRoom(); }));

    const wire::Bytes hello =
        wire::Encode(wire::ClientMessage(wire::Hello{wire::kProtocolVersion, "varn", "1", "", ""}));
    // One byte short of a valid join. Sent after a valid hello, it tests a broken message on an
    // accepted connection, whereas the garbage case breaks the very first packet.
    wire::Bytes truncatedJoin = wire::Encode(wire::ClientMessage(wire::JoinRoom{"r", 0, {}}));
    truncatedJoin.pop_back();
    std::vector<wire::Bytes> flood = {hello};
    // Every ping is well formed and numbered from 1 to 1500, so their rate is the only thing left
    // to object to. That is why this case expects RateLimited and not ProtocolViolation.
    for (int i = 0; i < 1500; ++i) flood.push_back(wire::Encode(wire::ClientMessage(wire::Ping{i + 1})));
    struct Case {
        const char* name;
        std::vector<wire::Bytes> packets;
        wire::DisconnectCause cause;
    };
    const std::vector<Case> cases = {
        {"garbage", {wire::Bytes{0xc1, 0xff, 0x00}}, wire::DisconnectCause::ProtocolViolation},
        {"request before hello",
         {wire::Encode(wire::ClientMessage(wire::JoinLobby{}))},
         wire::DisconnectCause::ProtocolViolation},
        {"truncated after hello", {hello, truncatedJoin}, wire::DisconnectCause::ProtocolViolation},
        {"oversized", {hello, wire::Bytes(300 * 1024, 0x90)}, wire::DisconnectCause::ProtocolViolation},
        {"flood", flood, wire::DisconnectCause::RateLimited},
    };
    for (const auto& c : cases) {
        RawResult r = RawPeer(daemon.roomsPort(), c.packets);
        EXPECT_TRUE(r.disconnected) << c.name;
        // This must be an assertion that ends the test, because `back()` on an empty vector is
        // undefined. The last cause is compared, as it is the one nearest the cut-off.
        ASSERT_FALSE(r.causes.empty()) << c.name;
        EXPECT_EQ(r.causes.back(), c.cause) << c.name;
        // The room's members were served meanwhile and still are.
        bool got = false;
        // Registered anew in each round because the handler refers to this round's `got`. The call
        // goes to Others, so only b can set it.
        b.client.RegisterRpc(1, "TimeOut", [&](const RpcInfo&, const wire::ValueList&) { got = true; });
        a.client.Rpc(1, "TimeOut", RpcTarget::Others);
        EXPECT_TRUE(ServiceUntil({&a, &b}, [&] { return got; })) << c.name;
    }
    EXPECT_TRUE(a.client.isConnectedAndReady());
    EXPECT_NE(ReadTextFile(daemon.dir.path() / "varnd.log").find("dropped (RateLimited)"), std::string::npos);
}

// The app in the background: Service() is not called. The link's keep-alive thread holds it for
// the background keep-alive time; without one the daemon times the client out. Real time is
// unavoidable against a real daemon, so the daemon's timeout is set to its minimum (1 s).
TEST(RoomsDaemon, BackgroundKeepAliveHoldsTheLinkWhileTheAppIsNotServiced) {
    Daemon daemon({"--rooms-timeout-ms", "1000"});
    ASSERT_NE(daemon.roomsPort(), 0);
    // The same absence is played twice: 30000 ms of keep-alive easily covers it, while 0 turns the
    // keep-alive off and must end in a time-out.
    for (const int keepAliveMs : {30000, 0}) {
        NetClient c(daemon.roomsPort(), "c");
        ServiceSettings settings;
        settings.backgroundKeepAliveMs = keepAliveMs;
        settings.pingIntervalMs = 250;  // well inside the daemon's one-second timeout
        c.client.SetServiceSettings(settings);
        ASSERT_TRUE(ServiceUntil({&c}, [&] { return c.client.isConnectedAndReady(); }));
        const auto log = daemon.dir.path() / "varnd.log";
        // Counts the time-out lines instead of looking for one, since both rounds write to the
        // same log. A rise above the count taken before the sleep belongs to this round.
        const auto timeOuts = [&] {
            const std::string text = ReadTextFile(log);
            std::size_t n = 0;
            for (auto at = text.find("closed (ServerTimeout)"); at != std::string::npos;
                 at = text.find("closed (ServerTimeout)", at + 1))
                ++n;
            return n;
        };
        const std::size_t timedOutBefore = timeOuts();
        // 400 ms longer than the daemon's 1000 ms timeout, so a link that sends nothing has
        // outlived its allowance by the time the sleep ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(1400));
        // Without a keep-alive the client stays unserviced until the daemon has timed it out,
        // however late a loaded machine lets the daemon look: servicing it earlier would send
        // the pings that keep it.
        if (keepAliveMs == 0) {
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (timeOuts() == timedOutBefore && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_GT(timeOuts(), timedOutBefore) << "the daemon never logged the client's time-out";
        }
        // Back in the foreground: what arrived meanwhile is delivered now (the cut-off's notice at
        // once; half a second to show that a held link stays up).
        const std::int64_t until = NowMs() + (keepAliveMs > 0 ? 500 : 10000);
        // The loop ends early once a cause is recorded. A held link therefore runs its full 500
        // ms, while a client that was cut off normally needs far less than its 10 seconds.
        while (NowMs() < until && c.calls.cause == wire::DisconnectCause::None) {
            c.client.Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (keepAliveMs > 0) {
            EXPECT_TRUE(c.client.isConnectedAndReady()) << keepAliveMs;
        } else {
            EXPECT_EQ(c.calls.cause, wire::DisconnectCause::ServerTimeout) << keepAliveMs;
        }
    }
}

TEST(RoomsDaemon, ConcurrentUserLimitRefusesTheExtraClient) {
    Daemon daemon({"--max-ccu", "1"});
    ASSERT_NE(daemon.roomsPort(), 0);
    NetClient a(daemon.roomsPort(), "a");
    // a must hold the only place before b is created. If both connected together, either of them
    // could be the one refused.
    ASSERT_TRUE(ServiceUntil({&a}, [&] { return a.client.isConnectedAndReady(); }));
    NetClient b(daemon.roomsPort(), "b");
    ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return b.calls.cause != wire::DisconnectCause::None; }));
    EXPECT_EQ(b.calls.cause, wire::DisconnectCause::MaxCcuReached);
    EXPECT_TRUE(a.client.isConnectedAndReady());
}

TEST(RoomsDaemon, LifecycleFlagsLockAndSignals) {
    Daemon daemon;
    ASSERT_GT(daemon.varnd.pid(), 0) << daemon.varnd.failure();
    ASSERT_TRUE(fs::exists(daemon.dir.path() / "ports.json"));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* output;  // in stdout or stderr
    };
    // Exit code 2 goes with arguments that cannot be parsed, and 1 with a start that fails
    // afterwards. The first case reuses the running daemon's directory to meet its lock; the
    // `--bind` case takes another directory, so that the lock is not what stops it.
    const std::vector<Case> cases = {
        {{"--data-dir", daemon.dir.path().string()}, 1, "another varnd is running"},
        {{"--help"}, 0, "--rooms-port"},
        {{"--rooms-prot", "1"}, 2, "unknown flag --rooms-prot"},
        {{"--max-ccu", "many"}, 2, "whole number"},
        {{"--bind", "not-an-address", "--data-dir", (daemon.dir.path() / "other").string()}, 1, "--bind"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {VARND_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const fs::path out = daemon.dir.path() / "case-out";
        const auto run = RunToExit(args, out, out.string() + ".err");
        EXPECT_EQ(run.code, c.exitCode) << c.args[0];
        EXPECT_NE(run.output.find(c.output), std::string::npos) << c.args[0];
    }
    // Stopped here with SIGINT, where the first test uses SIGTERM. Both must exit with 0 and
    // remove `ports.json`.
    EXPECT_EQ(daemon.varnd.Stop(SIGINT), 0);
    EXPECT_FALSE(fs::exists(daemon.dir.path() / "ports.json"));
    EXPECT_NE(ReadTextFile(daemon.dir.path() / "varnd.log").find("stopping on SIGINT"), std::string::npos);

    Daemon off({"--no-rooms"});
    // Checks the process id because a daemon without rooms has no rooms port to test.
    ASSERT_GT(off.varnd.pid(), 0) << off.varnd.failure();
    // `contains` also returns false on a JSON value that is not an object, so this check keeps the
    // next one from passing merely because no ports were read.
    EXPECT_TRUE(off.varnd.ports().is_object());
    EXPECT_FALSE(off.varnd.ports().contains("rooms")) << off.varnd.ports().dump();
}

}  // namespace
}  // namespace varn::realtime
