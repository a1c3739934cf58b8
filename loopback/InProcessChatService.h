// InProcessChatService: a chat service core embedded in the process, for offline play and tests.
// It runs on the clock it is given and delivers every message in a later Poll of its receiver,
// never inside the sending call. Session tickets are checked by the function it is given (the
// in-process backend's), answered at the next pump as the daemon's worker would. Held messages
// are kept in memory. Not thread-safe: the service and its clients belong to one thread, and it
// must outlive the transports it creates.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sdk/chat/ChatClient.h"
#include "sdk/realtime/ClientTransport.h"
#include "services/chat/ChatCore.h"

namespace varn::chat {

// The account id of a live ticket, or nothing.
using TicketLookup = std::function<std::optional<std::string>(std::string_view ticket)>;

class InProcessChatService {
  public:
    InProcessChatService(ChatConfig config, Clock clock, TicketLookup tickets, wire::LogSink log = {});
    ~InProcessChatService();
    InProcessChatService(const InProcessChatService&) = delete;
    InProcessChatService& operator=(const InProcessChatService&) = delete;

    std::unique_ptr<realtime::ClientTransport> CreateTransport();
    // A client on a new transport of this service, polled on the service's clock.
    std::unique_ptr<ChatClient> CreateClient(ChatListener& listener);
    // Delivers what the clients sent, answers ticket checks and ticks the core; every client's
    // Poll does it, and a test may call it while no client is serviced.
    void Pump();

    ChatCore& core() { return *_core; }
    const Clock& clock() const { return _clock; }

    struct Link;

  private:
    class Transport;
    class Sink;
    class Checker;
    struct Packet {
        ConnectionId connection = 0;
        enum class Kind { Open, Message, Close } kind = Kind::Message;
        wire::Bytes bytes;
    };

    Clock _clock;
    TicketLookup _tickets;
    std::unique_ptr<Sink> _sink;
    std::unique_ptr<Checker> _checker;
    std::unique_ptr<HeldMessageStore> _held;
    std::unique_ptr<ChatCore> _core;
    std::deque<Packet> _toServer;
    std::deque<std::pair<ConnectionId, std::string>> _checks;
    std::unordered_map<ConnectionId, Link*> _links;
    ConnectionId _nextConnection = 1;
    std::int64_t _lastTickMs = 0;
    bool _pumping = false;
};

}  // namespace varn::chat
