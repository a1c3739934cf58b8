#include "sdk/realtime/EnetTransport.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

#include "sdk/wire/Codec.h"

namespace varn::realtime {
namespace {

// One thread per process keeps every idle link alive; clients that are serviced never wait on it.
class KeepAliveThread {
  public:
    static KeepAliveThread& Instance() {
        static KeepAliveThread thread;
        return thread;
    }
    void Add(EnetTransport* t) {
        std::lock_guard lock(_mutex);
        _transports.insert(t);
        if (!_thread.joinable()) _thread = std::thread([this] { Run(); });
    }
    void Remove(EnetTransport* t) {
        std::lock_guard lock(_mutex);
        _transports.erase(t);
    }
    ~KeepAliveThread() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        if (_thread.joinable()) _thread.join();
    }

  private:
    void Run() {
        std::unique_lock lock(_mutex);
        while (!_stop) {
            _wake.wait_for(lock, std::chrono::milliseconds(100));
            // Transports cannot go away meanwhile: Remove takes the same lock.
            for (EnetTransport* t : _transports) t->KeepAliveTick();
        }
    }
    std::mutex _mutex;
    std::condition_variable _wake;
    std::set<EnetTransport*> _transports;
    std::thread _thread;
    bool _stop = false;
};

void InitializeEnetOnce() {
    static const bool initialized = [] {
        if (enet_initialize() != 0) return false;
        std::atexit(enet_deinitialize);
        return true;
    }();
    (void)initialized;
}

}  // namespace

std::int64_t EnetTransport::SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

EnetTransport::EnetTransport(EnetEndpoint endpoint) : _entry(endpoint), _endpoint(std::move(endpoint)) {
    InitializeEnetOnce();
    KeepAliveThread::Instance().Add(this);
}

EnetTransport::~EnetTransport() {
    KeepAliveThread::Instance().Remove(this);
    std::lock_guard lock(_mutex);
    CloseLocked();
}

void EnetTransport::ApplySettings(const ServiceSettings& settings) {
    std::lock_guard lock(_mutex);
    _settings = settings;
}

bool EnetTransport::Retarget(const std::string& host, std::uint16_t port) {
    std::lock_guard lock(_mutex);
    _endpoint = EnetEndpoint{host, port};
    return true;
}

void EnetTransport::RetargetToEntry() {
    std::lock_guard lock(_mutex);
    _endpoint = _entry;
}

void EnetTransport::Open() {
    std::lock_guard lock(_mutex);
    CloseLocked();
    _queued.clear();
    _lastPollMs = SteadyMs();
    _host = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress address{};
    if (!_host || enet_address_set_host(&address, _endpoint.host.c_str()) != 0) {
        _queued.push_back(TransportEvent{
            TransportEvent::Kind::Disconnected, {}, wire::DisconnectCause::ExceptionOnConnect});
        if (_host) enet_host_destroy(_host);
        _host = nullptr;
        return;
    }
    _host->checksum = enet_crc32;  // the daemon checks every packet's CRC
    address.port = _endpoint.port;
    _peer = enet_host_connect(_host, &address, 1, 0);
    if (!_peer) {
        _queued.push_back(TransportEvent{
            TransportEvent::Kind::Disconnected, {}, wire::DisconnectCause::ExceptionOnConnect});
        return;
    }
    // The resend budget bounds how long an unanswered link is kept before it counts as lost.
    const int budgetMs = std::max(2, _settings.maxResendsBeforeDisconnect) * 1000;
    enet_peer_timeout(_peer, 32, static_cast<enet_uint32>(budgetMs / 2), static_cast<enet_uint32>(budgetMs));
}

void EnetTransport::Send(wire::Bytes bytes) {
    std::lock_guard lock(_mutex);
    if (!_peer || !_connected) return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(_peer, 0, packet) != 0) enet_packet_destroy(packet);
    _lastSendMs = SteadyMs();
    _clientSpoke = true;
}

void EnetTransport::Flush() {
    std::lock_guard lock(_mutex);
    if (_host) enet_host_flush(_host);
}

void EnetTransport::Close() {
    std::lock_guard lock(_mutex);
    CloseLocked();
}

void EnetTransport::CloseLocked() {
    if (_peer && _connected) {
        // Queued messages (a goodbye) leave first, then the disconnect.
        enet_peer_disconnect_later(_peer, 0);
        enet_host_flush(_host);
    }
    if (_host) enet_host_destroy(_host);
    _host = nullptr;
    _peer = nullptr;
    _connected = false;
    _clientSpoke = false;
}

void EnetTransport::ServiceLocked(std::vector<TransportEvent>& out) {
    if (!_host) return;
    ENetEvent event;
    while (_host && enet_host_service(_host, &event, 0) > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                _connected = true;
                // The client's own pings (every second) keep the link busy; ENet's are spare.
                enet_peer_ping_interval(_peer, 1500);
                out.push_back(TransportEvent{TransportEvent::Kind::Connected, {}, {}});
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                out.push_back(TransportEvent{
                    TransportEvent::Kind::Message,
                    wire::Bytes(event.packet->data, event.packet->data + event.packet->dataLength),
                    {}});
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT: {
                // A service that cuts a link at once (it fell too far behind) puts the cause in
                // the disconnect itself, since the queued reason is dropped with the rest.
                auto cause = _connected ? wire::DisconnectCause::ClientTimeout
                                        : wire::DisconnectCause::ExceptionOnConnect;
                if (event.data != 0 &&
                    event.data <= static_cast<enet_uint32>(wire::DisconnectCause::InvalidClient))
                    cause = static_cast<wire::DisconnectCause>(event.data);
                out.push_back(TransportEvent{TransportEvent::Kind::Disconnected, {}, cause});
                enet_host_destroy(_host);
                _host = nullptr;
                _peer = nullptr;
                _connected = false;
                _clientSpoke = false;
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
}

void EnetTransport::Poll(std::int64_t, std::vector<TransportEvent>& out) {
    std::lock_guard lock(_mutex);
    for (auto& e : _queued) out.push_back(std::move(e));
    _queued.clear();
    ServiceLocked(out);
    _lastPollMs = SteadyMs();
}

int EnetTransport::socketHandle() {
    std::lock_guard lock(_mutex);
    return _host ? static_cast<int>(_host->socket) : -1;
}

void EnetTransport::KeepAliveTick() {
    std::unique_lock lock(_mutex, std::try_to_lock);
    if (!lock.owns_lock() || !_host) return;
    const std::int64_t now = SteadyMs();
    const std::int64_t idle = now - _lastPollMs;
    if (idle < 200 || idle > _settings.backgroundKeepAliveMs) return;  // serviced, or past the keep-alive
    // The client's hello must be its first message: until the client has sent it (it does so
    // when it handles the connect this thread may have queued), nothing is sent for it.
    if (_connected && _clientSpoke && now - _lastSendMs >= _settings.pingIntervalMs) {
        // The service counts a client as gone when it hears nothing: keep the client's pace.
        _lastSendMs = now;
        wire::Bytes ping = wire::Encode(wire::ClientMessage(wire::Ping{0}));
        ENetPacket* packet = enet_packet_create(ping.data(), ping.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(_peer, 0, packet) != 0) enet_packet_destroy(packet);
    }
    ServiceLocked(_queued);
    if (_queued.size() > 10000) _queued.erase(_queued.begin(), _queued.begin() + 5000);
}

}  // namespace varn::realtime
