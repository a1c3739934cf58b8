/*
 * Registers devices under push ids, stores the notifications accounts post to them and sends these
 * until the device acknowledges. Work runs in rounds: message handlers and finished ticket checks
 * change the store inside an open batch and put their replies in _outbox, and Poll ends the round
 * with Flush, which commits first and sends afterwards. A link moves from New through Checking to
 * Registered, and _byPushId points each push id at its current link. Refused links leave the maps
 * at once but are closed only after their last message has gone out.
 */
#include "services/push/PushCore.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace varn::push {
namespace {

constexpr std::size_t kMaxDeviceIdBytes = 128;
constexpr std::size_t kMaxPushIdBytes = 64;

// Counts keys as well as values, so {"a": "xyz"} is 4 bytes.
std::size_t TextBytes(const TextMap& map) {
    std::size_t n = 0;
    for (const auto& [k, v] : map) n += k.size() + v.size();
    return n;
}

Notification ToMessage(const StoredNotification& n) {
    return Notification{n.id, n.senderAccountId, n.senderPushId, n.contents, n.data, n.sentAtMs};
}

}  // namespace

// The thread count is read from _config because the parameter has already been moved from; this
// needs _config to be declared before _checks.
PushCore::PushCore(PushConfig config, std::unique_ptr<PushStore> store, BlockingTicketCheck checkTicket,
                   WallClock clock, rooms::ConnectionSink& sink, wire::LogSink log)
    : _config(std::move(config)),
      _store(std::move(store)),
      _checks(std::move(checkTicket), _config.ticketCheckThreads),
      _clock(std::move(clock)),
      _sink(sink),
      _log(std::move(log)) {}

PushCore::~PushCore() = default;

void PushCore::Log(wire::LogLevel level, const std::string& line) const {
    if (_log) _log(level, line);
}

std::string PushCore::NewPushId() {
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the loop continues where the last call
    // stopped.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        // No safe fallback exists for an address that must not be guessable.
        if (n <= 0) std::abort();
        got += static_cast<std::size_t>(n);
    }
    // 16 bytes give 32 hex digits. Each snprintf writes two digits and a terminator that the next
    // one overwrites; the last terminator lands in hex[32].
    char hex[33];
    for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    return std::string(hex, 32);
}

void PushCore::OnConnected(ConnectionId id) {
    if (_connections.size() >= _config.maxConnections) {
        // This link never enters _connections, so its refusal goes straight to the sink instead of
        // through Refuse, which ignores unknown ids. Later calls for the id find nothing and
        // return.
        _sink.Send(id, std::make_shared<const wire::Bytes>(Encode(PushServerMessage(Refused{
                           PushCode::ServiceUnavailable, "the push service is full, try again later"}))));
        _sink.Close(id, wire::DisconnectCause::MaxCcuReached);
        return;
    }
    Connection c;
    c.id = id;
    c.connectedAtMs = _clock();
    _connections.emplace(id, std::move(c));
}

void PushCore::OnDisconnected(ConnectionId id) {
    auto it = _connections.find(id);
    if (it == _connections.end()) return;
    auto byPush = _byPushId.find(it->second.pushId);
    // The push id may already belong to a newer link of the same device, so the entry goes only if
    // it still points here.
    if (byPush != _byPushId.end() && byPush->second == id) _byPushId.erase(byPush);
    _connections.erase(it);
}

void PushCore::OnMessage(ConnectionId id, std::span<const std::uint8_t> bytes) {
    auto it = _connections.find(id);
    if (it == _connections.end()) return;
    auto message = DecodePushClientMessage(bytes, _config.limits);
    if (!message) {
        Refuse(id, PushCode::InvalidOperation, message.error().message,
               wire::DisconnectCause::ProtocolViolation);
        return;
    }
    Handle(it->second, std::move(message).value());
}

void PushCore::Handle(Connection& c, PushClientMessage&& message) {
    // Register is tested first because it is the one message allowed before registration. The
    // others need the Registered state, so one sent while the ticket is still being checked closes
    // the link.
    if (auto* m = std::get_if<Register>(&message)) return OnRegister(c, *m);
    if (c.state != Connection::State::Registered)
        return Refuse(c.id, PushCode::NotRegistered, "register the device before posting or acknowledging",
                      wire::DisconnectCause::ProtocolViolation);
    if (auto* m = std::get_if<PostNotification>(&message)) return OnPost(c, *m);
    OnAcknowledge(c, std::get<Acknowledge>(message));
}

