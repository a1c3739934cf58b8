/*
 * Runs the chat protocol for a set of connections and sends the results to a ConnectionSink. A
 * connection moves from New to Checking at its Hello and to SignedIn in OnTicketChecked; the other
 * requests need SignedIn. _connections owns the state of a link, while _byUser, _subscribers and
 * _followers point into it by account, channel key and followed user id, so Forget has to clean
 * all of them together. Drop ends a link and destroys its Connection, which is why handlers return
 * right after it; Refuse only reports a failed request. Nothing here takes a lock, so calls must
 * not overlap.
 */
#include "services/chat/ChatCore.h"

#include "sdk/wire/ChatCodec.h"

namespace varn::chat {

namespace msg = wire::chat;
using wire::DisconnectCause;
namespace ResultCode = wire::ResultCode;

namespace {
constexpr std::int64_t kExpiryEveryMs = 60 * 1000;
constexpr int kNotAuthenticated = 1003;

// Reads the opcode off a default-constructed message, so an OpFailed reply uses the codec's own
// mapping. T must be default-constructible and one of the ClientMessage alternatives.
template <typename T>
std::uint8_t OpOf() {
    return msg::OpcodeOf(msg::ClientMessage(T{}));
}
}  // namespace

ChatCore::ChatCore(ChatConfig config, Clock clock, ConnectionSink& sink, TicketChecker& checker,
                   HeldMessageStore& held, wire::LogSink log)
    : _config(std::move(config)),
      _clock(std::move(clock)),
      _sink(sink),
      _checker(checker),
      _held(held),
      _log(std::move(log)) {
    // Reads the member _clock, as the parameter has been moved from. Expiring here clears messages
    // that grew too old while the service was down, before anyone can sign in and receive them.
    _lastExpiryMs = _clock();
    _held.DropOlderThan(_lastExpiryMs - _config.maxHeldAgeMs);
}

ChatCore::~ChatCore() = default;

void ChatCore::Log(wire::LogLevel level, const std::string& line) const {
    if (_log) _log(level, line);
}

void ChatCore::OnConnected(ConnectionId connection) {
    const std::int64_t now = _clock();
    // The silence timer starts now, so a link that never sends anything is dropped by Tick too.
    // The status begins as Offline, so followers hear nothing until the client sets one or takes
    // over an earlier link's. An id that is already present keeps its old entry, because emplace
    // does not replace.
    _connections.emplace(connection,
                         Connection{connection,
                                    Stage::New,
                                    {},
                                    {},
                                    {},
                                    {},
                                    {},
                                    msg::Status::Offline,
                                    false,
                                    {},
                                    rooms::TokenBucket(_config.rateMessagesPerSecond, _config.rateBurst, now),
                                    now});
}

void ChatCore::OnMessage(ConnectionId connection, std::span<const std::uint8_t> bytes) {
    auto it = _connections.find(connection);
    // Bytes may still arrive for a link that Drop has already forgotten; they are ignored and not
    // counted.
    if (it == _connections.end()) return;
    Connection& c = it->second;
    const std::int64_t now = _clock();
    c.lastHeardMs = now;
    ++_messagesIn;
    // The token is taken before decoding, so malformed messages and pings use up the rate as well,
    // and a flood costs no decoding once the bucket is empty.
    if (!c.bucket.Take(now))
        return Drop(connection, DisconnectCause::RateLimited,
                    "more than " + std::to_string(static_cast<int>(_config.rateMessagesPerSecond)) +
                        " messages per second");
    auto decoded = msg::DecodeClientMessage(bytes, _config.limits);
    if (!decoded.ok()) return Drop(connection, DisconnectCause::ProtocolViolation, decoded.error().message);
    Handle(c, std::move(decoded).value());
}

void ChatCore::Handle(Connection& c, msg::ClientMessage&& message) {
    // A ping only keeps the link from counting as silent (OnMessage noted the time); no client
    // reads an answer, and answering every idle client each second would double the cost.
    if (std::holds_alternative<msg::Ping>(message)) return;
    if (std::holds_alternative<msg::Bye>(message)) {
        // Forget destroys c, so the id is copied first for the Close after it. A Bye gets no
        // Disconnect message and does not count as dropped.
        const ConnectionId id = c.id;
        Forget(c);
        _sink.Close(id, DisconnectCause::DisconnectByClientLogic);
        return;
    }
    if (auto* hello = std::get_if<msg::Hello>(&message)) {
        // Also catches a Hello sent while the first ticket is still being checked, so a connection
        // has at most one check in its lifetime.
        if (c.stage != Stage::New) return Drop(c.id, DisconnectCause::ProtocolViolation, "a second Hello");
        return OnHello(c, *hello);
    }
    if (c.stage != Stage::SignedIn)
        return Drop(c.id, DisconnectCause::ProtocolViolation, "sign in with Hello before anything else");
    // Ping, Bye and Hello were dealt with above and match no branch here. An alternative without a
    // branch compiles and is silently ignored, so a new message type needs its own one.
    std::visit(
        [&](auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, msg::Subscribe>)
                OnSubscribe(c, m);
            else if constexpr (std::is_same_v<T, msg::Unsubscribe>)
                OnUnsubscribe(c, m);
            else if constexpr (std::is_same_v<T, msg::Publish>)
                OnPublish(c, m);
            else if constexpr (std::is_same_v<T, msg::SendPrivate>)
                OnSendPrivate(c, m);
            else if constexpr (std::is_same_v<T, msg::SetStatus>)
                OnSetStatus(c, m);
            else if constexpr (std::is_same_v<T, msg::AddFriends>)
                OnAddFriends(c, m);
            else if constexpr (std::is_same_v<T, msg::RemoveFriends>)
                OnRemoveFriends(c, m);
        },
        message);
}

