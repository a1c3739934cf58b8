#include "apps/varnd/EnetServiceHost.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>

namespace varnd {

std::int64_t SteadyClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {
// Free slots kept above the highest one in use. ENet gives a new link the lowest free slot and
// takes at most 256 datagrams per receive pass, so with the window grown whenever less than half
// of this is left, a burst of connects never finds the window full.
constexpr std::size_t kFreeSlotsAhead = 512;
}  // namespace

EnetServiceHost::~EnetServiceHost() {
    if (!_host) return;
    _host->peerCount = _allocatedPeers;  // every slot is reset and freed
    enet_host_destroy(_host);
}

// ENet walks every slot up to peerCount on each send pass, used or not: with a host of 4,000 slots
// serving 600 links that walk was a third of the service's CPU. So peerCount follows the slots
// in use (the array stays allocated whole): it grows ahead of new links and shrinks on the tick.
void EnetServiceHost::GrowPeerWindow() {
    while (_host->peerCount < _allocatedPeers) {
        const std::size_t watch =
            _host->peerCount > kFreeSlotsAhead / 2 ? _host->peerCount - kFreeSlotsAhead / 2 : 0;
        if (_host->peers[watch].state == ENET_PEER_STATE_DISCONNECTED) return;
        _host->peerCount = std::min(_allocatedPeers, _host->peerCount + kFreeSlotsAhead / 2);
        _window = _host->peerCount;
    }
}

void EnetServiceHost::ShrinkPeerWindow() {
    std::size_t used = _host->peerCount;
    while (used > 0 && _host->peers[used - 1].state == ENET_PEER_STATE_DISCONNECTED) --used;
    _host->peerCount = std::min(_host->peerCount, std::min(_allocatedPeers, used + kFreeSlotsAhead));
    _window = _host->peerCount;
}

varn::Result<int> EnetServiceHost::Bind(const EnetHostSettings& settings, const std::string& what) {
    static const bool enetReady = enet_initialize() == 0;
    if (!enetReady) return varn::Result<int>::Fail(1, "ENet could not be initialised");
    _settings = settings;
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, settings.bind.c_str()) != 0)
        return varn::Result<int>::Fail(1,
                                       "--bind needs a numeric IPv4 address, not \"" + settings.bind + "\"");
    address.port = static_cast<enet_uint16>(settings.port);
    _host = enet_host_create(&address, settings.peers, 1, 0, 0);
    if (!_host)
        return varn::Result<int>::Fail(1, "cannot bind " + what + " to " + settings.bind + ":" +
                                              std::to_string(settings.port) +
                                              " (in use, or not an address of this machine)");
    _host->checksum = enet_crc32;
    _allocatedPeers = _host->peerCount;
    _host->peerCount = std::min(_allocatedPeers, kFreeSlotsAhead);
    _window = _host->peerCount;
    // Bursts (every client of a room answering at once, many clients connecting) must not
    // overflow the socket buffers: a dropped datagram costs a resend timeout. The kernel
    // caps these at net.core.rmem_max / wmem_max.
    enet_socket_set_option(_host->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
    enet_socket_set_option(_host->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
    // Fragments beyond this are refused by ENet itself, so nobody can make us buffer more.
    _host->maximumPacketSize = settings.maxMessageBytes * 2;
    return static_cast<int>(_host->address.port);
}

void EnetServiceHost::Run(EnetServiceCore& core, const std::atomic<bool>& stop) {
    std::int64_t lastTick = SteadyClockMs();
    while (!stop.load(std::memory_order_relaxed)) {
        ENetEvent event;
        int got = enet_host_service(_host, &event, 2);
        GrowPeerWindow();
        while (got > 0) {
            Handle(core, event);
            got = enet_host_check_events(_host, &event);
        }
        core.Poll();
        ReleaseUnsentPacket();
        const std::int64_t now = SteadyClockMs();
        if (now - lastTick >= _settings.tickMs) {
            lastTick = now;
            ShrinkPeerWindow();
            core.Tick();
            ReleaseUnsentPacket();
        }
    }
    core.Shutdown();
    ReleaseUnsentPacket();
    enet_host_flush(_host);
    // Give the goodbyes a moment to be delivered before the socket closes.
    const std::int64_t until = SteadyClockMs() + 200;
    ENetEvent event;
    while (SteadyClockMs() < until && enet_host_service(_host, &event, 10) >= 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
}

void EnetServiceHost::Send(ConnectionId connection, const varn::rooms::SharedBytes& bytes) {
    auto it = _peers.find(connection);
    if (it == _peers.end()) return;
    // A broadcast hands the same bytes to every recipient in a row: share one packet.
    if (bytes != _lastBytes || !_lastPacket) {
        ReleaseUnsentPacket();
        _lastBytes = bytes;
        _lastPacket = enet_packet_create(bytes->data(), bytes->size(), ENET_PACKET_FLAG_RELIABLE);
        _lastPacketUsed = false;
    }
    if (enet_peer_send(it->second, 0, _lastPacket) == 0) _lastPacketUsed = true;
}

void EnetServiceHost::Close(ConnectionId connection, varn::wire::DisconnectCause cause) {
    auto it = _peers.find(connection);
    if (it == _peers.end()) return;
    it->second->data = nullptr;  // the later disconnect event belongs to nobody
    enet_peer_disconnect_later(it->second, static_cast<enet_uint32>(cause));
    _peers.erase(it);
}

void EnetServiceHost::Handle(EnetServiceCore& core, ENetEvent& event) {
    switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            const ConnectionId id = ++_nextId;
            event.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
            // Clients ping every second at the application level; ENet's own pings (every
            // 500 ms of silence) would only add a packet and an ack per peer.
            enet_peer_ping_interval(event.peer, 1500);
            if (_settings.peerTimeoutMs > 0)
                enet_peer_timeout(event.peer, 0, static_cast<enet_uint32>(_settings.peerTimeoutMs),
                                  static_cast<enet_uint32>(_settings.peerTimeoutMs));
            _peers[id] = event.peer;
            core.OnConnected(id);
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            const auto id = static_cast<ConnectionId>(reinterpret_cast<std::uintptr_t>(event.peer->data));
            if (id != 0) core.OnMessage(id, std::span(event.packet->data, event.packet->dataLength));
            enet_packet_destroy(event.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            const auto id = static_cast<ConnectionId>(reinterpret_cast<std::uintptr_t>(event.peer->data));
            if (id != 0) {
                _peers.erase(id);
                event.peer->data = nullptr;
                core.OnDisconnected(id);
            }
            break;
        }
        case ENET_EVENT_TYPE_NONE:
            break;
    }
    ReleaseUnsentPacket();
}

void EnetServiceHost::ReleaseUnsentPacket() {
    // A packet that no peer took (every recipient gone) is ours to free.
    if (_lastPacket && !_lastPacketUsed) enet_packet_destroy(_lastPacket);
    _lastPacket = nullptr;
    _lastBytes.reset();
}

EnetHostedService::~EnetHostedService() {
    Stop();
}

EnetServiceHost& EnetHostedService::NewHost() {
    Stop();
    _host = std::make_unique<EnetServiceHost>();
    return *_host;
}

varn::Result<int> EnetHostedService::Serve(std::unique_ptr<EnetServiceCore> core,
                                           const EnetHostSettings& settings) {
    auto bound = _host->Bind(settings, "the " + name() + " service");
    if (!bound.ok()) {
        core.reset();
        _host.reset();
        return bound.error();
    }
    _core = std::move(core);
    _stop = false;
    _thread = std::thread([this] { _host->Run(*_core, _stop); });
    return bound;
}

void EnetHostedService::Stop() {
    if (_thread.joinable()) {
        _stop = true;
        _thread.join();
    }
    _core.reset();  // before the host it sends through
    _host.reset();
}

}  // namespace varnd