void PushCore::OnRegister(Connection& c, Register& m) {
    // Checking counts as registered here: a second Register is refused even before the first
    // ticket is answered. Refuse erases the entry c refers to, so each refusal returns at once.
    if (c.state != Connection::State::New)
        return Refuse(c.id, PushCode::InvalidOperation, "a link registers once",
                      wire::DisconnectCause::ProtocolViolation);
    if (m.protocol != kPushProtocol)
        return Refuse(c.id, PushCode::InvalidOperation,
                      "push protocol " + std::to_string(m.protocol) + " is not spoken here (expected " +
                          std::to_string(kPushProtocol) + ")",
                      wire::DisconnectCause::InvalidClient);
    if (!_config.appId.empty() && m.appId != _config.appId)
        return Refuse(c.id, PushCode::InvalidOperation, "this push service serves another app id",
                      wire::DisconnectCause::InvalidClient);
    if (m.deviceId.empty() || m.deviceId.size() > kMaxDeviceIdBytes)
        return Refuse(c.id, PushCode::InvalidOperation, "the device id must be 1 to 128 bytes",
                      wire::DisconnectCause::InvalidClient);
    if (m.ticket.empty())
        return Refuse(c.id, PushCode::NotAuthenticated, "a session ticket from the backend's login is needed",
                      wire::DisconnectCause::InvalidClient);
    // The state changes before the check starts, which also takes the link out of the registration
    // timeout in Poll. The answer arrives in a later Poll, through OnRegistered.
    c.state = Connection::State::Checking;
    c.deviceId = std::move(m.deviceId);
    _checks.Start(c.id, std::move(m.ticket));
}

void PushCore::OnRegistered(ConnectionId id, Result<std::string> account) {
    auto it = _connections.find(id);
    if (it == _connections.end()) return;  // gone while its ticket was checked
    Connection& c = it->second;
    if (!account) {
        Log(wire::LogLevel::Info, "registration refused: " + account.error().message);
        return Refuse(id, account.error().code, account.error().message,
                      wire::DisconnectCause::InvalidClient);
    }
    if (auto s = _store->Begin(); !s)
        return Refuse(id, PushCode::ServiceUnavailable, "the push store is unavailable",
                      wire::DisconnectCause::DisconnectByServerLogic);
    // The address used from here on is the one the store returns, which need not be the new id
    // passed in.
    auto pushId = _store->DevicePushId(account.value(), c.deviceId, NewPushId());
    if (!pushId) {
        Log(wire::LogLevel::Error, pushId.error().message);
        return Refuse(id, PushCode::ServiceUnavailable, "the push store is unavailable",
                      wire::DisconnectCause::DisconnectByServerLogic);
    }
    // One link per device: the newer one wins, the older is told why it ends.
    if (auto old = _byPushId.find(pushId.value()); old != _byPushId.end() && old->second != id) {
        const ConnectionId oldId = old->second;
        // The entry is removed before the old link is refused, and the new link takes it over
        // below.
        _byPushId.erase(old);
        Refuse(oldId, PushCode::InvalidOperation, "the device connected again",
               wire::DisconnectCause::DisconnectByServerLogic);
    }
    c.state = Connection::State::Registered;
    c.accountId = account.value();
    c.pushId = pushId.value();
    _byPushId[c.pushId] = id;
    // Registered is queued before DeliverPending runs, so the device learns its push id before its
    // first notification.
    Queue(id, Registered{c.pushId, c.accountId});
    Log(wire::LogLevel::Debug, "device of account " + c.accountId + " registered");
    DeliverPending(c);
}

// Fills the free part of the delivery window from the store, starting after lastSentId. Called
// after registration and after acknowledgements; it does nothing when there is no backlog or the
// window is full.
void PushCore::DeliverPending(Connection& c) {
    if (!c.backlog || c.inFlight >= _config.deliveryWindow) return;
    const std::size_t room = _config.deliveryWindow - c.inFlight;
    auto pending = _store->Pending(c.pushId, c.lastSentId, _clock(), room);
    if (!pending) {
        Log(wire::LogLevel::Error, pending.error().message);
        return;
    }
    for (const auto& n : pending.value()) {
        Queue(c.id, ToMessage(n));
        c.lastSentId = n.id;
        ++c.inFlight;
        ++_stats.delivered;
    }
    // A full page means more may be waiting. With a window of 256 and 250 in flight, room is 6:
    // six results keep the backlog set, four clear it.
    c.backlog = pending.value().size() == room;
}

// A token bucket per account, shared by all its devices. It starts full, refills with time up to
// one minute's worth, and a refused request takes nothing.
bool PushCore::TakeAllowance(const std::string& accountId, std::size_t count) {
    const double perMinute = std::max(1, _config.notificationsPerSenderPerMinute);
    const std::int64_t now = _clock();
    auto [it, fresh] = _allowances.try_emplace(accountId, Allowance{perMinute, now});
    Allowance& a = it->second;
    if (!fresh && now > a.lastMs) {
        // At 60 a minute, 15000 ms add 15000 * 60 / 60000 = 15 tokens, capped at 60. Fractions are
        // kept, so frequent small posts lose no refill.
        a.tokens = std::min(perMinute, a.tokens + static_cast<double>(now - a.lastMs) * perMinute / 60000.0);
        a.lastMs = now;
    }
    if (a.tokens < static_cast<double>(count)) return false;
    a.tokens -= static_cast<double>(count);
    return true;
}

