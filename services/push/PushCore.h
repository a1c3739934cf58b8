// PushCore: the push service without a transport. A transport reports connections, their bytes
// and their loss; the core decodes each message under the wire limits and applies the rules:
//  - a device registers with the backend's session ticket (checked off the loop by
//    TicketChecks) and its own device id, and is given the push id of that account and device:
//    128 random bits, made at its first registration and kept;
//  - a registered client posts a notification (`contents`, `data`, `include_player_ids`) for
//    known push ids, within the sender's per-minute allowance and the size and recipient limits;
//  - every notification is stored (PushStore) and the post acknowledged only once the batch
//    holding it is committed; a connected recipient gets it at once, another at its next
//    registration; it stays stored until its device acknowledges it, so a link lost before the
//    acknowledgement means a redelivery (the client drops what it has seen by id); after the
//    time-to-live it is dropped.
// Nothing of `contents` or `data` reaches the log.
//
// Single-threaded: every call must come from the same thread. Poll() commits the batch and then
// sends what the round produced; the transport calls it after each round of events and at least
// a few times a second.
#pragma once

#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/wire/LogSink.h"
#include "sdk/wire/PushWire.h"
#include "services/push/PushConfig.h"
#include "services/push/PushStore.h"
#include "services/push/TicketChecks.h"
#include "services/rooms/ConnectionSink.h"

namespace varn::push {

using ConnectionId = rooms::ConnectionId;
using WallClock = std::function<std::int64_t()>;  // milliseconds since the Unix epoch

struct PushStats {
    std::size_t connections = 0;
    std::size_t registered = 0;
    std::uint64_t posted = 0;     // notifications stored, one per recipient
    std::uint64_t delivered = 0;  // notifications sent to a device, redeliveries included
    std::uint64_t acknowledged = 0;
    std::uint64_t expired = 0;
};

class PushCore {
  public:
    PushCore(PushConfig config, std::unique_ptr<PushStore> store, BlockingTicketCheck checkTicket,
             WallClock clock, rooms::ConnectionSink& sink, wire::LogSink log = {});
    ~PushCore();
    PushCore(const PushCore&) = delete;
    PushCore& operator=(const PushCore&) = delete;

    void OnConnected(ConnectionId connection);
    void OnMessage(ConnectionId connection, std::span<const std::uint8_t> bytes);
    void OnDisconnected(ConnectionId connection);
    // Applies finished ticket checks, drops expired notifications and closes links that never
    // registered, commits the round's writes, then sends its answers.
    void Poll();
    // Commits what is pending and closes every link.
    void Shutdown();
    // True while ticket checks are outstanding (tests wait for them).
    bool checking() { return _checks.busy(); }

    PushStats stats() const;
    PushStore& store() { return *_store; }

  private:
    struct Connection {
        ConnectionId id = 0;
        enum class State { New, Checking, Registered } state = State::New;
        std::string deviceId;
        std::string accountId;
        std::string pushId;
        std::int64_t connectedAtMs = 0;
        std::size_t inFlight = 0;  // delivered, not yet acknowledged
        std::uint64_t lastSentId = 0;
        // Stored notifications may wait beyond lastSentId: new ones must queue behind them, so
        // that a device always receives its notifications in id order.
        bool backlog = true;
    };
    struct Allowance {  // the sender's notifications per minute, refilled continuously
        double tokens = 0;
        std::int64_t lastMs = 0;
    };
    struct Outgoing {
        ConnectionId to = 0;
        PushServerMessage message;
    };

    void Handle(Connection& c, PushClientMessage&& message);
    void OnRegister(Connection& c, Register& m);
    void OnRegistered(ConnectionId id, Result<std::string> account);
    void OnPost(Connection& c, PostNotification& m);
    void OnAcknowledge(Connection& c, const Acknowledge& m);
    void DeliverPending(Connection& c);
    bool TakeAllowance(const std::string& accountId, std::size_t count);
    void Queue(ConnectionId to, PushServerMessage message);
    void Refuse(ConnectionId id, int code, std::string message, wire::DisconnectCause cause);
    void Flush();
    std::string NewPushId();
    void Log(wire::LogLevel level, const std::string& line) const;

    PushConfig _config;
    std::unique_ptr<PushStore> _store;
    TicketChecks _checks;
    WallClock _clock;
    rooms::ConnectionSink& _sink;
    wire::LogSink _log;
    std::unordered_map<ConnectionId, Connection> _connections;
    std::unordered_map<std::string, ConnectionId> _byPushId;  // registered links only
    std::unordered_map<std::string, Allowance> _allowances;
    std::vector<Outgoing> _outbox;                                         // sent once the batch is committed
    std::vector<std::pair<ConnectionId, wire::DisconnectCause>> _closing;  // after the outbox
    std::int64_t _lastHousekeepingMs = 0;
    PushStats _stats;
};

}  // namespace varn::push
