/*
 * Runs the room cores and their clients on one clock and one thread, with queues in place of a
 * network. Packets from the transports enter one queue for the whole service, ordered by due time;
 * Pump hands the due ones to their core, whose answers come back through the sink into the inbox
 * of the link concerned. Poll pumps first and then drains that inbox. _links points into the
 * transports, so an entry must go before its transport does, and a connection absent from it
 * receives nothing more.
 */
#include "loopback/InProcessRoomService.h"

#include <algorithm>

namespace varn::realtime {

struct InProcessRoomService::Link {
    rooms::ConnectionId id = 0;  // of the current link; 0 before the first Open
    bool open = false;
    std::size_t server = 0;  // the core of the current link
    std::size_t target = 0;  // the core the next Open goes to
    int keepAliveMs = 30000;
    std::int64_t lastServicedMs = 0;
    // The latest due time given out in each direction, which DeliveryTime needs to keep the order;
    // both restart at 0 on Open.
    std::int64_t lastDueToServer = 0;
    std::int64_t lastDueToClient = 0;
    std::deque<std::pair<std::int64_t, TransportEvent>> inbox;
};

class InProcessRoomService::Sink : public rooms::ConnectionSink {
  public:
    explicit Sink(InProcessRoomService& service) : _service(service) {}
    void Send(rooms::ConnectionId connection, const rooms::SharedBytes& bytes) override {
        _service.ToClient(connection, TransportEvent{TransportEvent::Kind::Message, *bytes, {}});
    }
    void Close(rooms::ConnectionId connection, wire::DisconnectCause cause) override {
        // Queued before the erase, since ToClient drops events for a connection that is not in
        // _links.
        _service.ToClient(connection, TransportEvent{TransportEvent::Kind::Disconnected, {}, cause});
        _service._links.erase(connection);  // the link is dead from here on; the client learns it later
    }

  private:
    InProcessRoomService& _service;
};

class InProcessRoomService::Transport : public ClientTransport {
  public:
    explicit Transport(InProcessRoomService& service) : _service(service) {}
    ~Transport() override { Close(); }

    void Open() override {
        // The Close packet must carry the old id, so it is queued before the link takes a new one.
        Close();
        _link.id = _service._nextConnection++;
        _link.open = true;
        _link.server = _link.target;
        _link.inbox.clear();
        _link.lastServicedMs = _service._clock();
        _link.lastDueToServer = _link.lastDueToClient = 0;
        _service._links[_link.id] = &_link;
        _service.ToServer(_link, Packet::Kind::Open, {});
    }
    void Send(wire::Bytes bytes) override {
        if (_link.open) _service.ToServer(_link, Packet::Kind::Message, std::move(bytes));
    }
    void Flush() override {}  // delivery follows the simulated clock, there is nothing to push
    // A close by the client brings it no Disconnected event: the inbox is cleared and later
    // answers are dropped. The destructor relies on this to take the link out of _links before its
    // memory goes.
    void Close() override {
        if (!_link.open) return;
        _service.ToServer(_link, Packet::Kind::Close, {});
        _service._links.erase(_link.id);
        _link.open = false;
        _link.inbox.clear();
    }
    void Poll(std::int64_t nowMs, std::vector<TransportEvent>& out) override {
        _service.PollLink(_link, nowMs, out);
    }
    void ApplySettings(const ServiceSettings& settings) override {
        _link.keepAliveMs = settings.backgroundKeepAliveMs;
    }
    bool Retarget(const std::string& host, std::uint16_t port) override {
        // Ports are indices into _cores: with three game servers 1 to 3 pass and 0 is refused.
        // With a single core gameServers() is 0, so every port is refused.
        if (host != kHost || port < 1 || port > _service.gameServers()) return false;
        _link.target = port;
        return true;
    }
    void RetargetToEntry() override { _link.target = 0; }

