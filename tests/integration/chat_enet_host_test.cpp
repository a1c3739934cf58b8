// The ENet host the chat service runs on keeps the slots ENet walks on every pass close to the
// ones in use: a burst of connects larger than its free window all get in, and the window
// shrinks back once they are gone.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "apps/varnd/EnetServiceHost.h"

namespace {

using namespace std::chrono_literals;

struct CountingCore : varnd::EnetServiceCore {
    std::atomic<int> connected{0}, disconnected{0};
    void OnConnected(varnd::ConnectionId) override { ++connected; }
    void OnMessage(varnd::ConnectionId, std::span<const std::uint8_t>) override {}
    void OnDisconnected(varnd::ConnectionId) override { ++disconnected; }
    void Tick() override {}
    void Shutdown() override {}
};

TEST(ChatEnetHost, ABurstOfConnectsBeyondTheFreeWindowAllGetInAndTheWindowShrinksAfterwards) {
    constexpr int kClients = 700;  // more than the window of free slots kept ahead
    varnd::EnetServiceHost host;
    varnd::EnetHostSettings settings;
    settings.peers = 2000;
    settings.tickMs = 10;
    auto port = host.Bind(settings, "the test host");
    ASSERT_TRUE(port) << port.error().message;
    const std::size_t idle = host.peerWindow();
    EXPECT_LT(idle, 2000u);
    CountingCore core;
    std::atomic<bool> stop{false};
    std::thread server([&] { host.Run(core, stop); });

    ENetHost* clients = enet_host_create(nullptr, kClients, 1, 0, 0);
    ASSERT_NE(clients, nullptr);
    clients->checksum = enet_crc32;
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = static_cast<enet_uint16>(port.value());
    std::vector<ENetPeer*> peers;
    for (int i = 0; i < kClients; ++i) peers.push_back(enet_host_connect(clients, &address, 1, 0));
    auto pump = [&](auto done, std::chrono::seconds within) {
        const auto until = std::chrono::steady_clock::now() + within;
        ENetEvent event;
        while (!done() && std::chrono::steady_clock::now() < until)
            while (enet_host_service(clients, &event, 5) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        return done();
    };
    EXPECT_TRUE(pump([&] { return core.connected == kClients; }, 20s)) << core.connected;
    const std::size_t busy = host.peerWindow();
    EXPECT_GE(busy, static_cast<std::size_t>(kClients));
    EXPECT_LE(busy, kClients + idle);

    for (ENetPeer* p : peers) enet_peer_disconnect(p, 0);
    EXPECT_TRUE(pump([&] { return core.disconnected == kClients; }, 20s)) << core.disconnected;
    pump([] { return false; }, 0s);
    std::this_thread::sleep_for(100ms);  // a few ticks
    EXPECT_EQ(host.peerWindow(), idle);
    stop = true;
    server.join();
    enet_host_destroy(clients);
}

}  // namespace