void ChatCore::OnHello(Connection& c, msg::Hello& m) {
    if (m.protocol != msg::kChatProtocolVersion)
        return Drop(c.id, DisconnectCause::InvalidClient,
                    "chat protocol " + std::to_string(m.protocol) + " is not spoken here (only " +
                        std::to_string(msg::kChatProtocolVersion) + ")");
    const std::size_t maxName = _config.maxChannelNameLength;
    // Lengths count bytes, not characters. Version and nickname may be empty; the app id may not,
    // since it becomes part of every channel key.
    if (m.appId.empty() || m.appId.size() > maxName || m.appVersion.size() > maxName ||
        m.nickname.size() > maxName)
        return Drop(c.id, DisconnectCause::InvalidClient,
                    "the app id must be 1 to " + std::to_string(maxName) +
                        " bytes, version and nickname at most " + std::to_string(maxName));
    if (m.ticket.empty())
        return Drop(c.id, DisconnectCause::InvalidClient, "no session ticket: log in to the backend first");
    c.appId = std::move(m.appId);
    c.nickname = std::move(m.nickname);
    // Set before Check is called, because OnTicketChecked discards an answer for a connection that
    // is not in Checking. Nothing touches c after the call, so an answer given from inside it may
    // even drop the connection.
    c.stage = Stage::Checking;
    _checker.Check(c.id, std::move(m.ticket));
}

