// The connectivity probe answers in a later Poll, never inside Probe, and says "reachable" only
// when our own service host answers: a running HTTP health address or rooms daemon, not a
// closed port, not an error status, never when the device has no network.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "src/net/ConnectivityProbe.h"

namespace varn {
namespace {

// Polls until the answer comes, as a frame loop would.
std::optional<bool> AnswerOf(ConnectivityProbe& probe, bool deviceHasNetwork = true) {
    std::optional<bool> answer;
    probe.Probe([&](bool reachable) { answer = reachable; }, deviceHasNetwork);
    EXPECT_FALSE(answer.has_value()) << "answered inside Probe()";
    for (int i = 0; i < 2000 && !answer; ++i) {
        probe.Poll();
        if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return answer;
}

int FreeLoopbackPortNobodyListensOn() {
    httplib::Server server;
    const int port = server.bind_to_any_port("127.0.0.1");
    return port;  // closed again when the server goes
}

class HealthServer {
  public:
    explicit HealthServer(int status) {
        _server.Get("/health", [status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content("ok", "text/plain");
        });
        port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HealthServer() {
        _server.stop();
        _thread.join();
    }
    int port = 0;

  private:
    httplib::Server _server;
    std::thread _thread;
};

TEST(ConnectivityProbe, HttpHealthAddressOfTheServiceHost) {
    struct Case {
        const char* name;
        int status;  // 0: nobody listens
        const char* path;
        bool expected;
    };
    const Case cases[] = {
        {"answers 200", 200, "/health", true},
        {"answers 503", 503, "/health", false},
        {"unknown path is 404", 200, "/elsewhere", false},
        {"closed port", 0, "/health", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<HealthServer> server;
        int port = FreeLoopbackPortNobodyListensOn();
        if (c.status != 0) {
            server.emplace(c.status);
            port = server->port;
        }
        ConnectivityProbe probe({ProbeTarget::Kind::Http, "127.0.0.1", port, c.path, 2.0});
        EXPECT_EQ(AnswerOf(probe), c.expected);
    }
}

TEST(ConnectivityProbe, RoomsDaemonReachabilityOverEnet) {
    ASSERT_EQ(enet_initialize(), 0);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* daemon = enet_host_create(&address, 4, 1, 0, 0);
    ASSERT_NE(daemon, nullptr);
    daemon->checksum = enet_crc32;  // as the rooms daemon: packets without a CRC are dropped
    // enet picks the port; read it back from the socket.
    ENetAddress bound{};
    ASSERT_EQ(enet_socket_get_address(daemon->socket, &bound), 0);
    std::atomic<bool> stop{false};
    std::thread serviceThread([&] {
        ENetEvent event;
        while (!stop) enet_host_service(daemon, &event, 5);
    });

    ConnectivityProbe up({ProbeTarget::Kind::Rooms, "127.0.0.1", bound.port, "/", 2.0});
    EXPECT_EQ(AnswerOf(up), true);

    stop = true;
    serviceThread.join();
    enet_host_destroy(daemon);

    // Nobody answers on that port any more: the timeout decides.
    ConnectivityProbe down({ProbeTarget::Kind::Rooms, "127.0.0.1", bound.port, "/", 0.3});
    EXPECT_EQ(AnswerOf(down), false);
}

TEST(ConnectivityProbe, NoNetworkAndInProcess) {
    struct Case {
        const char* name;
        ProbeTarget::Kind kind;
        bool deviceHasNetwork;
        bool expected;
    };
    // Port 1 on loopback is never our service: a request there would fail, so a "false"
    // answer without network proves nothing was needed, and an in-process "true" proves no
    // request was made.
    const Case cases[] = {
        {"in-process with network", ProbeTarget::Kind::InProcess, true, true},
        {"in-process without network", ProbeTarget::Kind::InProcess, false, false},
        {"http without network", ProbeTarget::Kind::Http, false, false},
        {"rooms without network", ProbeTarget::Kind::Rooms, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectivityProbe probe({c.kind, "127.0.0.1", 1, "/", 0.2});
        EXPECT_EQ(AnswerOf(probe, c.deviceHasNetwork), c.expected);
    }
}

TEST(ConnectivityProbe, CallersDuringARunningProbeShareItsAnswerAndMayProbeAgain) {
    HealthServer server(200);
    ConnectivityProbe probe({ProbeTarget::Kind::Http, "127.0.0.1", server.port, "/health", 2.0});
    int answered = 0;
    bool restartedAnswer = false;
    probe.Probe([&](bool ok) {
        ++answered;
        EXPECT_TRUE(ok);
        // A callback that starts the next probe finds the probe idle.
        probe.Probe([&](bool again) { restartedAnswer = again; });
    });
    probe.Probe([&](bool ok) {
        ++answered;
        EXPECT_TRUE(ok);
    });
    for (int i = 0; i < 2000 && (answered < 2 || probe.busy()); ++i) {
        probe.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(answered, 2);
    EXPECT_TRUE(restartedAnswer);
}

}  // namespace
}  // namespace varn
