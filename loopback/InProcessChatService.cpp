/*
 * Links chat clients to a core through queues instead of a network. A transport's calls append
 * packets to _toServer, and Pump() feeds them to the core in order. Replies return through Sink,
 * which finds the receiver in _links and fills its inbox. Ticket checks wait in _checks until the
 * packets are drained. _links holds plain pointers into the transports, so an entry must go before
 * its transport does.
 */
#include "loopback/InProcessChatService.h"

namespace varn::chat {

using realtime::TransportEvent;

struct InProcessChatService::Link {
    ConnectionId id = 0;
    bool open = false;
    std::deque<TransportEvent> inbox;
};

class InProcessChatService::Sink : public ConnectionSink {
  public:
    explicit Sink(InProcessChatService& service) : _service(service) {}
    void Send(ConnectionId connection, const SharedBytes& bytes) override {
        if (auto it = _service._links.find(connection); it != _service._links.end())
            it->second->inbox.push_back(TransportEvent{TransportEvent::Kind::Message, *bytes, {}});
    }
    // The Disconnected event stays in the inbox for the next Poll, though the erased entry stops
    // later sends. Clearing `open` makes the transport's own Close() return early, so the core
    // gets no OnDisconnected() for a connection it closed itself.
    void Close(ConnectionId connection, wire::DisconnectCause cause) override {
        auto it = _service._links.find(connection);
        if (it == _service._links.end()) return;
        it->second->inbox.push_back(TransportEvent{TransportEvent::Kind::Disconnected, {}, cause});
        it->second->open = false;
        _service._links.erase(it);
    }

  private:
    InProcessChatService& _service;
};

class InProcessChatService::Checker : public TicketChecker {
  public:
    explicit Checker(InProcessChatService& service) : _service(service) {}
    void Check(ConnectionId connection, std::string ticket) override {
        _service._checks.emplace_back(connection, std::move(ticket));
    }

  private:
    InProcessChatService& _service;
};

class InProcessChatService::Transport : public realtime::ClientTransport {
  public:
    explicit Transport(InProcessChatService& service) : _service(service) {}
    ~Transport() override { Close(); }
    void Open() override {
        // Reopening first gives up the earlier connection, so its Close packet precedes the new
        // Open. The fresh id below keeps late replies to the old connection out of the new inbox.
        Close();
        _link.id = _service._nextConnection++;
        _link.open = true;
        _link.inbox.clear();
        _service._links[_link.id] = &_link;
        _service._toServer.push_back(Packet{_link.id, Packet::Kind::Open, {}});
    }
    void Send(wire::Bytes bytes) override {
        if (_link.open)
            _service._toServer.push_back(Packet{_link.id, Packet::Kind::Message, std::move(bytes)});
    }
    void Flush() override {}
    void Close() override {
        if (!_link.open) return;
        _service._toServer.push_back(Packet{_link.id, Packet::Kind::Close, {}});
        _service._links.erase(_link.id);
        _link.open = false;
        _link.inbox.clear();
    }
    void Poll(std::int64_t, std::vector<TransportEvent>& out) override {
        // What the service answers in this pump is read in the next Poll, as over a network.
        for (auto& e : _link.inbox) out.push_back(std::move(e));
        // Must come before Pump(), which may refill this inbox; clearing afterwards would lose
        // those answers.
        _link.inbox.clear();
        _service.Pump();
    }
    void ApplySettings(const realtime::ServiceSettings&) override {}

  private:
    InProcessChatService& _service;
    Link _link;
};

InProcessChatService::InProcessChatService(ChatConfig config, Clock clock, TicketLookup tickets,
                                           wire::LogSink log)
    : _clock(std::move(clock)),
      _tickets(std::move(tickets)),
      _sink(std::make_unique<Sink>(*this)),
      _checker(std::make_unique<Checker>(*this)) {
    auto held = HeldMessageStore::Open("");
    _held = std::move(held).value();  // an in-memory database always opens
    _core = std::make_unique<ChatCore>(std::move(config), _clock, *_sink, *_checker, *_held, std::move(log));
    _lastTickMs = _clock();
}

InProcessChatService::~InProcessChatService() {
    for (auto& [id, link] : _links) link->open = false;
}

std::unique_ptr<realtime::ClientTransport> InProcessChatService::CreateTransport() {
    return std::make_unique<Transport>(*this);
}

std::unique_ptr<ChatClient> InProcessChatService::CreateClient(ChatListener& listener) {
    return ChatClient::Polled(listener, CreateTransport(), _clock);
}

void InProcessChatService::Pump() {
    // A nested call returns at once; packets it leaves behind are taken by the outer loop or the
    // next pump.
    if (_pumping) return;
    _pumping = true;
    while (!_toServer.empty()) {
        Packet p = std::move(_toServer.front());
        _toServer.pop_front();
        switch (p.kind) {
            case Packet::Kind::Open:
                // The link is already gone if the client opened and closed between pumps.
                // Connected is queued before OnConnected(), so it precedes anything the core sends
                // from there.
                if (auto it = _links.find(p.connection); it != _links.end())
                    it->second->inbox.push_back(TransportEvent{TransportEvent::Kind::Connected, {}, {}});
                _core->OnConnected(p.connection);
                break;
            case Packet::Kind::Message:
                _core->OnMessage(p.connection, p.bytes);
                break;
            case Packet::Kind::Close:
                _core->OnDisconnected(p.connection);
                break;
        }
    }
    while (!_checks.empty()) {
        auto [connection, ticket] = std::move(_checks.front());
        _checks.pop_front();
        auto account = _tickets ? _tickets(ticket) : std::nullopt;
        _core->OnTicketChecked(connection,
                               account ? Result<std::string>(*account)
                                       : Result<std::string>(Error{1003, "the session ticket is not live"}));
    }
    // At most one tick per pump, without catching up: after a tick at 1000, a pump at 1099 skips
    // it, one at 1250 ticks once, and the next is due from 1350.
    if (const std::int64_t now = _clock(); now - _lastTickMs >= 100) {
        _lastTickMs = now;
        _core->Tick();
    }
    _pumping = false;
}

}  // namespace varn::chat
