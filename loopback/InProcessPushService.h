// InProcessPushService: a push service core embedded in the process, for offline play and
// tests: it runs the core on a thread of its own, as the daemon does, and hands out client
// transports (realtime::ClientTransport) that reach it without a network. Messages are
// reliable and ordered and are delivered in a later Poll of their receiver. Session tickets
// are checked by the function given (the in-process backend's own check).
// Thread-safe; it must outlive the transports it creates.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "sdk/realtime/ClientTransport.h"
#include "services/push/PushCore.h"

namespace varn::push {

class InProcessPushService {
  public:
    InProcessPushService(PushConfig config, std::unique_ptr<PushStore> store, BlockingTicketCheck checkTicket,
                         WallClock clock, wire::LogSink log = {});
    ~InProcessPushService();
    InProcessPushService(const InProcessPushService&) = delete;
    InProcessPushService& operator=(const InProcessPushService&) = delete;

    std::unique_ptr<realtime::ClientTransport> CreateTransport();
    // Runs `fn` on the service's thread with the core, and waits for it.
    void WithCore(const std::function<void(PushCore&)>& fn);

    struct Link;

  private:
    class Transport;
    class Sink;
    struct Inbound {
        rooms::ConnectionId connection = 0;
        enum class Kind { Open, Message, Close } kind = Kind::Message;
        wire::Bytes bytes;
    };
    void Run();
    void ToServer(Inbound packet);
    void Detach(rooms::ConnectionId connection);

    std::mutex _mutex;
    std::deque<Inbound> _inbox;
    std::unordered_map<rooms::ConnectionId, std::shared_ptr<Link>> _links;
    rooms::ConnectionId _nextConnection = 0;
    std::unique_ptr<Sink> _sink;
    std::unique_ptr<PushCore> _core;
    std::mutex _coreMutex;  // the core belongs to the thread; WithCore borrows it
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

}  // namespace varn::push