  private:
    InProcessRoomService& _service;
    Link _link;
};

InProcessRoomService::InProcessRoomService(rooms::RoomsConfig config, rooms::Clock clock,
                                           LinkConditions conditions, wire::LogSink log, int gameServers)
    : _clock(std::move(clock)),
      _conditions(conditions),
      _random(conditions.seed),
      _sink(std::make_unique<Sink>(*this)) {
    if (gameServers <= 0) {
        _cores.push_back(
            std::make_unique<rooms::RoomsCore>(std::move(config), _clock, *_sink, std::move(log)));
        return;
    }
    const auto store = rooms::RoomDirectory::MemoryStore();
    // Keeps index 0 for the master, which is built last, so that game server i sits at index i and
    // has port i.
    _cores.push_back(nullptr);
    for (int i = 1; i <= gameServers; ++i) {
        rooms::RoomsConfig game = config;
        game.directory = std::make_shared<rooms::RoomDirectory>(store);
        game.directory->SetAddress(std::string(kHost) + ":" + std::to_string(i));
        _cores.push_back(std::make_unique<rooms::RoomsCore>(std::move(game), _clock, *_sink, log));
        _cores.back()->Tick();  // registers
    }
    config.directory = std::make_shared<rooms::RoomDirectory>(store);
    config.placeNewRooms = [this] {
        // The game server with the fewest connections; among equals, in turn.
        std::size_t best = 0, fewest = SIZE_MAX;
        // With three game servers and _turn at 1 the order of visit is 2, 3, 1. Only a strictly
        // smaller count replaces the best, so the first one visited wins a tie.
        for (std::size_t k = 0; k + 1 < _cores.size(); ++k) {
            const std::size_t i = 1 + (_turn + k) % (_cores.size() - 1);
            if (_cores[i]->stats().connections < fewest) best = i, fewest = _cores[i]->stats().connections;
        }
        ++_turn;
        return std::string(kHost) + ":" + std::to_string(best);
    };
    _cores[0] = std::make_unique<rooms::RoomsCore>(std::move(config), _clock, *_sink, std::move(log));
}

bool InProcessRoomService::HasActiveMember(const std::string& roomName, const std::string& userId) const {
    for (const auto& core : _cores)
        if (core->HasActiveMember(roomName, userId)) return true;
    return false;
}

InProcessRoomService::~InProcessRoomService() = default;

std::unique_ptr<ClientTransport> InProcessRoomService::CreateTransport() {
    return std::make_unique<Transport>(*this);
}

void InProcessRoomService::SetConditions(const LinkConditions& conditions) {
    // Packets already queued keep their due times, and later ones on the same link still wait
    // behind them even if the latency drops.
    _conditions = conditions;
    _random.seed(conditions.seed);
}

std::int64_t InProcessRoomService::DeliveryTime(std::int64_t& lastDue) {
    // With the clock at 1000, latency 40 and two resends of 50 the message is due at 1140. One
    // sent at 1005 without loss would be due at 1045 and is raised to 1140. Resends stop at 8, so
    // even a loss rate of 1 delivers.
    std::int64_t due = _clock() + _conditions.latencyMs;
    if (_conditions.jitterMs > 0) due += std::uniform_int_distribution<int>(0, _conditions.jitterMs)(_random);
    if (_conditions.lossRate > 0) {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        for (int resend = 0; resend < 8 && chance(_random) < _conditions.lossRate; ++resend)
            due += _conditions.resendDelayMs;
    }
    // Reliable and ordered: never overtake what this link sent before.
    due = std::max(due, lastDue);
    lastDue = due;
    return due;
}

void InProcessRoomService::ToServer(Link& link, Packet::Kind kind, wire::Bytes bytes) {
    Packet p;
    p.dueMs = DeliveryTime(link.lastDueToServer);
    // Breaks ties between equal due times, so packets due together reach the cores in the order
    // they were sent.
    p.order = _order++;
    p.connection = link.id;
    p.server = link.server;
    p.kind = kind;
    p.bytes = std::move(bytes);
    _toServer.push(std::move(p));
}

void InProcessRoomService::ToClient(rooms::ConnectionId connection, TransportEvent event) {
    auto it = _links.find(connection);
    if (it == _links.end()) return;  // the client closed this link: nobody listens any more
    Link& link = *it->second;
    link.inbox.emplace_back(DeliveryTime(link.lastDueToClient), std::move(event));
}

void InProcessRoomService::Pump() {
    if (_pumping) return;
    _pumping = true;
    const std::int64_t now = _clock();
    while (!_toServer.empty() && _toServer.top().dueMs <= now) {
        Packet p = _toServer.top();
        _toServer.pop();
        rooms::RoomsCore& core = *_cores[p.server];
        switch (p.kind) {
            case Packet::Kind::Open:
                core.OnConnected(p.connection);
                // Follows OnConnected, so if the core closes the connection in there, the link is
                // already gone and no Connected is queued.
                ToClient(p.connection, TransportEvent{TransportEvent::Kind::Connected, {}, {}});
                break;
            case Packet::Kind::Message:
                core.OnMessage(p.connection, p.bytes);
                break;
            case Packet::Kind::Close:
                core.OnDisconnected(p.connection);
                break;
        }
    }
    // A link is heard from while its client is serviced, and for the keep-alive time after that.
    for (const auto& [id, link] : _links)
        _cores[link->server]->NoteAlive(id, std::min(now, link->lastServicedMs + link->keepAliveMs));
    // Ticks come after the packets and NoteAlive, so a core judges timeouts by what this round
    // brought in.
    for (auto& core : _cores) core->Tick();
    _pumping = false;
}

void InProcessRoomService::PollLink(Link& link, std::int64_t nowMs, std::vector<TransportEvent>& out) {
    Pump();
    while (!link.inbox.empty() && link.inbox.front().first <= nowMs) {
        TransportEvent e = std::move(link.inbox.front().second);
        link.inbox.pop_front();
        const bool closed = e.kind == TransportEvent::Kind::Disconnected;
        out.push_back(std::move(e));
        if (closed) {
            // Sink::Close has already erased the entry in _links, so a later Close by the
            // transport has nothing left to do.
            link.open = false;
            link.inbox.clear();
            break;
        }
    }
    // Stamped after Pump: a client polled again after 60 s with a keep-alive of 30 s is still
    // judged in that Pump as last heard 30 s ago.
    link.lastServicedMs = nowMs;
}

}  // namespace varn::realtime
