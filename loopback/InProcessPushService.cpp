/*
 * Runs a push core on its own thread and connects clients to it through queues. Transports put
 * packets in _inbox; Run() takes them in batches, feeds the core and polls it, and Sink puts the
 * replies in the receiver's Link for Transport::Poll() to collect. _coreMutex covers calls into
 * the core, _mutex covers _inbox and _links, and each Link's mutex covers its events. _mutex and a
 * Link's mutex are not held together, which keeps their order from mattering.
 */
#include "loopback/InProcessPushService.h"

#include <chrono>

namespace varn::push {

// One link's queue towards its client; the transport polls it.
struct InProcessPushService::Link {
    std::mutex mutex;
    std::vector<realtime::TransportEvent> events;
    bool closedByService = false;
};

class InProcessPushService::Sink : public rooms::ConnectionSink {
  public:
    explicit Sink(InProcessPushService& service) : _service(service) {}
    void Send(rooms::ConnectionId connection, const rooms::SharedBytes& bytes) override {
        // The shared pointer keeps the link alive if the client closes on another thread
        // meanwhile; the event then lands in a queue that is no longer polled.
        auto link = Find(connection);
        if (!link) return;
        std::lock_guard lock(link->mutex);
        link->events.push_back({realtime::TransportEvent::Kind::Message, *bytes, {}});
    }
    void Close(rooms::ConnectionId connection, wire::DisconnectCause cause) override {
        auto link = Find(connection);
        if (!link) return;
        {
            std::lock_guard lock(link->mutex);
            link->events.push_back({realtime::TransportEvent::Kind::Disconnected, {}, cause});
            link->closedByService = true;
        }
        // Called after the link's lock is released, because Detach() takes _mutex. The transport
        // still owns the link, so it can poll the Disconnected event after the map entry is gone.
        _service.Detach(connection);
    }

  private:
    std::shared_ptr<Link> Find(rooms::ConnectionId connection) {
        std::lock_guard lock(_service._mutex);
        auto it = _service._links.find(connection);
        return it == _service._links.end() ? nullptr : it->second;
    }
    InProcessPushService& _service;
};

class InProcessPushService::Transport : public realtime::ClientTransport {
  public:
    explicit Transport(InProcessPushService& service) : _service(service) {}
    ~Transport() override { Close(); }
    void Open() override {
        Close();
        _link = std::make_shared<Link>();
        {
            std::lock_guard lock(_service._mutex);
            _connection = ++_service._nextConnection;
            _service._links[_connection] = _link;
        }
        {
            std::lock_guard lock(_link->mutex);
            _link->events.push_back({realtime::TransportEvent::Kind::Connected, {}, {}});
        }
        // Sent last: the link is registered and holds Connected before the worker can see the
        // packet, so no reply can miss the link or overtake Connected.
        _service.ToServer({_connection, Inbound::Kind::Open, {}});
    }
    void Send(wire::Bytes bytes) override {
        if (_link) _service.ToServer({_connection, Inbound::Kind::Message, std::move(bytes)});
    }
    void Flush() override {}
    void Close() override {
        if (!_link) return;
        _service.ToServer({_connection, Inbound::Kind::Close, {}});
        _service.Detach(_connection);
        _link.reset();
    }
    void Poll(std::int64_t, std::vector<realtime::TransportEvent>& out) override {
        if (!_link) return;
        // Held across both the moves and the clear, or an event the worker appended in between
        // would be lost.
        std::lock_guard lock(_link->mutex);
        for (auto& e : _link->events) out.push_back(std::move(e));
        _link->events.clear();
    }
    void ApplySettings(const realtime::ServiceSettings&) override {}

  private:
    InProcessPushService& _service;
    std::shared_ptr<Link> _link;
    rooms::ConnectionId _connection = 0;
};

InProcessPushService::InProcessPushService(PushConfig config, std::unique_ptr<PushStore> store,
                                           BlockingTicketCheck checkTicket, WallClock clock,
                                           wire::LogSink log)
    : _sink(std::make_unique<Sink>(*this)) {
    _core = std::make_unique<PushCore>(std::move(config), std::move(store), std::move(checkTicket),
                                       std::move(clock), *_sink, std::move(log));
    // Started last, since Run() uses _core at once.
    _thread = std::thread([this] { Run(); });
}

InProcessPushService::~InProcessPushService() {
    // The loop ends before taking another batch, so packets still in _inbox are dropped. Joining
    // first leaves the worker out of Shutdown(), while _sink is still there for the core to use.
    // Open transports must be gone by now, as their Close() reaches into the service.
    _stop = true;
    _thread.join();
    std::lock_guard lock(_coreMutex);
    _core->Shutdown();
    _core.reset();
}

std::unique_ptr<realtime::ClientTransport> InProcessPushService::CreateTransport() {
    return std::make_unique<Transport>(*this);
}

void InProcessPushService::WithCore(const std::function<void(PushCore&)>& fn) {
    std::lock_guard lock(_coreMutex);
    fn(*_core);
}

void InProcessPushService::ToServer(Inbound packet) {
    std::lock_guard lock(_mutex);
    _inbox.push_back(std::move(packet));
}

void InProcessPushService::Detach(rooms::ConnectionId connection) {
    std::lock_guard lock(_mutex);
    _links.erase(connection);
}

void InProcessPushService::Run() {
    while (!_stop.load()) {
        std::deque<Inbound> inbox;
        {
            std::lock_guard lock(_mutex);
            // Swapping empties the shared queue in one short lock. _mutex has to be free before
            // the core runs, because Sink locks it again to find links.
            inbox.swap(_inbox);
        }
        {
            std::lock_guard lock(_coreMutex);
            for (auto& p : inbox) {
                switch (p.kind) {
                    case Inbound::Kind::Open:
                        _core->OnConnected(p.connection);
                        break;
                    case Inbound::Kind::Message:
                        _core->OnMessage(p.connection, p.bytes);
                        break;
                    case Inbound::Kind::Close:
                        _core->OnDisconnected(p.connection);
                        break;
                }
            }
            _core->Poll();
        }
        // The batch is iterated, not popped, so empty() still tells whether this round had
        // packets. After a busy round the queue is checked again without a pause.
        if (inbox.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace varn::push
