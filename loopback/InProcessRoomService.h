// InProcessRoomService: a room service core embedded in the process, shared by every client
// created on it. It is the transport for offline play and for tests: it runs on the clock it is
// given (a test's simulated clock), and delivers every message in a later Poll of its
// receiver, never inside the sending call, after an optional latency with jitter. Loss is
// simulated as a resend: a lost message arrives one resend interval later, so reliable
// messages keep their per-sender order, as they do on the network. Random choices come from
// the seed, so a run repeats exactly.
//
// The service keeps a client's link alive for its background keep-alive while the client is
// not serviced (as the network thread of a real link would), then stops; the core's server
// timeout then ends the link.
//
// With game servers (`gameServers` > 0) it is laid out as the daemon is: the transports reach a
// master first, which sends each room request on to one of N room cores (addressed as host
// "in-process", port 1 to N) through an in-memory directory; otherwise one core holds every room.
//
// Not thread-safe: the service and all its clients belong to one thread. It must outlive the
// transports it creates.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/realtime/ClientTransport.h"
#include "services/rooms/RoomsCore.h"

namespace varn::realtime {

struct LinkConditions {
    int latencyMs = 0;       // one way
    int jitterMs = 0;        // added uniformly in [0, jitterMs]
    double lossRate = 0.0;   // chance that one send needs a resend
    int resendDelayMs = 50;  // extra delay for each resend
    std::uint64_t seed = 1;
};

class InProcessRoomService {
  public:
    InProcessRoomService(rooms::RoomsConfig config, rooms::Clock clock, LinkConditions conditions = {},
                         wire::LogSink log = {}, int gameServers = 0);
    static constexpr const char* kHost = "in-process";
    ~InProcessRoomService();
    InProcessRoomService(const InProcessRoomService&) = delete;
    InProcessRoomService& operator=(const InProcessRoomService&) = delete;

    std::unique_ptr<ClientTransport> CreateTransport();
    void SetConditions(const LinkConditions& conditions);

    // Delivers what is due to the core, keeps links alive and ticks the core. Clients pump it
    // from their Poll; a test may pump it directly while no client is serviced.
    void Pump();

    // The entry: the master, or the one core that holds every room.
    rooms::RoomsCore& core() { return *_cores.front(); }
    // Game server `i` (1 to gameServers()).
    rooms::RoomsCore& gameServer(int i) { return *_cores.at(static_cast<std::size_t>(i)); }
    int gameServers() const { return static_cast<int>(_cores.size()) - 1; }
    // Whether a room of this name anywhere has `userId` as an active member.
    bool HasActiveMember(const std::string& roomName, const std::string& userId) const;

    // One link's state, shared by the service and the transport that owns it.
    struct Link;

  private:
    class Transport;
    class Sink;
    struct Packet {
        std::int64_t dueMs = 0;
        std::uint64_t order = 0;
        rooms::ConnectionId connection = 0;
        std::size_t server = 0;
        enum class Kind { Open, Message, Close } kind = Kind::Message;
        wire::Bytes bytes;
        bool operator>(const Packet& o) const { return dueMs != o.dueMs ? dueMs > o.dueMs : order > o.order; }
    };

    std::int64_t DeliveryTime(std::int64_t& lastDue);
    void ToServer(Link& link, Packet::Kind kind, wire::Bytes bytes);
    void ToClient(rooms::ConnectionId connection, TransportEvent event);
    void PollLink(Link& link, std::int64_t nowMs, std::vector<TransportEvent>& out);

    rooms::Clock _clock;
    LinkConditions _conditions;
    std::mt19937_64 _random;
    std::unique_ptr<Sink> _sink;
    std::vector<std::unique_ptr<rooms::RoomsCore>> _cores;  // the entry first
    std::size_t _turn = 0;                                  // the master's placement in turn
    std::priority_queue<Packet, std::vector<Packet>, std::greater<>> _toServer;
    std::unordered_map<rooms::ConnectionId, Link*> _links;  // open links by connection id
    std::uint64_t _nextConnection = 1;
    std::uint64_t _order = 0;
    bool _pumping = false;
};

}  // namespace varn::realtime