void PushCore::OnPost(Connection& c, PostNotification& m) {
    auto fail = [&](int code, std::string message) {
        Queue(c.id, PostResult{m.requestId, code, std::move(message), {}});
    };
    // Each recipient once, in the post's order.
    std::vector<std::string> recipients;
    std::set<std::string> seen;
    // The insert copies r into the set, so r is still whole when it is moved into the list. The
    // ids a, b, a become a, b, and the recipient limit counts the two.
    for (auto& r : m.includePlayerIds)
        if (seen.insert(r).second) recipients.push_back(std::move(r));
    if (recipients.empty()) return fail(PushCode::InvalidOperation, "include_player_ids names no recipient");
    if (recipients.size() > _config.maxRecipientsPerPost)
        return fail(
            PushCode::TooManyRecipients,
            "a post may name at most " + std::to_string(_config.maxRecipientsPerPost) + " recipients");
    if (TextBytes(m.data) > _config.maxDataBytes)
        return fail(PushCode::DataTooLarge,
                    "data is over the limit of " + std::to_string(_config.maxDataBytes) + " bytes");
    if (TextBytes(m.contents) > _config.maxContentsBytes)
        return fail(PushCode::DataTooLarge,
                    "contents are over the limit of " + std::to_string(_config.maxContentsBytes) + " bytes");
    // Several handlers may call Begin in one round with no commit between them, so Begin has to
    // accept a batch that is already open.
    if (auto s = _store->Begin(); !s)
        return fail(PushCode::ServiceUnavailable, "the push store is unavailable");
    for (const auto& r : recipients) {
        // An id too long to be a push id is treated as unknown without asking the store. All
        // recipients are checked before anything is added, so one unknown id fails the whole post.
        auto account = r.size() <= kMaxPushIdBytes ? _store->AccountOf(r) : std::optional<std::string>();
        if (!account) return fail(PushCode::ServiceUnavailable, "the push store is unavailable");
        if (!account.value()) return fail(PushCode::UnknownPushId, "no device has the push id \"" + r + "\"");
    }
    // Charged after the checks above, so a post they refuse costs no allowance. Each distinct
    // recipient costs one token.
    if (!TakeAllowance(c.accountId, recipients.size()))
        return fail(PushCode::RateLimited, "more than " +
                                               std::to_string(_config.notificationsPerSenderPerMinute) +
                                               " notifications a minute; try again later");
    const std::int64_t now = _clock();
    PostResult result{m.requestId, PushCode::Ok, {}, {}};
    for (const auto& r : recipients) {
        StoredNotification n{0,          r,      c.accountId, c.pushId,
                             m.contents, m.data, now,         now + _config.timeToLiveMs};
        auto id = _store->Add(n);
        if (!id) {
            // The batch is rolled back at commit time, with everything else of this round.
            Log(wire::LogLevel::Error, id.error().message);
            return fail(PushCode::ServiceUnavailable, "the push store is unavailable");
        }
        // The id comes from the store, so it has to be filled in before ToMessage copies it for
        // the device.
        n.id = id.value();
        result.notificationIds.push_back(n.id);
        ++_stats.posted;
        auto to = _byPushId.find(r);
        if (to == _byPushId.end()) continue;
        Connection& rc = _connections.at(to->second);
        // A new notification must not overtake older ones still in the store. lastSentId is left
        // alone here, so DeliverPending finds this one in its turn.
        if (rc.backlog || rc.inFlight >= _config.deliveryWindow) {
            rc.backlog = true;  // it follows the older ones as the device acknowledges
            continue;
        }
        Queue(rc.id, ToMessage(n));
        rc.lastSentId = n.id;
        ++rc.inFlight;
        ++_stats.delivered;
    }
    // This success is provisional: Flush turns it into ServiceUnavailable if the commit fails.
    Queue(c.id, std::move(result));
    Log(wire::LogLevel::Debug,
        "account " + c.accountId + " posted to " + std::to_string(recipients.size()) + " devices");
}

void PushCore::OnAcknowledge(Connection& c, const Acknowledge& m) {
    if (auto s = _store->Begin(); !s) return;
    for (std::uint64_t id : m.ids) {
        // An id of an earlier link (its redelivery not yet here) is forgotten all the same.
        auto removed = _store->Remove(c.pushId, id);
        if (!removed) {
            Log(wire::LogLevel::Error, removed.error().message);
            return;
        }
        if (!removed.value()) continue;  // acknowledged before, or not this device's
        // Only what this link was sent frees a place in its window. With lastSentId 40 and 3 in
        // flight, acknowledging 38 leaves 2, while 45, known from an earlier link, is removed but
        // leaves the count at 3.
        if (id <= c.lastSentId && c.inFlight > 0) --c.inFlight;
        ++_stats.acknowledged;
    }
    // The acknowledgements may have opened the window, so the backlog moves on.
    DeliverPending(c);
}