void ChatCore::OnTicketChecked(ConnectionId connection, const Result<std::string>& account) {
    auto it = _connections.find(connection);
    if (it == _connections.end() || it->second.stage != Stage::Checking) return;  // gone meanwhile
    Connection& c = it->second;
    if (!account.ok()) {
        // This code alone tells the client that its ticket is at fault. Any other error means the
        // check itself failed, and the cause then puts it on the server's side.
        if (account.error().code == kNotAuthenticated)
            return Drop(connection, DisconnectCause::InvalidClient,
                        "the session ticket is not live: log in again");
        return Drop(connection, DisconnectCause::DisconnectByServerLogic,
                    "session tickets cannot be checked now: " + account.error().message);
    }
    const std::string& userId = account.value();
    // An account that is already signed in skips the limit, since taking over its own link does
    // not raise the number of users. With maxCcu at 5000, a 5001st account is turned away.
    auto previous = _byUser.find(userId);
    if (previous == _byUser.end() && _config.maxCcu > 0 &&
        _byUser.size() >= static_cast<std::size_t>(_config.maxCcu))
        return Drop(connection, DisconnectCause::MaxCcuReached, "the chat service is full");
    if (previous != _byUser.end()) {
        // The same account signing in again (a new device, or a reconnect before the old link
        // timed out): the new link takes over, and the account's status with it, so friends see
        // no offline-online flicker.
        Connection& old = _connections.at(previous->second);
        c.status = old.status;
        c.hasMessage = old.hasMessage;
        c.statusMessage = std::move(old.statusMessage);
        // Makes the old link invisible before Drop, so that Forget broadcasts no Offline for the
        // account. Only the status moves over: channels and followed users belong to the old link
        // and end with it.
        old.status = msg::Status::Offline;
        Drop(old.id, DisconnectCause::DisconnectByServerLogic, "signed in again elsewhere");
    }
    c.userId = userId;
    c.stage = Stage::SignedIn;
    // Runs after Drop, whose Forget erased the old link's entry; previous is no longer valid by
    // now.
    _byUser[userId] = connection;
    // Welcome goes out ahead of the held messages, so the client knows its user id before private
    // messages reach it.
    Send(connection, msg::Welcome{userId, _clock()});
    auto held = _held.Take(userId);
    // A failed read is logged and leaves the client signed in, without its held messages.
    if (!held.ok()) {
        Log(wire::LogLevel::Error, "held messages cannot be read: " + held.error().message);
        return;
    }
    for (auto& h : held.value())
        Send(connection, msg::PrivateMessage{std::move(h.sender), std::move(h.text), h.sentAtMs});
}

// Puts the app id in front, so a channel "lobby" under two app ids is two channels: "a\nlobby" and
// "b\nlobby".
std::string ChatCore::ChannelKey(const Connection& c, const std::string& name) const {
    return c.appId + '\n' + name;
}

void ChatCore::OnSubscribe(Connection& c, const msg::Subscribe& m) {
    std::size_t added = 0;
    for (const auto& name : m.channels) {
        if (name.empty() || name.size() > _config.maxChannelNameLength)
            return Drop(
                c.id, DisconnectCause::ProtocolViolation,
                "channel names must be 1 to " + std::to_string(_config.maxChannelNameLength) + " bytes");
        // Channels already held do not count again: with 30 held and a limit of 32, a request for
        // five channels of which three are held adds 2 and passes.
        if (!c.channels.count(ChannelKey(c, name))) ++added;
    }
    if (c.channels.size() + added > _config.maxChannelsPerUser)
        return Drop(c.id, DisconnectCause::ProtocolViolation,
                    "more than " + std::to_string(_config.maxChannelsPerUser) + " channels at once");
    for (const auto& name : m.channels) {
        const std::string key = ChannelKey(c, name);
        // c.channels and _subscribers mirror each other, and a change to one needs the other.
        // Forget walks c.channels to find the sets it must clean, so an id entered only in
        // _subscribers would stay there after the link is gone.
        if (c.channels.insert(key).second) _subscribers[key].insert(c.id);
    }
    Send(c.id, msg::Subscribed{m.channels});
}

void ChatCore::OnUnsubscribe(Connection& c, const msg::Unsubscribe& m) {
    for (const auto& name : m.channels) {
        const std::string key = ChannelKey(c, name);
        // A channel that is not held is skipped without an error, and the reply below still names
        // it.
        if (!c.channels.erase(key)) continue;
        auto it = _subscribers.find(key);
        if (it == _subscribers.end()) continue;
        it->second.erase(c.id);
        // Empty sets are removed so that the map does not grow with channels nobody uses, and so
        // that its size in stats() counts channels in use.
        if (it->second.empty()) _subscribers.erase(it);
    }
    Send(c.id, msg::Unsubscribed{m.channels});
}

