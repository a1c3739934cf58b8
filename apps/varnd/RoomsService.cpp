#include "apps/varnd/RoomsService.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "apps/varnd/EnetGuards.h"
#include "apps/varnd/VoiceRoomMembership.h"
#include "sdk/wire/Codec.h"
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

// ENet numbers peers with 12 bits: one host takes at most this many links.
constexpr std::size_t kEnetMaxPeers = 4095;
// Slots kept beyond the admitted clients so that the ones past the limit can be answered.
constexpr std::size_t kRefusalSlots = 64;
// The longest wait for a datagram while a host is busy, and while it is quiet.
constexpr enet_uint32 kBusyWaitMs = 2;
constexpr enet_uint32 kIdleWaitMs = 16;
// ENet's ping after this much silence from a peer.
constexpr enet_uint32 kIdlePingMs = 5000;

int DefaultGameServers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
}

std::string HostIp(const ENetAddress& address) {
    char text[64] = {};
    if (enet_address_get_host_ip(&address, text, sizeof text) != 0) return {};
    return text;
}

}  // namespace

// What the transport holds the peers to, besides the core's own limits.
struct RoomsService::TransportLimits {
    varnd::HandshakeLimits handshake;
    std::size_t connectedLimit = 0;        // links past their handshake; the next is refused
    std::size_t maxQueuedBytes = 1 << 20;  // per peer, not yet acknowledged by it
    std::int64_t queueGraceMs = 2000;      // how long a peer may stay over that bound
};

class RoomsService::Server : public varn::rooms::ConnectionSink {
  public:
    Server(varn::rooms::RoomsConfig config, TransportLimits limits, varn::wire::LogSink log)
        : _log(log), _limits(limits) {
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
        HandshakeGuard guard(_host, _limits.handshake);  // on this thread: it services the host
        std::int64_t lastTick = SteadyMs();
        enet_uint32 waitMs = kBusyWaitMs;
        while (!stop.load(std::memory_order_relaxed)) {
            // Every enet_host_service call walks all peer slots twice (send, read, send), so a
            // wake makes one call, drains what it read from ENet's queue without walking, and
            // sends the replies with one flush; the wait for the next datagram is ours, since
            // ENet's own would walk the slots twice more before it sleeps.
            ENetEvent event;
            int got = enet_host_service(_host, &event, 0);
            bool sent = got > 0;
            waitMs = got > 0 ? kBusyWaitMs : std::min(kIdleWaitMs, waitMs * 2);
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
                guard.Tick(now);
                CheckQueues(now);
                sent = true;
            }
            if (sent) enet_host_flush(_host);
            // A datagram ends the wait at once. The wait bounds how late ENet's resends and
            // time-outs run: 2 ms while the host is busy, longer and longer up to 16 ms while it
            // is quiet (what it sent has been answered by then, or a resend after a loss runs at
            // most that much later), so that an idle game server costs little.
            enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE | ENET_SOCKET_WAIT_INTERRUPT;
            enet_socket_wait(_host->socket, &wait, waitMs);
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
        if (it == _peers.end() || it->second.cut) return;
        // Far past the bound there is no waiting for the next check: nothing more is queued.
        Link& link = it->second;
        link.sentSinceCheck += bytes->size();
        if (link.queued + link.sentSinceCheck > 4 * _limits.maxQueuedBytes) {
            link.cut = true;
            _toCut.push_back(connection);
            return;
        }
        // A broadcast hands the same bytes to every recipient in a row: share one packet.
        if (bytes != _lastBytes || !_lastPacket) {
            _lastBytes = bytes;
            _lastPacket = enet_packet_create(bytes->data(), bytes->size(), ENET_PACKET_FLAG_RELIABLE);
            _lastPacketUsed = false;
        }
        if (enet_peer_send(link.peer, 0, _lastPacket) == 0) _lastPacketUsed = true;
    }

    void Close(varn::rooms::ConnectionId connection, varn::wire::DisconnectCause cause) override {
        auto it = _peers.find(connection);
        if (it == _peers.end()) return;
        it->second.peer->data = nullptr;  // the later disconnect event belongs to nobody
        enet_peer_disconnect_later(it->second.peer, static_cast<enet_uint32>(cause));
        _peers.erase(it);
    }

