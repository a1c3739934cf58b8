// What the room service's daemon tests share: the real varnd on a free port in a folder of its
// own, clients of the client library over ENet, and a raw hostile peer that speaks the protocol
// message by message. Every wait is bounded.
#pragma once

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/realtime/EnetTransport.h"
#include "sdk/realtime/RealtimeClient.h"
#include "sdk/wire/Codec.h"
#include "tests/support/VarndProcess.h"

namespace varn::realtime {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::Concat;
using testing::ReadTextFile;
using testing::RunToExit;
using testing::TempFolder;
using testing::VarndProcess;

inline std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The daemon on a data folder of its own with the room service on a free port; the folder goes
// after the daemon has stopped.
struct Daemon {
    explicit Daemon(const std::vector<std::string>& extra = {})
        : varnd(dir.path(), Concat({"--rooms-port", "0"}, extra)) {}
    std::uint16_t roomsPort() const { return static_cast<std::uint16_t>(varnd.port("rooms")); }
    // Game server `i` behind the master; the rooms port when the daemon runs none.
    std::uint16_t gamePort(int i = 1) const {
        const int p = varnd.port("rooms-game-" + std::to_string(i));
        return p > 0 ? static_cast<std::uint16_t>(p) : roomsPort();
    }

    TempFolder dir{"varnd-test"};
    VarndProcess varnd;
};

struct Calls : RealtimeListener {
    std::vector<std::string> seen;
    wire::DisconnectCause cause = wire::DisconnectCause::None;
    void OnJoinedRoom() override { seen.push_back("joined"); }
    void OnPlayerEnteredRoom(const RealtimeMember& m) override {
        seen.push_back("entered " + std::to_string(m.actorNumber));
    }
    void OnPlayerLeftRoom(const RealtimeMember& m) override {
        seen.push_back(std::string(m.isInactive ? "inactive " : "gone ") + std::to_string(m.actorNumber));
    }
    void OnMasterClientSwitched(const RealtimeMember& m) override {
        seen.push_back("master " + std::to_string(m.actorNumber));
    }
    void OnJoinRandomFailed(int code, const std::string&) override {
        seen.push_back("randomFailed " + std::to_string(code));
    }
    void OnDisconnected(wire::DisconnectCause c) override { cause = c; }
    bool Saw(const std::string& s) const { return std::find(seen.begin(), seen.end(), s) != seen.end(); }
    bool SawStart(const std::string& s) const {
        return std::any_of(seen.begin(), seen.end(), [&](const std::string& e) { return e.starts_with(s); });
    }
};

struct NetClient {
    NetClient(std::uint16_t port, const std::string& nickname)
        : client(std::make_unique<EnetTransport>(EnetEndpoint{"127.0.0.1", port}), NowMs) {
        client.AddListener(&calls);
        AppSettings app;
        app.nickname = nickname;
        app.userId = nickname;
        client.ConnectUsingSettings(app);
    }
    RealtimeClient client;
    Calls calls;
};

// Services the clients until `done` holds; false after 10 s.
inline bool ServiceUntil(const std::vector<NetClient*>& clients, const std::function<bool()>& done) {
    const std::int64_t deadline = NowMs() + 10000;
    while (NowMs() < deadline) {
        for (auto* c : clients) c->client.Service();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

inline RoomOptions Options(std::uint8_t seats) {
    RoomOptions o;
    o.maxPlayers = seats;
    o.isVisible = false;
    o.playerTtlMs = 30000;
    o.emptyRoomTtlMs = 30000;
    o.publishUserId = true;
    return o;
}

// A hostile client speaking the protocol by hand over its own ENet host, bound to `source` (any
// 127.x.y.z address), so tests can send what the client library never would.
class RawSession {
  public:
    explicit RawSession(std::uint16_t port, const std::string& source = "127.0.0.1") {
        ENetAddress bind{};
        enet_address_set_host_ip(&bind, source.c_str());
        _host = enet_host_create(&bind, 1, 1, 0, 0);
        if (!_host) return;
        _host->checksum = enet_crc32;
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        _peer = enet_host_connect(_host, &address, 1, 0);
        Pump(3000, [&] { return connected || disconnected; });
        enet_host_flush(_host);  // the acknowledgement that completes the handshake
    }
    ~RawSession() {
        if (_host) enet_host_destroy(_host);
    }
    RawSession(const RawSession&) = delete;
    RawSession& operator=(const RawSession&) = delete;

    void Send(const wire::ClientMessage& m) {
        if (!connected) return;
        const wire::Bytes b = wire::Encode(m);
        enet_peer_send(_peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(_host);
    }
    bool Hello(const std::string& user = "raw") {
        Send(wire::Hello{wire::kProtocolVersion, "varn", "1", user, user});
        return Pump(3000, [&] { return Count<wire::Welcome>() > 0; });
    }
    // Services the link until `done` holds or `ms` pass; whether `done` held.
    bool Pump(int ms, const std::function<bool()>& done) {
        const std::int64_t deadline = NowMs() + ms;
        while (_host && NowMs() < deadline) {
            if (done()) return true;
            ENetEvent event;
            if (enet_host_service(_host, &event, 2) <= 0) continue;
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                connected = true;
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                auto m = wire::DecodeServerMessage(std::span(event.packet->data, event.packet->dataLength));
                if (m.ok()) got.push_back(std::move(m).value());
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                disconnectData = event.data;
            }
        }
        return done();
    }
    template <typename T>
    int Count() const {
        return static_cast<int>(std::count_if(got.begin(), got.end(),
                                              [](const auto& m) { return std::holds_alternative<T>(m); }));
    }
    // The result codes of the refusals of request `op`, in order.
    std::vector<int> Failures(std::uint8_t op) const {
        std::vector<int> codes;
        for (const auto& m : got)
            if (const auto* f = std::get_if<wire::OpFailed>(&m); f && f->requestOp == op)
                codes.push_back(f->code);
        return codes;
    }

    bool connected = false;
    bool disconnected = false;
    std::uint32_t disconnectData = 0;
    std::vector<wire::ServerMessage> got;

  private:
    ENetHost* _host = nullptr;
    ENetPeer* _peer = nullptr;
};

// The port of the game server that holds `room`, as the master at `masterPort` names it; 0 when
// it names none.
inline std::uint16_t GameServerOf(std::uint16_t masterPort, const std::string& room,
                                  const std::string& source = "127.0.0.1") {
    RawSession ask(masterPort, source);
    if (!ask.Hello("ask")) return 0;
    ask.Send(wire::JoinRoom{room, 0, {}});
    ask.Pump(3000,
             [&] { return !ask.got.empty() && !std::holds_alternative<wire::Welcome>(ask.got.back()); });
    for (const auto& m : ask.got)
        if (const auto* to = std::get_if<wire::GameServerAssigned>(&m))
            return static_cast<std::uint16_t>(to->port);
    return 0;
}

// The operation number of a request, as OpFailed names it.
template <typename T>
constexpr std::uint8_t OpOf() {
    return static_cast<std::uint8_t>(1 + wire::ClientMessage(T{}).index());
}

}  // namespace varn::realtime