void ChatCore::OnPublish(Connection& c, const msg::Publish& m) {
    if (m.text.size() > _config.maxTextBytes)
        return Drop(c.id, DisconnectCause::ProtocolViolation,
                    "a message of " + std::to_string(m.text.size()) + " bytes is over the limit of " +
                        std::to_string(_config.maxTextBytes));
    const std::string key = ChannelKey(c, m.channel);
    auto it = _subscribers.find(key);
    // Publishing needs a subscription of one's own. Refuse leaves the link up, unlike the
    // oversized text above, which ends it.
    if (!c.channels.count(key) || it == _subscribers.end())
        return Refuse(c, OpOf<msg::Publish>(), ResultCode::OperationNotAllowed,
                      "subscribe to \"" + m.channel + "\" before publishing to it");
    // Encoded once and shared by all receivers. The sender is among them, so a client gets its own
    // message back.
    auto bytes = std::make_shared<const wire::Bytes>(
        msg::Encode(msg::ServerMessage(msg::ChannelMessage{m.channel, c.userId, m.text})));
    for (ConnectionId to : it->second) SendShared(to, bytes);
}

void ChatCore::OnSendPrivate(Connection& c, const msg::SendPrivate& m) {
    if (m.text.size() > _config.maxTextBytes)
        return Drop(c.id, DisconnectCause::ProtocolViolation,
                    "a message of " + std::to_string(m.text.size()) + " bytes is over the limit of " +
                        std::to_string(_config.maxTextBytes));
    if (m.to.empty() || m.to.size() > _config.maxChannelNameLength)
        return Drop(c.id, DisconnectCause::ProtocolViolation,
                    "user ids must be 1 to " + std::to_string(_config.maxChannelNameLength) + " bytes");
    if (m.to == c.userId) return;  // to oneself: nobody to tell
    const std::int64_t now = _clock();
    // An online receiver gets the message directly and the store is not touched. Invisible users
    // are reached too, since _byUser does not look at the status.
    if (auto to = _byUser.find(m.to); to != _byUser.end())
        return Send(to->second, msg::PrivateMessage{c.userId, m.text, now});
    // Both limits are checked before adding: with 100 messages waiting for one user and a limit of
    // 100, the next is refused. The sender is told, so it does not take the message for delivered.
    if (_held.CountFor(m.to) >= _config.maxHeldPerUser || _held.Count() >= _config.maxHeldTotal)
        return Refuse(c, OpOf<msg::SendPrivate>(), ResultCode::OperationNotAllowed,
                      "too many messages are waiting for " + m.to + " already");
    if (auto added = _held.Add(HeldMessage{m.to, c.userId, m.text, now}); !added.ok()) {
        Log(wire::LogLevel::Error, "a held message cannot be stored: " + added.error().message);
        return Refuse(c, OpOf<msg::SendPrivate>(), ResultCode::ServiceUnavailable,
                      "the message cannot be kept for " + m.to + " now");
    }
}

// The status as others may see it: an Invisible user looks exactly like an Offline one. Whatever
// goes out to followers has to pass through here, or the difference would show.
int ChatCore::VisibleStatus(const Connection& c) {
    if (c.stage != Stage::SignedIn || c.status == msg::Status::Invisible) return msg::Status::Offline;
    return c.status;
}

void ChatCore::BroadcastStatus(const Connection& c) {
    auto it = _followers.find(c.userId);
    if (it == _followers.end()) return;
    // A hidden user's update also carries no message, as the text would give away that the user is
    // there.
    const bool visible = VisibleStatus(c) != msg::Status::Offline;
    auto bytes = std::make_shared<const wire::Bytes>(msg::Encode(msg::ServerMessage(msg::StatusUpdate{
        c.userId, VisibleStatus(c), visible && c.hasMessage, visible ? c.statusMessage : ""})));
    for (ConnectionId to : it->second) SendShared(to, bytes);
}

