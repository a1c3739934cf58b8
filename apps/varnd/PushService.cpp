/*
 * Runs a push core on an ENet host with a thread of its own. Start checks the flags, opens the
 * store, binds the port and only then builds the core, which answers through the Server that owns
 * it. On the thread, Run turns ENet events into core calls, and the core calls back into Send and
 * Close with connection ids, which _peers maps to ENet peers. Stop ends the loop, joins the thread
 * and then destroys core and host.
 */
#include "apps/varnd/PushService.h"

#include <enet/enet.h>

#include <chrono>
#include <unordered_map>

#include "apps/varnd/TicketVerifier.h"
#include "services/push/PushCore.h"

namespace varnd {
namespace {

// Wall-clock time for the core: unlike steady_clock its values still compare after a restart, but
// they jump when the system clock is set.
std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Call order: Bind, then SetCore, then Run, which uses both without checking. No lock guards
// _peers, so while Run is going, Send and Close must be called on its thread.
class PushService::Server : public varn::rooms::ConnectionSink {
  public:
    ~Server() override {
        _core.reset();  // joins the ticket checks before the host goes
        // Still null when Bind failed, as a Server is also destroyed on that path.
        if (_host) enet_host_destroy(_host);
    }

    varn::Status Bind(const std::string& bindAddress, int port, std::size_t peers,
                      std::size_t maxMessageBytes) {
        ENetAddress address{};
        if (enet_address_set_host_ip(&address, bindAddress.c_str()) != 0)
            return varn::Error{1, "--bind needs a numeric IPv4 address, not \"" + bindAddress + "\""};
        address.port = static_cast<enet_uint16>(port);
        // One channel, and no bandwidth limit in either direction.
        _host = enet_host_create(&address, peers, 1, 0, 0);
        if (!_host)
            return varn::Error{1, "cannot bind the push service to " + bindAddress + ":" +
                                      std::to_string(port) + " (in use, or not an address of this machine)"};
        // Clients must set the same checksum, or ENet drops the datagrams on both sides.
        _host->checksum = enet_crc32;
        // A thousand devices reconnecting at once must not overflow the socket buffers.
        enet_socket_set_option(_host->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
        enet_socket_set_option(_host->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
        _host->maximumPacketSize = maxMessageBytes * 2;
        return varn::Success();
    }
    // The port really bound: with port 0 the system picks one and ENet reads it back into the
    // host's address.
    int port() const { return static_cast<int>(_host->address.port); }
    void SetCore(std::unique_ptr<varn::push::PushCore> core) { _core = std::move(core); }

    void Run(const std::atomic<bool>& stop) {
        while (!stop.load(std::memory_order_relaxed)) {
            ENetEvent event;
            // Waits up to 2 ms for a first event; enet_host_check_events then drains those already
            // queued without reading the socket again. An idle loop therefore still reaches Poll
            // every few milliseconds.
            int got = enet_host_service(_host, &event, 2);
            while (got > 0) {
                Handle(event);
                got = enet_host_check_events(_host, &event);
            }
            // One commit for the whole round, then its answers.
            _core->Poll();
            enet_host_flush(_host);
        }
        _core->Shutdown();
        enet_host_flush(_host);
        // Keeps servicing for about 200 ms so that last messages and disconnects can go out and be
        // resent. The core gets no more events here, but received packets must still be freed.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        ENetEvent event;
        while (std::chrono::steady_clock::now() < until && enet_host_service(_host, &event, 10) >= 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
    }

    void Send(varn::rooms::ConnectionId connection, const varn::rooms::SharedBytes& bytes) override {
        auto it = _peers.find(connection);
        if (it == _peers.end()) return;
        ENetPacket* packet = enet_packet_create(bytes->data(), bytes->size(), ENET_PACKET_FLAG_RELIABLE);
        // ENet takes ownership of the packet only when the send succeeds; otherwise it has to be
        // freed here.
        if (enet_peer_send(it->second, 0, packet) != 0) enet_packet_destroy(packet);
    }

    void Close(varn::rooms::ConnectionId connection, varn::wire::DisconnectCause cause) override {
        auto it = _peers.find(connection);
        if (it == _peers.end()) return;
        it->second->data = nullptr;  // the later disconnect event belongs to nobody
        // The "later" variant delivers what is already queued first, so a Send just before Close
        // still goes out. With the id erased, further Sends to it do nothing and the core gets no
        // OnDisconnected for it.
        enet_peer_disconnect_later(it->second, static_cast<enet_uint32>(cause));
        _peers.erase(it);
    }

  private:
    // The id is stored in the peer's data pointer itself, with nothing allocated. 0 means no
    // connection, which holds because ids are counted up from 1.
    static varn::rooms::ConnectionId IdOf(const ENetPeer* peer) {
        return static_cast<varn::rooms::ConnectionId>(reinterpret_cast<std::uintptr_t>(peer->data));
    }
    void Handle(ENetEvent& event) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                const varn::rooms::ConnectionId id = ++_nextId;
                event.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
                _peers[id] = event.peer;
                _core->OnConnected(id);
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE:
                if (const auto id = IdOf(event.peer); id != 0)
                    _core->OnMessage(id, std::span(event.packet->data, event.packet->dataLength));
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                if (const auto id = IdOf(event.peer); id != 0) {
                    // Erased before the core is told, so a Send or Close to this id from within
                    // OnDisconnected finds nothing.
                    _peers.erase(id);
                    event.peer->data = nullptr;
                    _core->OnDisconnected(id);
                }
                break;
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }

    std::unique_ptr<varn::push::PushCore> _core;
    ENetHost* _host = nullptr;
    std::unordered_map<varn::rooms::ConnectionId, ENetPeer*> _peers;
    varn::rooms::ConnectionId _nextId = 0;
};

PushService::PushService() = default;

PushService::~PushService() {
    Stop();
}

void PushService::AddFlags(FlagSet& flags) {
    // A default-constructed config supplies the defaults shown in the help, so they are not
    // written out twice.
    varn::push::PushConfig d;
    flags.AddInt("push-port", 0, "UDP port of the push service; 0 picks a free one");
    flags.AddInt("push-ttl-minutes", d.timeToLiveMs / 60000,
                 "minutes a notification waits for its device before it is dropped");
    flags.AddInt("push-per-minute", d.notificationsPerSenderPerMinute,
                 "notifications (one per recipient) an account may post per minute");
    flags.AddInt("push-max-recipients", static_cast<long long>(d.maxRecipientsPerPost),
                 "recipients one post may name");
    flags.AddInt("push-max-data-bytes", static_cast<long long>(d.maxDataBytes),
                 "bytes of a notification's data (keys and values together)");
    flags.AddString("push-app-id", "", "the app id devices must name (empty: any)");
}

varn::Result<BoundPorts> PushService::Start(const DaemonConfig& config) {
    static const bool enetReady = enet_initialize() == 0;
    if (!enetReady) return varn::Error{1, "ENet could not be initialised"};
    const FlagSet& f = *config.flags;
    varn::push::PushConfig pc;
    const long long port = f.GetInt("push-port");
    const long long ttl = f.GetInt("push-ttl-minutes");
    const long long perMinute = f.GetInt("push-per-minute");
    const long long recipients = f.GetInt("push-max-recipients");
    const long long dataBytes = f.GetInt("push-max-data-bytes");
    // Ranges are checked on the long long values before the narrowing casts below, which would
    // otherwise wrap silently.
    if (port < 0 || port > 65535) return varn::Error{2, "--push-port must be 0 to 65535"};
    if (ttl < 1 || ttl > 30 * 24 * 60) return varn::Error{2, "--push-ttl-minutes must be 1 to 43200"};
    if (perMinute < 1 || perMinute > 1'000'000)
        return varn::Error{2, "--push-per-minute must be 1 to 1000000"};
    if (recipients < 1 || recipients > 1000) return varn::Error{2, "--push-max-recipients must be 1 to 1000"};
    if (dataBytes < 64 || dataBytes > 8192) return varn::Error{2, "--push-max-data-bytes must be 64 to 8192"};
    pc.timeToLiveMs = ttl * 60 * 1000;
    pc.notificationsPerSenderPerMinute = static_cast<int>(perMinute);
    pc.maxRecipientsPerPost = static_cast<std::size_t>(recipients);
    pc.maxDataBytes = static_cast<std::size_t>(dataBytes);
    pc.maxConnections = static_cast<std::size_t>(config.maxCcu);
    pc.appId = f.GetString("push-app-id");

    auto verifier = TicketVerifier::FromConfig(config);
    if (!verifier) {
        // The backend is switched off and no other is named: devices could not sign in.
        config.log->Write(varn::wire::LogLevel::Warn, "push", "off: " + verifier.error().message);
        // An empty result counts as success: the daemon runs on without push, and Stop has no
        // thread to join.
        return BoundPorts{};
    }
    auto store = varn::push::PushStore::Open(config.dataDir + "/push.db");
    if (!store) return store.error();
    // 64 slots above maxCcu, capped at the 4095 peers ENet's protocol allows: 1000 gives 1064,
    // while the default 5000 gives 4095.
    const std::size_t peers = std::min<std::size_t>(static_cast<std::size_t>(config.maxCcu) + 64, 4095);
    _server = std::make_unique<Server>();
    if (auto bound = _server->Bind(config.bind, static_cast<int>(port), peers, pc.limits.maxMessageBytes);
        !bound) {
        _server.reset();
        return bound.error();
    }
    // Captures a copy of the verifier, because the core goes on using the check after Start
    // returns.
    auto check = [v = verifier.value()](std::string_view ticket) { return v.AccountOf(ticket); };
    // The core gets a reference to *_server, so the server must exist first and outlive it; the
    // server's destructor resets the core before the host for that reason.
    _server->SetCore(std::make_unique<varn::push::PushCore>(pc, std::move(store).value(), check, WallMs,
                                                            *_server, config.log->SinkFor("push")));
    // Stop leaves this true, so it is cleared before the thread starts; otherwise a second Start
    // would leave the loop at once.
    _stop = false;
    _thread = std::thread([this] { _server->Run(_stop); });
    config.log->Write(varn::wire::LogLevel::Info, "push",
                      "serving on " + config.bind + ":" + std::to_string(_server->port()) +
                          ", tickets checked by " + verifier.value().host() + ":" +
                          std::to_string(verifier.value().port()));
    return BoundPorts{{"push", _server->port()}};
}

void PushService::Stop() {
    // Makes a repeated call harmless, as well as one after a Start that failed or found push
    // switched off.
    if (!_thread.joinable()) return;
    _stop = true;
    _thread.join();
    // Only after the join, since Run uses the server until it returns.
    _server.reset();
}

}  // namespace varnd