  private:
    void Handle(ENetEvent& event) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                if (_peers.size() >= _limits.connectedLimit) {
                    Refuse(event.peer);
                    break;
                }
                const varn::rooms::ConnectionId id = ++_nextId;
                event.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
                // Clients ping every second at the application level, and the core drops one
                // silent for its time-out; ENet's own pings (every 500 ms of silence by default)
                // would only add a packet and an ack per idle peer. ENet's time-out for what
                // it sent stays as it is.
                enet_peer_ping_interval(event.peer, kIdlePingMs);
                enet_peer_timeout(event.peer, ENET_PEER_TIMEOUT_LIMIT, ENET_PEER_TIMEOUT_MINIMUM,
                                  ENET_PEER_TIMEOUT_MAXIMUM);
                _peers[id] = Link{event.peer};
                links.store(_peers.size(), std::memory_order_relaxed);
                _core->OnConnected(id, HostIp(event.peer->address));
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
        CutQueued();
        links.store(_peers.size(), std::memory_order_relaxed);
    }

    // Past the link limit the service still answers, so the client hears why and does not wait
    // for a time-out; the slot is free again once the answer is acknowledged.
    void Refuse(ENetPeer* peer) {
        ++_refused;
        peer->data = nullptr;
        const varn::wire::Bytes bytes = varn::wire::Encode(varn::wire::ServerMessage(varn::wire::Disconnect{
            varn::wire::DisconnectCause::MaxCcuReached, "max concurrent users reached"}));
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
        enet_peer_disconnect_later(peer,
                                   static_cast<enet_uint32>(varn::wire::DisconnectCause::MaxCcuReached));
        if ((_refused & (_refused - 1)) == 0)  // 1, 2, 4, ...: a flood of refusals stays a few lines
            Log(varn::wire::LogLevel::Warn, "the room service is at its limit of " +
                                                std::to_string(_limits.connectedLimit) +
                                                " links: " + std::to_string(_refused) + " refused so far");
    }

    // A peer that reads too slowly: what is queued for it grows. Over the bound for longer than
    // the grace it is cut off at once (a graceful disconnect would wait behind the queue); its
    // member goes inactive as after any loss, so the player can come back.
    void CheckQueues(std::int64_t now) {
        for (auto& [id, link] : _peers) {
            if (link.cut) continue;
            link.queued = QueuedBytes(link.peer);
            link.sentSinceCheck = 0;
            if (link.queued <= _limits.maxQueuedBytes) {
                link.overSinceMs = 0;
            } else if (link.overSinceMs == 0) {
                link.overSinceMs = now;
            } else if (now - link.overSinceMs >= _limits.queueGraceMs) {
                link.cut = true;
                _toCut.push_back(id);
            }
        }
        CutQueued();
    }

    void CutQueued() {
        while (!_toCut.empty()) {
            const varn::rooms::ConnectionId id = _toCut.back();
            _toCut.pop_back();
            auto it = _peers.find(id);
            if (it == _peers.end()) continue;
            ENetPeer* peer = it->second.peer;
            Log(varn::wire::LogLevel::Warn,
                "connection " + std::to_string(id) + " cut off: it reads too slowly (" +
                    std::to_string(QueuedBytes(peer) + it->second.sentSinceCheck) +
                    " bytes queued for it, the bound is " + std::to_string(_limits.maxQueuedBytes) + ")");
            peer->data = nullptr;
            _peers.erase(it);
            enet_peer_disconnect(
                peer, static_cast<enet_uint32>(varn::wire::DisconnectCause::DisconnectByServerLogic));
            _core->OnDisconnected(id);
            ReleaseUnsentPacket();
        }
    }

    void Log(varn::wire::LogLevel level, const std::string& line) const {
        if (_log) _log(level, line);
    }

    void ReleaseUnsentPacket() {
        // A packet that no peer took (every recipient gone) is ours to free.
        if (_lastPacket && !_lastPacketUsed) enet_packet_destroy(_lastPacket);
        _lastPacket = nullptr;
        _lastBytes.reset();
    }

  public:
    std::string publicAddress;  // host:port, as clients are sent to it (game servers)
    const std::shared_ptr<MembershipDesk> _desk = std::make_shared<MembershipDesk>();
    // Links past their handshake, for the master's placement of new rooms (read from its thread).
    std::atomic<std::size_t> links{0};

  private:
    struct Link {
        ENetPeer* peer = nullptr;
        std::size_t queued = 0;          // at the last check
        std::size_t sentSinceCheck = 0;  // handed to ENet since
        std::int64_t overSinceMs = 0;    // over the bound since, 0 when under it
        bool cut = false;
    };

    varn::wire::LogSink _log;
    TransportLimits _limits;
    std::unique_ptr<varn::rooms::RoomsCore> _core;
    ENetHost* _host = nullptr;
    std::unordered_map<varn::rooms::ConnectionId, Link> _peers;
    std::vector<varn::rooms::ConnectionId> _toCut;
    std::uint64_t _refused = 0;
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
    TransportLimits t;
    flags.AddInt("rooms-port", 0, "UDP port of the room service; 0 picks a free one");
    flags.AddInt("rooms-game-servers", DefaultGameServers(),
                 "game servers behind the master, each a thread with its own port (default: the number of "
                 "cores, at most 8); 0: the rooms port holds the rooms itself");
    flags.AddInt("rooms-game-port-base", 0,
                 "UDP port of the first game server, the next ones following; 0 picks free ones");
    flags.AddString("rooms-directory", "",
                    "redis://[:PASSWORD@]HOST:PORT[/DB] of a room directory shared with other daemons' game "
                    "servers (room codes unique across them); empty: this daemon's rooms only");
    flags.AddInt("rooms-directory-ttl-ms", varn::rooms::RoomDirectoryOptions{}.serverTtlMs,
                 "a game server not heard from this long drops out of the room directory (its heartbeat "
                 "comes four times as often)");
    flags.AddString(
        "rooms-public-host", "",
        "the address other daemons' clients are told to reach this room service at (default: --bind)");
    flags.AddInt("rooms-timeout-ms", d.serverTimeoutMs, "silence after which a client counts as gone");
    flags.AddInt("rooms-max-message-bytes", static_cast<long long>(d.limits.maxMessageBytes),
                 "largest message a client may send");
    flags.AddInt("rooms-rate", static_cast<long long>(d.rateMessagesPerSecond),
                 "messages per second a connection may send, sustained");
    flags.AddInt("rooms-burst", static_cast<long long>(d.rateBurst),
                 "messages a connection may send in one burst");
    flags.AddInt("rooms-max-cached-events", static_cast<long long>(d.maxCachedEvents),
                 "raised events a room may cache");
    flags.AddInt("rooms-max-room-kb", static_cast<long long>(d.maxRoomBytes / 1024),
                 "KiB one room may hold: cached events, its properties and its members'");
    flags.AddInt("rooms-memory-budget-mb", static_cast<long long>(d.memoryBudgetBytes / (1024 * 1024)),
                 "MiB every room together may hold; new rooms are refused near it");
    flags.AddInt("rooms-max-rooms-per-connection", d.maxRoomsPerConnection,
                 "rooms one connection created that may live at once; 0: no limit");
    flags.AddInt("rooms-join-failures-free", d.joinFailuresFree,
                 "failed joins by name a connection has before it must wait");
    flags.AddInt("rooms-join-failures-free-per-address", d.joinFailuresFreePerAddress,
                 "failed joins by name one address has before its connections must wait");
    flags.AddInt("rooms-join-backoff-ms", d.joinBackoffMs,
                 "first wait after those; each failure more doubles it");
    flags.AddInt("rooms-join-backoff-max-ms", d.joinBackoffMaxMs,
                 "longest wait between failed joins by name");
    flags.AddInt("rooms-max-half-open", static_cast<long long>(t.handshake.maxHalfOpen),
                 "connection handshakes in progress at once; the oldest gives way to a new one");
    flags.AddInt("rooms-max-half-open-per-address", static_cast<long long>(t.handshake.maxHalfOpenPerAddress),
                 "connection handshakes in progress from one address");
    flags.AddInt("rooms-handshake-timeout-ms", t.handshake.handshakeTimeoutMs,
                 "a connection handshake not completed by then is dropped");
    flags.AddInt("rooms-max-queued-kb", static_cast<long long>(t.maxQueuedBytes / 1024),
                 "KiB queued for one client that it has not acknowledged yet");
    flags.AddInt("rooms-queue-grace-ms", t.queueGraceMs,
                 "how long a client may stay over that before it is cut off");
}

