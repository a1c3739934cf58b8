#include "apps/varnd/RoomsService.h"

#include <enet/enet.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "apps/varnd/VoiceRoomMembership.h"
#include "services/rooms/RoomsCore.h"

namespace varnd {
namespace {

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Membership questions from other threads (the backend's voice tokens), answered on the room
// thread between two rounds of packets, so the core stays single-threaded.
struct MembershipDesk {
    struct Question {
        std::string accountId, room;
        bool answered = false, member = false;
    };
    std::mutex mutex;
    std::condition_variable answeredCv;
    std::deque<Question*> pending;
    bool closed = false;

    bool Ask(const std::string& accountId, const std::string& room) {
        Question q{accountId, room};
        std::unique_lock lock(mutex);
        if (closed) return false;
        pending.push_back(&q);
        answeredCv.wait_for(lock, std::chrono::seconds(2), [&] { return q.answered; });
        if (!q.answered) std::erase(pending, &q);
        return q.member;
    }
    void Answer(const varn::rooms::RoomsCore& core) {
        std::lock_guard lock(mutex);
        if (pending.empty()) return;
        for (Question* q : pending) {
            q->member = core.HasActiveMember(q->room, q->accountId);
            q->answered = true;
        }
        pending.clear();
        answeredCv.notify_all();
    }
    void Close() {
        std::lock_guard lock(mutex);
        closed = true;
        for (Question* q : pending) q->answered = true;
        pending.clear();
        answeredCv.notify_all();
    }
};

}  // namespace

class RoomsService::Server : public varn::rooms::ConnectionSink {
  public:
    Server(varn::rooms::RoomsConfig config, varn::wire::LogSink log) : _log(log) {
        _core = std::make_unique<varn::rooms::RoomsCore>(std::move(config), SteadyMs, *this, std::move(log));
    }
    ~Server() override {
        if (_host) enet_host_destroy(_host);
    }