void ChatCore::OnSetStatus(Connection& c, const msg::SetStatus& m) {
    if (m.status < msg::Status::Offline || m.status > msg::Status::Highest)
        return Drop(c.id, DisconnectCause::ProtocolViolation, "unknown status " + std::to_string(m.status));
    if (m.message.size() > _config.maxStatusMessageBytes)
        return Drop(
            c.id, DisconnectCause::ProtocolViolation,
            "a status message is at most " + std::to_string(_config.maxStatusMessageBytes) + " bytes");
    const int before = VisibleStatus(c);
    const std::string beforeMessage = c.statusMessage;
    const bool hadMessage = c.hasMessage;
    c.status = m.status;
    c.hasMessage = m.hasMessage;
    c.statusMessage = m.hasMessage ? m.message : "";
    // Compares the visible status, so a switch from Offline to Invisible with the same message
    // sends nothing.
    if (VisibleStatus(c) != before || c.hasMessage != hadMessage || c.statusMessage != beforeMessage)
        BroadcastStatus(c);
}

void ChatCore::OnAddFriends(Connection& c, const msg::AddFriends& m) {
    std::size_t added = 0;
    for (const auto& id : m.userIds) {
        if (id.empty() || id.size() > _config.maxChannelNameLength)
            return Drop(c.id, DisconnectCause::ProtocolViolation,
                        "user ids must be 1 to " + std::to_string(_config.maxChannelNameLength) + " bytes");
        // Only ids not yet followed count towards the limit, so a client may repeat its list after
        // a partial change without being dropped.
        if (!c.following.count(id)) ++added;
    }
    if (c.following.size() + added > _config.maxStatusListLength)
        return Drop(
            c.id, DisconnectCause::ProtocolViolation,
            "a status list holds at most " + std::to_string(_config.maxStatusListLength) + " user ids");
    for (const auto& id : m.userIds) {
        if (!c.following.insert(id).second) continue;
        // Registered by user id whether or not that user is online or even known, so a friend who
        // signs in later and sets a status reaches this client through BroadcastStatus.
        _followers[id].insert(c.id);
        // Whoever adds a friend learns at once that the friend is on; an offline friend is
        // already what the list assumes, so nothing is sent for one.
        auto friendIt = _byUser.find(id);
        if (friendIt == _byUser.end()) continue;
        // at() relies on each _byUser entry naming a live connection; Forget keeps this by erasing
        // both in one call.
        const Connection& f = _connections.at(friendIt->second);
        if (VisibleStatus(f) == msg::Status::Offline) continue;
        Send(c.id, msg::StatusUpdate{f.userId, VisibleStatus(f), f.hasMessage, f.statusMessage});
    }
}

void ChatCore::OnRemoveFriends(Connection& c, const msg::RemoveFriends& m) {
    for (const auto& id : m.userIds) {
        // Ids that were not followed are skipped, and there is no reply.
        if (!c.following.erase(id)) continue;
        auto it = _followers.find(id);
        if (it == _followers.end()) continue;
        it->second.erase(c.id);
        if (it->second.empty()) _followers.erase(it);
    }
}

// Removes all traces of a connection and destroys it, so c must not be used afterwards. It neither
// sends to this client nor closes the link; that is left to the caller.
void ChatCore::Forget(Connection& c) {
    for (const auto& key : c.channels) {
        auto it = _subscribers.find(key);
        if (it == _subscribers.end()) continue;
        it->second.erase(c.id);
        if (it->second.empty()) _subscribers.erase(it);
    }
    for (const auto& id : c.following) {
        auto it = _followers.find(id);
        if (it == _followers.end()) continue;
        it->second.erase(c.id);
        if (it->second.empty()) _followers.erase(it);
    }
    // By now the link is out of _followers, so a client that follows itself is not sent its own
    // farewell.
    if (c.stage == Stage::SignedIn) {
        auto mine = _byUser.find(c.userId);
        // Erases the account's entry only if it still names this link, so that a newer link of the
        // same account keeps its place.
        if (mine != _byUser.end() && mine->second == c.id) _byUser.erase(mine);
        // Visibility is read before the stage changes. Leaving SignedIn makes VisibleStatus answer
        // Offline, and that is the status BroadcastStatus then sends to the followers.
        const bool wasVisible = VisibleStatus(c) != msg::Status::Offline;
        c.stage = Stage::New;
        if (wasVisible) BroadcastStatus(c);
    }
    _connections.erase(c.id);
}