void PushCore::Queue(ConnectionId to, PushServerMessage message) {
    _outbox.push_back(Outgoing{to, std::move(message)});
}

// Ends a link in two steps: the entry goes now, so further messages from it are ignored, and the
// transport is closed by Flush after the reason is sent. The id is passed by value because callers
// often hand over c.id, which dies with the entry.
void PushCore::Refuse(ConnectionId id, int code, std::string message, wire::DisconnectCause cause) {
    auto it = _connections.find(id);
    if (it == _connections.end()) return;
    Queue(id, Refused{code, std::move(message)});
    _closing.emplace_back(id, cause);
    auto byPush = _byPushId.find(it->second.pushId);
    if (byPush != _byPushId.end() && byPush->second == id) _byPushId.erase(byPush);
    _connections.erase(it);
}

void PushCore::Poll() {
    // Ticket answers are taken in here, on the caller's thread, so the maps are not touched by the
    // checking threads.
    for (auto& done : _checks.TakeDone()) OnRegistered(done.tag, std::move(done.account));
    const std::int64_t now = _clock();
    if (now - _lastHousekeepingMs >= 1000) {
        _lastHousekeepingMs = now;
        if (_store->Begin()) {
            if (auto expired = _store->Expire(now); expired) _stats.expired += expired.value();
        }
        // The ids are collected first because Refuse erases from _connections, which must not
        // happen while it is being iterated.
        std::vector<ConnectionId> silent;
        for (const auto& [id, c] : _connections)
            if (c.state == Connection::State::New && now - c.connectedAtMs > _config.registerTimeoutMs)
                silent.push_back(id);
        for (auto id : silent)
            Refuse(id, PushCode::InvalidOperation, "no registration in time",
                   wire::DisconnectCause::ServerTimeout);
    }
    Flush();
}

void PushCore::Flush() {
    // The commit comes before any send, so a poster is told Ok, and a device shown a notification,
    // only once the rows are stored.
    if (auto committed = _store->Commit(); !committed) {
        // Nothing of this round is stored: no post may be acknowledged nor its notification
        // shown, and the links' view of what they were sent is wrong. The registered links are
        // closed; their devices register again and get what the store really holds.
        Log(wire::LogLevel::Error, committed.error().message);
        std::vector<Outgoing> kept;
        for (auto& o : _outbox) {
            if (std::holds_alternative<Notification>(o.message)) continue;
            if (auto* r = std::get_if<PostResult>(&o.message); r && r->code == PushCode::Ok) {
                r->code = PushCode::ServiceUnavailable;
                r->message = "the push store is unavailable";
                r->notificationIds.clear();
            }
            kept.push_back(std::move(o));
        }
        // The filtered list is put back before the links are refused, so their Refused messages
        // are added to it and sent below.
        _outbox = std::move(kept);
        std::vector<ConnectionId> registered;
        for (const auto& [id, c] : _connections)
            if (c.state == Connection::State::Registered) registered.push_back(id);
        for (auto id : registered)
            Refuse(id, PushCode::ServiceUnavailable, "the push store failed; connect again",
                   wire::DisconnectCause::DisconnectByServerLogic);
    }
    for (auto& o : _outbox) {
        if (std::holds_alternative<Notification>(o.message)) {
            // Refused links are gone from _connections but still get their reason.
            if (!_connections.count(o.to)) continue;
        }
        _sink.Send(o.to, std::make_shared<const wire::Bytes>(Encode(o.message)));
    }
    _outbox.clear();
    // Closing follows all sends, so each refused link gets its reason before it ends.
    for (auto& [id, cause] : _closing) _sink.Close(id, cause);
    _closing.clear();
}

void PushCore::Shutdown() {
    // The first Flush completes the current round, so pending results go out before the stop
    // notice; the second sends the notices and closes the links.
    Flush();
    std::vector<ConnectionId> all;
    for (const auto& [id, c] : _connections) all.push_back(id);
    for (auto id : all)
        Refuse(id, PushCode::ServiceUnavailable, "the push service is stopping",
               wire::DisconnectCause::DisconnectByServerLogic);
    Flush();
}

PushStats PushCore::stats() const {
    PushStats s = _stats;
    s.connections = _connections.size();
    // Counts push ids with a live link, so links still new or being checked appear in connections
    // only.
    s.registered = _byPushId.size();
    return s;
}

}  // namespace varn::push
