// The client's ENet link and the daemon around the first message: the hello must come first,
// and a keep-alive that overtakes it on a busy client must not cost the link.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/integration/rooms_support.h"

namespace varn::realtime {
namespace {

TEST(RoomsTransport, DaemonIgnoresAPingBeforeTheHello) {
    Daemon daemon;
    ASSERT_NE(daemon.roomsPort(), 0) << daemon.varnd.failure();
    RawSession early(daemon.roomsPort());
    early.Send(wire::Ping{1});
    EXPECT_TRUE(early.Hello("early"));
    EXPECT_FALSE(early.disconnected);
    EXPECT_EQ(early.Count<wire::Pong>(), 0);
}

// The app is busy or in the background right after it asked to connect: the keep-alive thread
// services the link meanwhile and must send nothing until the client itself has spoken.
TEST(RoomsTransport, KeepAliveThreadSendsNothingBeforeTheClientsHello) {
    ENetAddress bind{};
    enet_address_set_host_ip(&bind, "127.0.0.1");
    ENetHost* server = enet_host_create(&bind, 4, 1, 0, 0);
    ASSERT_NE(server, nullptr);
    server->checksum = enet_crc32;
    std::vector<wire::Bytes> received;
    auto serve = [&](int ms) {
        const std::int64_t until = NowMs() + ms;
        ENetEvent event;
        while (NowMs() < until)
            if (enet_host_service(server, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
                received.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
    };
    {
        EnetTransport transport(EnetEndpoint{"127.0.0.1", server->address.port});
        ServiceSettings settings;
        settings.pingIntervalMs = 100;
        transport.ApplySettings(settings);
        transport.Open();
        serve(1200);  // the client is not polled: only the keep-alive thread runs the link
        EXPECT_TRUE(received.empty()) << received.size() << " messages before the hello";

        std::vector<TransportEvent> events;
        transport.Poll(NowMs(), events);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().kind, TransportEvent::Kind::Connected);
        transport.Send(
            wire::Encode(wire::ClientMessage(wire::Hello{wire::kProtocolVersion, "varn", "1", "u", "n"})));
        transport.Flush();
        serve(1200);  // back in the background: now the keep-alive pings
        ASSERT_GE(received.size(), 2u);
        auto first = wire::DecodeClientMessage(received.front(), {});
        ASSERT_TRUE(first.ok());
        EXPECT_TRUE(std::holds_alternative<wire::Hello>(first.value()));
        auto second = wire::DecodeClientMessage(received[1], {});
        ASSERT_TRUE(second.ok());
        EXPECT_TRUE(std::holds_alternative<wire::Ping>(second.value()));
    }
    enet_host_destroy(server);
}

// A device that leaves sends its last calls and its goodbye, then closes: a large call (the
// decks at a match's start) does not fit one flush, and the whole of it must still arrive,
// followed by the disconnect, although the client never polls the link again.
TEST(RoomsTransport, ClosingRightAfterALargeMessageStillDeliversItAndThenTheDisconnect) {
    ENetAddress bind{};
    enet_address_set_host_ip(&bind, "127.0.0.1");
    ENetHost* server = enet_host_create(&bind, 4, 1, 0, 0);
    ASSERT_NE(server, nullptr);
    server->checksum = enet_crc32;
    std::vector<wire::Bytes> received;
    bool disconnected = false;
    auto serve = [&](int ms, const std::function<bool()>& until) {
        const std::int64_t end = NowMs() + ms;
        ENetEvent event;
        while (NowMs() < end && !until())
            if (enet_host_service(server, &event, 5) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    received.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                    enet_packet_destroy(event.packet);
                }
                if (event.type == ENET_EVENT_TYPE_DISCONNECT) disconnected = true;
            }
    };
    const wire::Bytes large(256 * 1024, 0x5A);  // far beyond what one flush may put in flight
    const wire::Bytes goodbye(8, 0x01);
    {
        EnetTransport transport(EnetEndpoint{"127.0.0.1", server->address.port});
        transport.Open();
        std::vector<TransportEvent> events;
        const std::int64_t end = NowMs() + 3000;
        while (NowMs() < end && events.empty()) {
            serve(5, [] { return false; });
            transport.Poll(NowMs(), events);
        }
        ASSERT_FALSE(events.empty());
        ASSERT_EQ(events.front().kind, TransportEvent::Kind::Connected);
        transport.Send(large);
        transport.Send(goodbye);
        transport.Close();
        serve(3000, [&] { return disconnected; });
    }
    ASSERT_EQ(received.size(), 2u) << "everything sent before the close";
    EXPECT_EQ(received[0], large);
    EXPECT_EQ(received[1], goodbye);
    EXPECT_TRUE(disconnected) << "then the disconnect, not a time-out";
    enet_host_destroy(server);
}

}  // namespace
}  // namespace varn::realtime