varn::Result<BoundPorts> RoomsService::Start(const DaemonConfig& config) {
    static const bool enetReady = enet_initialize() == 0;
    if (!enetReady) return varn::Result<BoundPorts>::Fail(1, "ENet could not be initialised");
    const FlagSet& f = *config.flags;
    varn::rooms::RoomsConfig rc;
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
    struct Bounded {
        const char* flag;
        long long min, max;
    };
    for (const Bounded& b :
         std::initializer_list<Bounded>{{"rooms-max-room-kb", 16, 1 << 20},
                                        {"rooms-memory-budget-mb", 1, 1 << 20},
                                        {"rooms-max-rooms-per-connection", 0, 1 << 20},
                                        {"rooms-join-failures-free", 0, 1000},
                                        {"rooms-join-failures-free-per-address", 0, 100000},
                                        {"rooms-join-backoff-ms", 1, 3600000},
                                        {"rooms-join-backoff-max-ms", 1, 86400000},
                                        {"rooms-max-half-open", 1, 2048},
                                        {"rooms-max-half-open-per-address", 1, 2048},
                                        {"rooms-handshake-timeout-ms", 100, 60000},
                                        {"rooms-max-queued-kb", 16, 1 << 20},
                                        {"rooms-queue-grace-ms", 0, 600000}})
        if (f.GetInt(b.flag) < b.min || f.GetInt(b.flag) > b.max)
            return varn::Result<BoundPorts>::Fail(2, std::string("--") + b.flag + " must be " +
                                                         std::to_string(b.min) + " to " +
                                                         std::to_string(b.max));
    rc.maxRoomBytes = static_cast<std::size_t>(f.GetInt("rooms-max-room-kb")) * 1024;
    rc.memoryBudgetBytes = static_cast<std::size_t>(f.GetInt("rooms-memory-budget-mb")) * 1024 * 1024;
    rc.maxRoomsPerConnection = static_cast<int>(f.GetInt("rooms-max-rooms-per-connection"));
    rc.joinFailuresFree = static_cast<int>(f.GetInt("rooms-join-failures-free"));
    rc.joinFailuresFreePerAddress = static_cast<int>(f.GetInt("rooms-join-failures-free-per-address"));
    rc.joinBackoffMs = f.GetInt("rooms-join-backoff-ms");
    rc.joinBackoffMaxMs =
        std::max(rc.joinBackoffMs, static_cast<std::int64_t>(f.GetInt("rooms-join-backoff-max-ms")));
    TransportLimits t;
    t.handshake.maxHalfOpen = static_cast<std::size_t>(f.GetInt("rooms-max-half-open"));
    t.handshake.maxHalfOpenPerAddress = static_cast<std::size_t>(f.GetInt("rooms-max-half-open-per-address"));
    t.handshake.handshakeTimeoutMs = f.GetInt("rooms-handshake-timeout-ms");
    t.maxQueuedBytes = static_cast<std::size_t>(f.GetInt("rooms-max-queued-kb")) * 1024;
    t.queueGraceMs = f.GetInt("rooms-queue-grace-ms");

    // One ENet host takes at most 4095 links. Some are kept for handshakes in progress and some
    // for answering the clients past the limit; the rest is what can be admitted.
    const std::size_t admittable = kEnetMaxPeers - kRefusalSlots - t.handshake.maxHalfOpen;
    const long long gameServers = f.GetInt("rooms-game-servers");
    if (gameServers < 0 || gameServers > 64)
        return varn::Result<BoundPorts>::Fail(2, "--rooms-game-servers must be 0 to 64");
    const auto maxCcu = static_cast<std::size_t>(config.maxCcu);
    const std::size_t servers = std::max<std::size_t>(1, static_cast<std::size_t>(gameServers));
    if (maxCcu > servers * admittable)
        config.log->Write(
            varn::wire::LogLevel::Warn, "rooms",
            "--max-ccu " + std::to_string(config.maxCcu) + " is more than " +
                (gameServers > 0 ? std::to_string(gameServers) + " game servers"
                                 : std::string("one ENet host")) +
                " can serve: one host admits " + std::to_string(admittable) + " clients (4095 links, less " +
                std::to_string(t.handshake.maxHalfOpen) + " kept for handshakes and " +
                std::to_string(kRefusalSlots) +
                " for answering refusals); the next ones are told \"max concurrent users reached\"");
    // The master (or the one host) sees every client; a game server its share of them, with a
    // quarter more since whole rooms land on one server. Smaller hosts have fewer slots to walk.
    const std::size_t admitted = std::min(maxCcu, admittable);
    const std::size_t share =
        gameServers > 0 ? std::min(admittable, (maxCcu * 5 + 4 * servers - 1) / (4 * servers)) : admitted;
    auto limitedTo = [&](std::size_t clients) {
        std::pair<varn::rooms::RoomsConfig, TransportLimits> limits{rc, t};
        limits.first.maxCcu = static_cast<int>(clients);
        limits.second.connectedLimit = clients;
        return limits;
    };
    auto peersFor = [&](std::size_t clients) { return clients + kRefusalSlots + t.handshake.maxHalfOpen; };
    const long long gamePortBase = f.GetInt("rooms-game-port-base");
    if (gamePortBase < 0 || gamePortBase + gameServers > 65536)
        return varn::Result<BoundPorts>::Fail(
            2, "--rooms-game-port-base leaves no room for the game servers' ports");
    const std::string url = f.GetString("rooms-directory");
    varn::rooms::RoomDirectoryOptions directoryOptions;
    directoryOptions.serverTtlMs = f.GetInt("rooms-directory-ttl-ms");
    if (directoryOptions.serverTtlMs < 1000 || directoryOptions.serverTtlMs > 600000)
        return varn::Result<BoundPorts>::Fail(2, "--rooms-directory-ttl-ms must be 1000 to 600000");
    const std::string publicHost =
        f.GetString("rooms-public-host").empty() ? config.bind : f.GetString("rooms-public-host");

    // Every server has its own place in the directory: in Redis its own connection, so that one
    // server's calls never wait behind another's; without Redis one store in memory.
    const auto store = url.empty() && gameServers > 0 ? varn::rooms::RoomDirectory::MemoryStore() : nullptr;
    auto directoryFor = [&]() -> varn::Result<std::shared_ptr<varn::rooms::RoomDirectory>> {
        if (store) return std::make_shared<varn::rooms::RoomDirectory>(store, directoryOptions);
        if (url.empty()) return std::shared_ptr<varn::rooms::RoomDirectory>();
        // The address is never logged whole: it may carry a password.
        auto directory = varn::rooms::RoomDirectory::Connect(url, directoryOptions);
        if (!directory) return directory.error();
        return std::shared_ptr<varn::rooms::RoomDirectory>(std::move(directory).value());
    };
    auto fail = [&](varn::Error e) {
        _servers.clear();
        return varn::Result<BoundPorts>(std::move(e));
    };

    BoundPorts ports;
    std::vector<Server*> game;
    for (long long i = 1; i <= gameServers; ++i) {
        auto directory = directoryFor();
        if (!directory) return fail(directory.error());
        auto [gc, gt] = limitedTo(share);
        gc.directory = directory.value();
        // The budget is the daemon's: each game server holds its share of it.
        gc.memoryBudgetBytes = rc.memoryBudgetBytes / static_cast<std::size_t>(gameServers);
        auto server = std::make_unique<Server>(gc, gt, config.log->SinkFor("rooms"));
        const int wanted = gamePortBase == 0 ? 0 : static_cast<int>(gamePortBase + i - 1);
        auto bound = server->Bind(config.bind, wanted, peersFor(share), rc.limits.maxMessageBytes);
        if (!bound.ok()) return fail(bound.error());
        const std::string address = publicHost + ":" + std::to_string(bound.value());
        gc.directory->SetAddress(address);
        if (auto s = gc.directory->Register(0); !s) return fail(s.error());
        server->publicAddress = address;
        ports["rooms-game-" + std::to_string(i)] = bound.value();
        game.push_back(server.get());
        _servers.push_back(std::move(server));
    }

    // The entry: the master in front of the game servers, or, without any, the rooms themselves.
    auto directory = directoryFor();
    if (!directory) return fail(directory.error());
    auto [ec, et] = limitedTo(admitted);
    ec.directory = directory.value();
    if (!game.empty()) {
        // New rooms go to the game servers in turn: link counts lag behind a burst of creates
        // (the clients arrive later), so they only make the turn skip a server that is well
        // ahead of the least loaded one, or full.
        ec.placeNewRooms = [game, turn = std::make_shared<std::size_t>(0), limit = share]() -> std::string {
            std::size_t fewest = limit;
            for (const Server* s : game) fewest = std::min(fewest, s->links.load(std::memory_order_relaxed));
            const std::size_t slack = std::max<std::size_t>(8, limit / 8);
            for (std::size_t k = 0; k < game.size(); ++k) {
                const Server* s = game[(*turn)++ % game.size()];
                const std::size_t n = s->links.load(std::memory_order_relaxed);
                if (n < limit && n <= fewest + slack) return s->publicAddress;
            }
            return std::string();
        };
    }
    auto entry = std::make_unique<Server>(ec, et, config.log->SinkFor("rooms"));
    auto bound =
        entry->Bind(config.bind, static_cast<int>(port), peersFor(admitted), rc.limits.maxMessageBytes);
    if (!bound.ok()) return fail(bound.error());
    if (ec.directory && game.empty()) {
        // One server that holds its rooms itself, sharing the directory with other daemons.
        ec.directory->SetAddress(publicHost + ":" + std::to_string(bound.value()));
        if (auto s = ec.directory->Register(0); !s) return fail(s.error());
    }
    ports["rooms"] = bound.value();
    _servers.insert(_servers.begin(), std::move(entry));

    _stop = false;
    for (auto& server : _servers) _threads.emplace_back([this, s = server.get()] { s->Run(_stop); });
    std::vector<std::shared_ptr<MembershipDesk>> desks;
    for (std::size_t k = game.empty() ? 0 : 1; k < _servers.size(); ++k) desks.push_back(_servers[k]->_desk);
    SetRoomMembershipQuery([desks](const std::string& accountId, const std::string& room) {
        for (const auto& desk : desks)
            if (desk->Ask(accountId, room)) return true;
        return false;
    });
    std::string where = "serving on " + config.bind + ":" + std::to_string(bound.value()) + " for up to " +
                        std::to_string(admitted) + " clients";
    if (!game.empty()) {
        where += " (the master), with " + std::to_string(game.size()) + " game servers for up to " +
                 std::to_string(share) + " clients each on";
        for (const Server* g : game) where += " " + g->publicAddress;
    }
    config.log->Write(varn::wire::LogLevel::Info, "rooms", where);
    if (ec.directory && !url.empty())
        config.log->Write(
            varn::wire::LogLevel::Info, "rooms",
            "room directory in " + ec.directory->Describe() +
                (game.empty() ? ", as game server " + ec.directory->serverId() : std::string()));
    return ports;
}

void RoomsService::Stop() {
    if (_threads.empty()) return;
    SetRoomMembershipQuery({});
    _stop = true;
    for (auto& thread : _threads) thread.join();
    _threads.clear();
    _servers.clear();
}

}  // namespace varnd