    varn::Result<int> Bind(const std::string& bindAddress, int port, std::size_t peers,
                           std::size_t maxMessageBytes) {
        ENetAddress address{};
        if (enet_address_set_host_ip(&address, bindAddress.c_str()) != 0)
            return varn::Result<int>::Fail(
                1, "--bind needs a numeric IPv4 address, not \"" + bindAddress + "\"");
        address.port = static_cast<enet_uint16>(port);
        _host = enet_host_create(&address, peers, 1, 0, 0);
        if (!_host)
            return varn::Result<int>::Fail(1, "cannot bind the room service to " + bindAddress + ":" +
                                                  std::to_string(port) +
                                                  " (in use, or not an address of this machine)");
        _host->checksum = enet_crc32;
        // Bursts (every client of a room answering at once, many clients connecting) must not
        // overflow the socket buffers: a dropped datagram costs a resend timeout. The kernel
        // caps these at net.core.rmem_max / wmem_max.
        enet_socket_set_option(_host->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
        enet_socket_set_option(_host->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
        // Fragments beyond this are refused by ENet itself, so nobody can make us buffer more.
        _host->maximumPacketSize = maxMessageBytes * 2;
        return static_cast<int>(_host->address.port);
    }

    void Run(const std::atomic<bool>& stop) {
        std::int64_t lastTick = SteadyMs();
        while (!stop.load(std::memory_order_relaxed)) {
            ENetEvent event;
            int got = enet_host_service(_host, &event, 2);
            while (got > 0) {
                Handle(event);
                got = enet_host_check_events(_host, &event);
            }
            _desk->Answer(*_core);
            const std::int64_t now = SteadyMs();
            if (now - lastTick >= 50) {
                lastTick = now;
                _core->Tick();
                ReleaseUnsentPacket();
            }
        }
        _desk->Close();
        _core->Shutdown();
        ReleaseUnsentPacket();
        enet_host_flush(_host);
        // Give the goodbyes a moment to be delivered before the socket closes.
        const std::int64_t until = SteadyMs() + 200;
        ENetEvent event;
        while (SteadyMs() < until && enet_host_service(_host, &event, 10) >= 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
    }

    void Send(varn::rooms::ConnectionId connection, const varn::rooms::SharedBytes& bytes) override {
        auto it = _peers.find(connection);
        if (it == _peers.end()) return;
        // A broadcast hands the same bytes to every recipient in a row: share one packet.
        if (bytes != _lastBytes || !_lastPacket) {
            _lastBytes = bytes;
            _lastPacket = enet_packet_create(bytes->data(), bytes->size(), ENET_PACKET_FLAG_RELIABLE);
            _lastPacketUsed = false;
        }
        if (enet_peer_send(it->second, 0, _lastPacket) == 0) _lastPacketUsed = true;
    }

    void Close(varn::rooms::ConnectionId connection, varn::wire::DisconnectCause cause) override {
        auto it = _peers.find(connection);
        if (it == _peers.end()) return;
        it->second->data = nullptr;  // the later disconnect event belongs to nobody
        enet_peer_disconnect_later(it->second, static_cast<enet_uint32>(cause));
        _peers.erase(it);
    }

  private:
    void Handle(ENetEvent& event) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                const varn::rooms::ConnectionId id = ++_nextId;
                event.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
                // Clients ping every second at the application level; ENet's own pings (every
                // 500 ms of silence) would only add a packet and an ack per peer.
                enet_peer_ping_interval(event.peer, 1500);
                _peers[id] = event.peer;
                _core->OnConnected(id);
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                const auto id = static_cast<varn::rooms::ConnectionId>(
                    reinterpret_cast<std::uintptr_t>(event.peer->data));
                if (id != 0) _core->OnMessage(id, std::span(event.packet->data, event.packet->dataLength));
                enet_packet_destroy(event.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                const auto id = static_cast<varn::rooms::ConnectionId>(
                    reinterpret_cast<std::uintptr_t>(event.peer->data));
                if (id != 0) {
                    _peers.erase(id);
                    event.peer->data = nullptr;
                    _core->OnDisconnected(id);
                }
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
        ReleaseUnsentPacket();
    }

    void ReleaseUnsentPacket() {
        // A packet that no peer took (every recipient gone) is ours to free.
        if (_lastPacket && !_lastPacketUsed) enet_packet_destroy(_lastPacket);
        _lastPacket = nullptr;
        _lastBytes.reset();
    }

  public:
    const std::shared_ptr<MembershipDesk> _desk = std::make_shared<MembershipDesk>();

  private:
    varn::wire::LogSink _log;
    std::unique_ptr<varn::rooms::RoomsCore> _core;
    ENetHost* _host = nullptr;
    std::unordered_map<varn::rooms::ConnectionId, ENetPeer*> _peers;
    varn::rooms::ConnectionId _nextId = 0;
    varn::rooms::SharedBytes _lastBytes;
    ENetPacket* _lastPacket = nullptr;
    bool _lastPacketUsed = false;
};

RoomsService::RoomsService() = default;

RoomsService::~RoomsService() {
    Stop();
}

void RoomsService::AddFlags(FlagSet& flags) {
    varn::rooms::RoomsConfig d;
    flags.AddInt("rooms-port", 0, "UDP port of the room service; 0 picks a free one");
    flags.AddInt("rooms-timeout-ms", d.serverTimeoutMs, "silence after which a client counts as gone");
    flags.AddInt("rooms-max-message-bytes", static_cast<long long>(d.limits.maxMessageBytes),
                 "largest message a client may send");
    flags.AddInt("rooms-rate", static_cast<long long>(d.rateMessagesPerSecond),
                 "messages per second a connection may send, sustained");
    flags.AddInt("rooms-burst", static_cast<long long>(d.rateBurst),
                 "messages a connection may send in one burst");
    flags.AddInt("rooms-max-cached-events", static_cast<long long>(d.maxCachedEvents),
                 "raised events a room may cache");
}

varn::Result<BoundPorts> RoomsService::Start(const DaemonConfig& config) {
    static const bool enetReady = enet_initialize() == 0;
    if (!enetReady) return varn::Result<BoundPorts>::Fail(1, "ENet could not be initialised");
    const FlagSet& f = *config.flags;
    varn::rooms::RoomsConfig rc;
    rc.maxCcu = config.maxCcu;
    rc.serverTimeoutMs = f.GetInt("rooms-timeout-ms");
    rc.limits.maxMessageBytes = static_cast<std::size_t>(f.GetInt("rooms-max-message-bytes"));
    rc.limits.maxString = std::min(rc.limits.maxString, rc.limits.maxMessageBytes);
    rc.rateMessagesPerSecond = static_cast<double>(f.GetInt("rooms-rate"));
    rc.rateBurst = static_cast<double>(f.GetInt("rooms-burst"));
    rc.maxCachedEvents = static_cast<std::size_t>(f.GetInt("rooms-max-cached-events"));
    const long long port = f.GetInt("rooms-port");
    if (port < 0 || port > 65535) return varn::Result<BoundPorts>::Fail(2, "--rooms-port must be 0 to 65535");
    if (rc.serverTimeoutMs < 1000 || rc.rateMessagesPerSecond < 1 || rc.rateBurst < 1 ||
        rc.limits.maxMessageBytes < 1024)
        return varn::Result<BoundPorts>::Fail(
            2,
            "--rooms-timeout-ms needs at least 1000, --rooms-rate and --rooms-burst at least 1, "
            "--rooms-max-message-bytes at least 1024");
    // ENet numbers peers with 12 bits; keep some slots beyond the limit so refusals can be told.
    const std::size_t peers = std::min<std::size_t>(config.maxCcu > 0 ? config.maxCcu + 64 : 4095, 4095);
    if (config.maxCcu + 64 > 4095)
        config.log->Write(
            varn::wire::LogLevel::Warn, "rooms",
            "one ENet host takes at most 4095 links: clients beyond that cannot connect at all, "
            "so --max-ccu " +
                std::to_string(config.maxCcu) + " is reached at about 4031");
    _server = std::make_unique<Server>(rc, config.log->SinkFor("rooms"));
    auto bound = _server->Bind(config.bind, static_cast<int>(port), peers, rc.limits.maxMessageBytes);
    if (!bound.ok()) {
        _server.reset();
        return bound.error();
    }
    _stop = false;
    _thread = std::thread([this] { _server->Run(_stop); });
    SetRoomMembershipQuery([desk = _server->_desk](const std::string& accountId, const std::string& room) {
        return desk->Ask(accountId, room);
    });
    config.log->Write(varn::wire::LogLevel::Info, "rooms",
                      "serving on " + config.bind + ":" + std::to_string(bound.value()) + " for up to " +
                          std::to_string(config.maxCcu) + " clients");
    return BoundPorts{{"rooms", bound.value()}};
}

void RoomsService::Stop() {
    if (!_thread.joinable()) return;
    SetRoomMembershipQuery({});
    _stop = true;
    _thread.join();
    _server.reset();
}

}  // namespace varnd