void ChatCore::OnDisconnected(ConnectionId connection) {
    auto it = _connections.find(connection);
    // The link is already closed, so there is no Close here. After a Drop the entry is gone and
    // this does nothing.
    if (it != _connections.end()) Forget(it->second);
}

void ChatCore::Tick() {
    const std::int64_t now = _clock();
    // The ids are collected first because Drop erases from _connections, which must not happen
    // while the loop walks it.
    std::vector<ConnectionId> silent;
    for (const auto& [id, c] : _connections)
        if (now - c.lastHeardMs > _config.serverTimeoutMs) silent.push_back(id);
    for (ConnectionId id : silent)
        Drop(id, DisconnectCause::ServerTimeout,
             "nothing heard for " + std::to_string(_config.serverTimeoutMs) + " ms");
    // Expiry runs at most once a minute, however often Tick is called, to spare the store.
    if (now - _lastExpiryMs >= kExpiryEveryMs) {
        _lastExpiryMs = now;
        if (std::size_t n = _held.DropOlderThan(now - _config.maxHeldAgeMs); n > 0)
            Log(wire::LogLevel::Info, std::to_string(n) + " held messages expired unread");
    }
}

void ChatCore::Shutdown() {
    // Copied for the same reason as in Tick: Forget erases entries as the second loop goes along.
    std::vector<ConnectionId> all;
    for (const auto& [id, c] : _connections) all.push_back(id);
    for (ConnectionId id : all) {
        auto it = _connections.find(id);
        if (it == _connections.end()) continue;
        Send(id, msg::Disconnect{DisconnectCause::DisconnectByServerLogic, "the chat service is stopping"});
        // Nobody is left to tell about the others going offline.
        it->second.status = msg::Status::Offline;
        Forget(it->second);
        _sink.Close(id, DisconnectCause::DisconnectByServerLogic);
    }
}

void ChatCore::Send(ConnectionId to, const msg::ServerMessage& message) {
    SendShared(to, std::make_shared<const wire::Bytes>(msg::Encode(message)));
}

void ChatCore::SendShared(ConnectionId to, const SharedBytes& bytes) {
    // Counts one per receiver, so a channel message to 50 subscribers adds 50. Replies and
    // Disconnect messages count too.
    ++_deliveries;
    _sink.Send(to, bytes);
}

// Reports a failed request by its opcode and keeps the connection, for cases a well-behaved client
// can run into. Breaches of the protocol go to Drop.
void ChatCore::Refuse(Connection& c, std::uint8_t op, int code, std::string message) {
    Send(c.id, msg::OpFailed{op, code, std::move(message)});
}

void ChatCore::Drop(ConnectionId id, DisconnectCause cause, const std::string& why) {
    auto it = _connections.find(id);
    // An id that is already gone is ignored, so a second Drop neither counts nor closes twice.
    if (it == _connections.end()) return;
    ++_dropped;
    Log(wire::LogLevel::Info,
        "connection " + std::to_string(id) + " dropped (" + wire::DisconnectCauseName(cause) + "): " + why);
    // The order matters: the client gets the reason while the link is open, Forget then clears the
    // state and tells followers, and Close comes last. It uses id, as the Connection no longer
    // exists.
    Send(id, msg::Disconnect{cause, why});
    Forget(it->second);
    _sink.Close(id, cause);
}

ChatStats ChatCore::stats() {
    // The first figure includes links that have not signed in, the second only signed-in accounts,
    // so the two may differ.
    return ChatStats{_connections.size(), _byUser.size(), _subscribers.size(), _held.Count(), _messagesIn,
                     _deliveries,         _dropped};
}

}  // namespace varn::chat
