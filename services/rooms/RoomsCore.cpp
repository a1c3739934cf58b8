/*
 * Turns the messages of client connections into changes of shared rooms and tells the members
 * about them. Bytes enter through OnMessage, which checks the rate and decodes; Handle passes each
 * request to its handler, which answers through Send, Broadcast or Fail, and these end at the
 * sink. Connections and rooms sit in two tables, tied by a connection's room key and actor number
 * on one side and a member's connection id on the other, so both sides must change together. Tick
 * works off two queues of deadlines and keeps the directory's heartbeat. Drop erases the
 * connection it is given, so a handler that drops its own client must not touch it afterwards.
 */
#include "services/rooms/RoomsCore.h"

#include <algorithm>
#include <chrono>

#include "sdk/wire/Codec.h"
#include "sdk/wire/Dispatch.h"

namespace varn::rooms {
namespace {

using wire::ResultCode::InvalidOperation;
using wire::ResultCode::OperationNotAllowed;

std::size_t PropertyBytes(const wire::PropertyTable& props) {
    std::size_t n = 0;
    for (const auto& [k, v] : props) n += k.size() + v.size();
    return n;
}

// The estimate that the property limits and room byte counts rest on: key length, a flat 8 per
// entry, and the length of a string or binary value. Key "map" with string "desert" counts 3 + 8 +
// 6 = 17; with an integer it counts 11.
std::size_t ValueMapBytes(const wire::ValueMap& props) {
    std::size_t n = 0;
    for (const auto& [k, v] : props) {
        n += k.size() + 8;
        if (v.type() == wire::ValueType::String) n += v.asString().size();
        if (v.type() == wire::ValueType::Binary) n += v.asBytes().size();
    }
    return n;
}

// Each filter entry must be present with an equal value; extra lobby properties are ignored, and
// an empty filter matches any room.
bool Matches(const wire::ValueMap& lobby, const wire::ValueMap& filter) {
    for (const auto& [key, value] : filter) {
        auto p = lobby.find(key);
        if (p == lobby.end() || !(p->second == value)) return false;
    }
    return true;
}

// Differences are gathered over the whole length instead of stopping at the first one, so the time
// taken does not tell how many leading characters of a guessed rejoin token were right. The early
// return gives away the length alone, and NewToken makes that the same for each token.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

// The two join counters read _config, not the parameter, which has been moved from by then;
// _config must therefore stay declared before them in the class.
RoomsCore::RoomsCore(RoomsConfig config, Clock clock, ConnectionSink& sink, wire::LogSink log)
    : _config(std::move(config)),
      _clock(std::move(clock)),
      _sink(sink),
      _log(std::move(log)),
      _random(std::random_device{}()),
      _connectionJoins(_config.joinFailuresFree, _config.joinBackoffMs, _config.joinBackoffMaxMs),
      _addressJoins(_config.joinFailuresFreePerAddress, _config.joinBackoffMs, _config.joinBackoffMaxMs) {}

RoomsCore::~RoomsCore() = default;

void RoomsCore::Log(wire::LogLevel level, const std::string& line) const {
    if (_log) _log(level, line);
}

RoomsStats RoomsCore::stats() const {
    return RoomsStats{_connections.size(), _rooms.size(), _messagesIn, _deliveries, _dropped, _roomBytes};
}

// Rooms are matched by name alone, whatever their app id and version, by walking the whole table.
// An empty user id never matches, since clients may connect without one.
bool RoomsCore::HasActiveMember(const std::string& roomName, const std::string& userId) const {
    if (userId.empty()) return false;
    for (const auto& [key, room] : _rooms) {
        if (room->name() != roomName) continue;
        for (const auto& [actor, member] : room->members()) {
            (void)actor;
            if (!member.isInactive && member.userId == userId) return true;
        }
    }
    return false;
}

// The connection counts from here for silence and rate, but not towards maxCcu until OnHello
// accepts it. An id that is used again replaces the old entry as a whole.
void RoomsCore::OnConnected(ConnectionId id, std::string source) {
    const std::int64_t now = _clock();
    Connection c{.id = id, .bucket = TokenBucket(_config.rateMessagesPerSecond, _config.rateBurst, now)};
    c.lastHeardMs = now;
    c.source = std::move(source);
    _connections.insert_or_assign(id, std::move(c));
    // The queue entry is not moved when the client is heard; ExpireSilent compares it with
    // lastHeardMs once it comes up.
    _silenceDeadlines.push({now + _config.serverTimeoutMs, id});
}

// Takes the later of the two times, so a report that arrives late cannot move lastHeardMs back and
// time the client out early.
void RoomsCore::NoteAlive(ConnectionId id, std::int64_t atMs) {
    auto it = _connections.find(id);
    if (it != _connections.end()) it->second.lastHeardMs = std::max(it->second.lastHeardMs, atMs);
}

void RoomsCore::OnMessage(ConnectionId id, std::span<const std::uint8_t> bytes) {
    auto it = _connections.find(id);
    if (it == _connections.end()) return;  // closed by us already; late bytes are ignored
    Connection& c = it->second;
    const std::int64_t now = _clock();
    c.lastHeardMs = std::max(c.lastHeardMs, now);
    ++_messagesIn;
    // The rate is checked before decoding, so messages over the limit cost no parsing. Drop erases
    // the connection behind c, hence the return right after it here and below.
    if (!c.bucket.Take(now)) {
        Drop(id, wire::DisconnectCause::RateLimited,
             "more than " + std::to_string(static_cast<int>(_config.rateMessagesPerSecond)) +
                 " messages per second");
        return;
    }
    auto decoded = wire::DecodeClientMessage(bytes, _config.limits);
    if (!decoded.ok()) {
        Drop(id, wire::DisconnectCause::ProtocolViolation, decoded.error().message);
        return;
    }
    // A keep-alive may overtake the hello on a busy client: it is harmless, so it is ignored.
    if (!c.greeted && std::holds_alternative<wire::Ping>(decoded.value())) return;
    Handle(c, std::move(decoded).value());
}

// For a link that is already gone: the same clean-up as Drop, without a farewell or a Close. The
// member is left inactive if the room allows it, so that the player can rejoin.
void RoomsCore::OnDisconnected(ConnectionId id) {
    auto it = _connections.find(id);
    if (it == _connections.end()) return;
    Connection& c = it->second;
    if (!c.roomKey.empty()) RemoveFromRoom(c, true);
    if (c.greeted) --_greetedCount;
    // Just the count kept for this connection is forgotten. The one kept per address stays until
    // it has been quiet for a while, so reconnecting does not clear the back-off.
    _connectionJoins.Forget(std::to_string(id));
    _connections.erase(it);
}

// Closes a connection from this side. Protocol and rate violations are counted and logged as
// warnings, other causes as plain information. An id that is no longer known is ignored, so a
// second drop does nothing.
void RoomsCore::Drop(ConnectionId id, wire::DisconnectCause cause, const std::string& why) {
    auto it = _connections.find(id);
    if (it == _connections.end()) return;
    if (cause == wire::DisconnectCause::ProtocolViolation || cause == wire::DisconnectCause::RateLimited) {
        ++_dropped;
        Log(wire::LogLevel::Warn, "connection " + std::to_string(id) + " dropped (" +
                                      wire::DisconnectCauseName(cause) + "): " + why);
    } else {
        Log(wire::LogLevel::Info,
            "connection " + std::to_string(id) + " closed (" + wire::DisconnectCauseName(cause) + ")");
    }
    // The reason has to be sent while the link still stands, so it goes out before the sink is
    // told to close.
    Send(id, wire::Disconnect{cause, why});
    // A member that was cut off may come back within its time-to-live, as after any other loss.
    Connection& c = it->second;
    if (!c.roomKey.empty()) RemoveFromRoom(c, true);
    if (c.greeted) --_greetedCount;
    _connectionJoins.Forget(std::to_string(id));
    // The entry is erased before the sink closes the link: should the closing come back as
    // OnDisconnected, it finds nothing and _greetedCount is not lowered twice.
    _connections.erase(it);
    _sink.Close(id, cause);
}

void RoomsCore::Shutdown() {
    // The ids are copied first because Drop erases from _connections, which would break a loop
    // over the table itself.
    std::vector<ConnectionId> ids;
    ids.reserve(_connections.size());
    for (const auto& [id, c] : _connections) ids.push_back(id);
    for (ConnectionId id : ids)
        Drop(id, wire::DisconnectCause::DisconnectByServerLogic, "the service is shutting down");
    // Rooms kept for inactive members or for their empty time-to-live are still here after the
    // drops. They go without a Release each, as Unregister gives up this server's names together.
    _rooms.clear();
    if (_config.directory && !IsMaster()) {
        if (auto s = _config.directory->Unregister(); !s) Log(wire::LogLevel::Warn, s.error().message);
    }
    _roomDeadlines = {};
    _silenceDeadlines = {};
    // Clearing the table skips the per-room accounting of ExpireRoom, so the total is set back by
    // hand.
    _roomBytes = 0;
}

// Must be called regularly, since silence, time-to-live and the heartbeat are acted on here.
// Expiry runs first, so the heartbeat reports the rooms and clients that are left.
void RoomsCore::Tick() {
    const std::int64_t now = _clock();
    ExpireSilent(now);
    ExpireRooms(now);
    // The directory's heartbeat, a few times per expiry.
    if (_config.directory && !IsMaster() && now - _lastRegisterMs >= _config.directory->serverTtlMs() / 4) {
        // Noted before the answer is known, so a directory that is down is asked again after a
        // quarter of the expiry (2500 ms by default) and not on each tick.
        _lastRegisterMs = now;
        auto s = _config.directory->Register(_rooms.size(), _greetedCount);
        // Logged when the state changes and not per heartbeat: one line when the directory stops
        // answering and one when it is back.
        if (!s && !_directoryDown) Log(wire::LogLevel::Warn, s.error().message);
        if (s && _directoryDown) Log(wire::LogLevel::Info, "the room directory answers again");
        _directoryDown = !s;
        // Forgotten after heartbeats late past the expiry: the rooms are put back, so that they
        // can be found by name and at random again.
        if (s && !s.value() && _registered) Reannounce();
        // The first heartbeat also answers false, because the server is new to the directory;
        // _registered keeps that from being taken for a forgotten server.
        if (s) _registered = true;
    }
    if (now - _lastForgetMs >= 10000) {
        _lastForgetMs = now;
        _connectionJoins.ForgetQuiet(now);
        _addressJoins.ForgetQuiet(now);
    }
}

// Claims and lists each room again after the directory has lost this server. A name that another
// server took meanwhile is logged, and the room here lives on with its members.
void RoomsCore::Reannounce() {
    Log(wire::LogLevel::Warn, "the room directory had forgotten this game server: its " +
                                  std::to_string(_rooms.size()) + " rooms are announced again");
    for (auto& [key, room] : _rooms) {
        auto holder = _config.directory->Claim(room->space(), room->name());
        if (holder && holder.value())
            Log(wire::LogLevel::Warn, "the room \"" + room->name() + "\" has a namesake on game server " +
                                          holder.value()->address + " since this one was forgotten");
        // Relist skips a room whose listing looks unchanged, so the flag is cleared to make it
        // send the entry again.
        room->listed = false;
        Relist(*room);
    }
}

// Each queue entry is a time to look again, not a verdict. With a timeout of 10000, a client
// connected at 0 comes up after 10000; if it was last heard at 7000 its entry goes back in for
// 17000.
void RoomsCore::ExpireSilent(std::int64_t now) {
    while (!_silenceDeadlines.empty() && _silenceDeadlines.top().atMs < now) {
        const ConnectionId id = _silenceDeadlines.top().id;
        _silenceDeadlines.pop();
        auto it = _connections.find(id);
        if (it == _connections.end()) continue;
        const std::int64_t due = it->second.lastHeardMs + _config.serverTimeoutMs;
        // An entry put back is due at now or later, and the loop takes entries strictly before
        // now, so it cannot pick the same one up again in this pass.
        if (due >= now) {
            _silenceDeadlines.push({due, id});
            continue;
        }
        Drop(id, wire::DisconnectCause::ServerTimeout,
             "nothing heard for " + std::to_string(_config.serverTimeoutMs) + " ms");
    }
}

// ExpireRoom puts back times later than now, which is what lets this loop end although it takes
// entries due exactly now.
void RoomsCore::ExpireRooms(std::int64_t now) {
    while (!_roomDeadlines.empty() && _roomDeadlines.top().atMs <= now) {
        const std::string key = _roomDeadlines.top().id;
        _roomDeadlines.pop();
        ExpireRoom(key, now);
    }
}

// Works out from the room's present state what has run out, so a deadline that is early, repeated
// or outdated by a rejoin does no harm. May erase the room: callers must not use a reference to it
// afterwards.
void RoomsCore::ExpireRoom(const std::string& key, std::int64_t now) {
    auto it = _rooms.find(key);
    if (it == _rooms.end()) return;
    Room& room = *it->second;
    // Collected first and removed after the loop, because ExpireMember erases from the table being
    // walked.
    std::vector<int> expired;
    const std::int64_t ttl = room.options().playerTtlMs;
    std::int64_t next = INT64_MAX;
    for (const auto& [actor, m] : room.members()) {
        if (!m.isInactive) continue;
        if (now - m.inactiveSinceMs >= ttl)
            expired.push_back(actor);
        else
            next = std::min(next, m.inactiveSinceMs + ttl);
    }
    for (int actor : expired) ExpireMember(room, actor);
    if (!expired.empty()) Relist(room);
    // An empty room is kept for its own time-to-live, and also while a member may still
    // rejoin it, so a rejoin allowed by the member time-to-live never finds the room gone.
    if (room.ActiveCount() == 0 && room.members().empty()) {
        // The empty time counts from when the last active member left, not from when the last
        // inactive one expired. If all leave at 0 with a member time of 60000 and an empty time of
        // 10000, the room goes at 60000 together with its last member; with an empty time of 90000
        // it stays until 90000.
        const std::int64_t removeAt = room.emptySinceMs() + room.options().emptyRoomTtlMs;
        if (now >= removeAt) {
            Log(wire::LogLevel::Debug, "room \"" + room.name() + "\" removed");
            if (_config.directory) {
                // Relist withdraws a room as soon as nobody is active in it, so the flag is still
                // set here when that call failed; the entry is tried once more before the name is
                // given up.
                if (room.listed) {
                    if (auto s =
                            _config.directory->Unlist(room.space(), room.name(), room.options().maxPlayers);
                        !s)
                        Log(wire::LogLevel::Warn, s.error().message);
                }
                if (auto s = _config.directory->Release(room.space(), room.name()); !s)
                    Log(wire::LogLevel::Warn, s.error().message);
            }
            // Needs the room, so it runs before the erase that destroys it.
            RoomRemoved(room);
            _rooms.erase(it);
            return;
        }
        next = std::min(next, removeAt);
    }
    // One entry for the earliest thing still to run out. A room with active members and no
    // inactive ones needs none: RemoveFromRoom calls here again when the last of them leaves.
    if (next != INT64_MAX) _roomDeadlines.push({next, key});
}

// The others were told of an inactive leave when the link was lost; the second MemberLeft, with
// false, says that the member will not be back.
void RoomsCore::ExpireMember(Room& room, int actor) {
    if (room.options().cleanupCacheOnLeave) DropCachedEventsOf(room, actor);
    EraseMember(room, actor);
    Broadcast(room, wire::MemberLeft{actor, false}, 0);
}

// ---- sending

void RoomsCore::SendShared(ConnectionId to, const SharedBytes& bytes) {
    ++_deliveries;
    _sink.Send(to, bytes);
}

void RoomsCore::Send(ConnectionId to, const wire::ServerMessage& message) {
    SendShared(to, std::make_shared<const wire::Bytes>(wire::Encode(message)));
}

// The message is encoded once, at the first member who can receive it, and the same bytes are
// shared by all; with no receiver nothing is encoded. An exceptActor of 0 leaves nobody out, as 0
// stands for no actor.
void RoomsCore::Broadcast(Room& room, const wire::ServerMessage& message, int exceptActor) {
    SharedBytes bytes;
    for (const auto& [actor, m] : room.members()) {
        if (m.isInactive || actor == exceptActor) continue;
        if (!bytes) bytes = std::make_shared<const wire::Bytes>(wire::Encode(message));
        SendShared(m.connection, bytes);
    }
}

// Refuses one request and keeps the connection, unlike Drop. The opcode goes back with the code so
// that the client can tell which request failed.
void RoomsCore::Fail(Connection& c, std::uint8_t op, int code, std::string message) {
    Log(wire::LogLevel::Debug, std::string("request ") + wire::ClientOpName(op) + " of connection " +
                                   std::to_string(c.id) + " refused (" + std::to_string(code) +
                                   "): " + message);
    Send(c.id, wire::OpFailed{op, code, std::move(message)});
}

// Four 32-bit draws give 32 hex digits. They come straight from the random device and not from
// _random, because the token is the proof that lets a client take a membership back.
std::string RoomsCore::NewToken() {
    std::random_device device;
    static const char* hex = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t v = device();
        for (int j = 0; j < 8; ++j, v >>= 4) token.push_back(hex[v & 15]);
    }
    return token;
}

// Draws 16 hex digits until the name is free among the rooms held here; across servers it is the
// directory look-up in OnCreate that settles whether the name is taken.
std::string RoomsCore::NewRoomName(const std::string& space) {
    static const char* hex = "0123456789abcdef";
    for (;;) {
        std::uint64_t v = _random();
        std::string name;
        for (int j = 0; j < 16; ++j, v >>= 4) name.push_back(hex[v & 15]);
        if (!_rooms.count(space + '\n' + name)) return name;
    }
}

// ---- requests

void RoomsCore::Handle(Connection& c, wire::ClientMessage&& message) {
    // Read before the dispatch, because the handlers may move parts out of the message.
    const std::uint8_t op = wire::OpcodeOf(message);
    if (!c.greeted && !std::holds_alternative<wire::Hello>(message)) {
        Drop(c.id, wire::DisconnectCause::ProtocolViolation, "the first message must be a hello");
        return;
    }
    // One handler per kind: a new kind does not compile until it is handled here.
    // clang-format off
    wire::Dispatch(message,
        [&](wire::Hello& m) { OnHello(c, m); },
        [&](wire::JoinLobby&) {
            if (!c.roomKey.empty())
                return Fail(c, op, OperationNotAllowed, "leave the room before joining the lobby");
            c.inLobby = true;
            Send(c.id, wire::JoinedLobby{});
        },
        [&](wire::LeaveLobby&) {
            if (!c.inLobby) return Fail(c, op, OperationNotAllowed, "not in the lobby");
            c.inLobby = false;
            Send(c.id, wire::LeftLobby{});
        },
        [&](wire::CreateRoom& m) { OnCreate(c, m); },
        [&](wire::JoinRoom& m) { OnJoin(c, m); },
        [&](wire::JoinRandomRoom& m) { OnJoinRandom(c, m); },
        [&](wire::LeaveRoom& m) { OnLeave(c, m); },
        [&](wire::SetMemberProperties& m) { OnSetMemberProperties(c, m); },
        [&](wire::SetRoomProperties& m) { OnSetRoomProperties(c, m); },
        [&](wire::SendRpc& m) { OnRpc(c, m); },
        [&](wire::RaiseEvent& m) { OnRaiseEvent(c, m); },
        [&](wire::SetMaster& m) { OnSetMaster(c, m); },
        [&](wire::HandOverMaster& m) { OnHandOverMaster(c, m); },
        [&](wire::Ping& m) { Send(c.id, wire::Pong{m.clientTimeMs, _clock()}); },
        [&](wire::Bye&) { Drop(c.id, wire::DisconnectCause::DisconnectByClientLogic, "goodbye"); },
        [&](wire::SetNickname& m) {
            if (m.nickname.size() > _config.maxNameLength)
                return Fail(c, op, InvalidOperation,
                            "nicknames are limited to " + std::to_string(_config.maxNameLength) + " bytes");
            // Kept on the connection even outside a room, since EnterRoom copies it into the
            // member; inside a room the member's copy is changed as well and everyone is told, the
            // sender included.
            c.nickname = m.nickname;
            Room* room = RoomOf(c);
            if (RoomMember* self = room ? room->Find(c.actor) : nullptr) {
                self->nickname = m.nickname;
                Broadcast(*room, wire::NicknameChanged{c.actor, std::move(m.nickname)}, 0);
            }
        });
    // clang-format on
}

// Admits a connection, or drops it: there is no OpFailed here, because a client without a valid
// hello can do nothing else. The connection is counted and marked only after the last check, so a
// refused one leaves _greetedCount alone.
void RoomsCore::OnHello(Connection& c, wire::Hello& m) {
    if (c.greeted) return Drop(c.id, wire::DisconnectCause::ProtocolViolation, "hello sent twice");
    if (m.protocol < wire::kOldestProtocolVersion || m.protocol > wire::kProtocolVersion)
        return Drop(c.id, wire::DisconnectCause::InvalidClient,
                    "protocol " + std::to_string(m.protocol) + " is not served; this service speaks " +
                        std::to_string(wire::kOldestProtocolVersion) + " to " +
                        std::to_string(wire::kProtocolVersion));
    if (m.appId.empty()) return Drop(c.id, wire::DisconnectCause::InvalidClient, "an app id is required");
    for (const std::string* s : {&m.appId, &m.gameVersion, &m.userId, &m.nickname})
        if (s->size() > _config.maxNameLength)
            return Drop(c.id, wire::DisconnectCause::InvalidClient,
                        "app id, version, user id and nickname are limited to " +
                            std::to_string(_config.maxNameLength) + " bytes");
    // With a limit of 5000 the client that finds 4999 others is let in and the next one is
    // refused; 0 switches the check off.
    if (_config.maxCcu > 0 && _greetedCount >= static_cast<std::size_t>(_config.maxCcu))
        return Drop(c.id, wire::DisconnectCause::MaxCcuReached,
                    "the service is at its limit of " + std::to_string(_config.maxCcu) + " concurrent users");
    c.greeted = true;
    c.protocol = m.protocol;
    ++_greetedCount;
    // The separator keeps app id "ab" with version "c" apart from "a" with "bc". Rooms are looked
    // up under this space, so clients of different versions do not meet.
    c.space = m.appId + '\x1f' + m.gameVersion;
    c.userId = std::move(m.userId);
    c.nickname = std::move(m.nickname);
    Send(c.id, wire::Welcome{_clock()});
}

Room* RoomsCore::RoomOf(const Connection& c) {
    if (c.roomKey.empty()) return nullptr;
    auto it = _rooms.find(c.roomKey);
    return it == _rooms.end() ? nullptr : it->second.get();
}

// Checks what can be refused locally before asking the directory, then makes the room and enters
// its creator; a master sends the client to a game server instead of making the room.
void RoomsCore::OnCreate(Connection& c, wire::CreateRoom& m) {
    const std::uint8_t op = wire::CreateRoom::kOpcode;
    if (!c.roomKey.empty()) return Fail(c, op, OperationNotAllowed, "already in a room; leave it first");
    if (m.name.size() > _config.maxNameLength)
        return Fail(c, op, InvalidOperation,
                    "room names are limited to " + std::to_string(_config.maxNameLength) + " bytes");
    auto& o = m.options;
    // Negative time-to-live means "as long as allowed"; both are capped so no room lives forever.
    for (std::int32_t* ttl : {&o.playerTtlMs, &o.emptyRoomTtlMs})
        if (*ttl < 0 || *ttl > _config.maxTtlMs) *ttl = _config.maxTtlMs;
    if (ValueMapBytes(o.customProperties) > _config.maxRoomPropertyBytes)
        return Fail(c, op, InvalidOperation, "room properties over the limit");
    std::string why;
    if (const int refused = RefuseNewRoom(c, why)) return Fail(c, op, refused, std::move(why));
    // A master passes the drawn name on to the client as well, so the room is made under it on the
    // assigned server.
    const std::string name = m.name.empty() ? NewRoomName(c.space) : m.name;
    const std::string key = c.space + '\n' + name;
    if (_rooms.count(key))
        return Fail(c, op, wire::ResultCode::RoomNameTaken, "a room named \"" + name + "\" exists");
    if (_config.directory) {
        // A name is one room across every game server that shares the directory. A master
        // only looks: the game server it sends the client to claims the name as it makes the room.
        auto holder =
            IsMaster() ? _config.directory->Find(c.space, name) : _config.directory->Claim(c.space, name);
        // A directory that cannot answer refuses the room, since its name could be in use on
        // another server. On a game server no refusal follows a successful Claim, so no name stays
        // claimed without its room.
        if (!holder) {
            Log(wire::LogLevel::Warn, holder.error().message);
            return Fail(c, op, wire::ResultCode::ServiceUnavailable, holder.error().message);
        }
        if (holder.value())
            return Fail(c, op, wire::ResultCode::RoomNameTaken,
                        "a room named \"" + name + "\" exists on game server " + holder.value()->address);
    }
    if (IsMaster()) {
        const std::string server = _config.placeNewRooms();
        if (server.empty())
            return Fail(c, op, wire::ResultCode::ServiceUnavailable, "no game server can take a room now");
        return SendTo(c, op, name, server);
    }
    auto room = std::make_unique<Room>(c.space, name, std::move(o), ++_roomSequence, _clock());
    room->SetPropertyBytes(ValueMapBytes(room->options().customProperties));
    // Ties the room to the connection that made it, for the limit on live rooms per creator.
    room->SetCreator(c.id);
    ++c.liveRoomsCreated;
    Room& ref = *room;
    ChangeBytes(ref, static_cast<std::ptrdiff_t>(RoomBytesAtCreation(ref)));
    // The system clock puts rooms of several servers on one scale of age. Milliseconds times 1000
    // leave room for the sequence: a room opened at 5 ms with sequence 1007 gets 5007, one at 6 ms
    // with sequence 8 gets 6008. Present-day values near 1.8e15 stay below 2^53, so the double
    // holds them exactly.
    ref.listOrder = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count()) *
                        1000.0 +
                    static_cast<double>(_roomSequence % 1000);
    _rooms.emplace(key, std::move(room));
    // If the creator is still inside when this comes up, ExpireRoom finds nothing to do and lets
    // the entry lapse.
    _roomDeadlines.push({ref.emptySinceMs() + ref.options().emptyRoomTtlMs, key});
    EnterRoom(c, ref, true);
}

// Adds a new member. The caller has already checked that the connection is in no room and that the
// room can take it; nothing is refused here.
void RoomsCore::EnterRoom(Connection& c, Room& room, bool created) {
    RoomMember member;
    member.actorNumber = room.TakeActorNumber();
    member.connection = c.id;
    member.userId = c.userId;
    member.nickname = c.nickname;
    member.rejoinToken = NewToken();
    const int actor = member.actorNumber;
    // Counted before the member is moved into the table, as it is empty afterwards; the actor
    // number is copied out for the same reason.
    ChangeBytes(room, static_cast<std::ptrdiff_t>(MemberBytes(member)));
    const RoomMember& self = room.members().emplace(actor, std::move(member)).first->second;
    c.roomKey = room.space() + '\n' + room.name();
    c.actor = actor;
    c.inLobby = false;
    // The master is always an active member, or none when every member is inactive.
    const bool becomesMaster = room.masterActor() == 0;
    // Set before the room is described, so the newcomer learns of its role from JoinedRoom and is
    // left out of MasterChanged. Applies to the first member of a new room and to one who joins
    // where all others are inactive.
    if (becomesMaster) room.SetMasterActor(actor);
    // The newcomer must know the room before anything that happens in it, so JoinedRoom goes first
    // and the cached events follow in the order they are stored.
    Send(c.id, wire::JoinedRoom{room.Describe(), actor, self.rejoinToken, created, false});
    Broadcast(room, wire::MemberJoined{room.Describe(self), false}, actor);
    if (becomesMaster && room.members().size() > 1) Broadcast(room, wire::MasterChanged{actor}, actor);
    for (const auto& e : room.eventCache()) Send(c.id, wire::EventData{e.sender, e.code, e.content});
    Relist(room);
}

void RoomsCore::SendTo(Connection& c, std::uint8_t op, const std::string& roomName,
                       const std::string& address) {
    // Splits at the last colon, so "host:7777" gives "host" and 7777. Without a colon, or with no
    // number after it, the port is 0 and the request is refused below before substr is reached.
    const auto colon = address.rfind(':');
    int port = 0;
    if (colon != std::string::npos) port = std::atoi(address.c_str() + colon + 1);
    if (c.protocol < 2 || port <= 0 || port > 65535)
        return Fail(c, op, wire::ResultCode::ServiceUnavailable,
                    "the room \"" + roomName + "\" is on game server " + address +
                        ": a client of protocol 1 connects there itself");
    Send(c.id, wire::GameServerAssigned{op, roomName, address.substr(0, colon), port});
}

// Brings the directory's entry in line with the room. To be called after any change of members,
// open or visible flags, or properties; it decides by itself whether the entry has to be written,
// replaced or withdrawn.
void RoomsCore::Relist(Room& room) {
    if (!_config.directory) return;
    const auto& o = room.options();
    const bool open = o.isOpen && o.isVisible && !room.IsFull() && room.ActiveCount() > 0;
    wire::ValueMap lobby;
    if (open)
        for (const auto& key : o.lobbyProperties)
            if (auto p = o.customProperties.find(key); p != o.customProperties.end()) lobby[key] = p->second;
    // The directory call holds up the caller, so it is skipped when nothing a random join could
    // see has changed: a closed room that is not listed, or a listed one with the same lobby
    // properties.
    if (open == room.listed && (!open || lobby == room.listedLobby)) return;
    const Status s =
        open ? _config.directory->List(room.space(), room.name(), o.maxPlayers, room.listOrder, lobby)
             : _config.directory->Unlist(room.space(), room.name(), o.maxPlayers);
    if (!s) {
        // Left as it was, so the next change tries again.
        Log(wire::LogLevel::Warn, s.error().message);
        return;
    }
    // These record what the directory was last told successfully, which is what the comparison
    // above relies on.
    room.listed = open;
    room.listedLobby = std::move(lobby);
}

// Joins by name, or takes an earlier membership back when rejoinActor is set. A room found here is
// joined without asking the directory, which is needed just for names this server does not hold.
void RoomsCore::OnJoin(Connection& c, wire::JoinRoom& m) {
    const std::uint8_t op = wire::JoinRoom::kOpcode;
    if (!c.roomKey.empty()) return Fail(c, op, OperationNotAllowed, "already in a room; leave it first");
    // Checked before the look-up, so a client that has to wait does not learn whether the name
    // exists.
    if (const std::int64_t wait = JoinWaitMs(c))
        return Fail(c, op, wire::ResultCode::JoinThrottled,
                    "too many failed joins by name; try again in " + std::to_string(wait) + " ms");
    auto it = _rooms.find(c.space + '\n' + m.name);
    if (it == _rooms.end()) {
        if (_config.directory) {
            auto holder = _config.directory->Find(c.space, m.name);
            if (!holder) {
                // A directory error is answered like an unknown name. So is an entry that names
                // this very server, since the room is no longer in its table.
                Log(wire::LogLevel::Warn, holder.error().message);
            } else if (holder.value() && holder.value()->serverId != _config.directory->serverId()) {
                // Sending a client where the room is tells no more than its join there would.
                if (c.protocol >= 2) return SendTo(c, op, m.name, holder.value()->address);
                JoinFailed(c);
                return Fail(c, op, wire::ResultCode::NoSuchRoom,
                            "the room \"" + m.name + "\" is on game server " + holder.value()->address +
                                ": connect there to join it");
            }
        }
        JoinFailed(c);
        return Fail(c, op, wire::ResultCode::NoSuchRoom, "no room named \"" + m.name + "\"");
    }
    Room& room = *it->second;
    // The member is still in the room's table, so a rejoin passes over the open, full and byte
    // checks that a new member has to meet.
    if (m.rejoinActor != 0) {
        RoomMember* member = room.Find(m.rejoinActor);
        // An unknown actor and a wrong token get the same answer, and both count as failed joins.
        if (!member || !ConstantTimeEquals(member->rejoinToken, m.rejoinToken)) {
            JoinFailed(c);
            return Fail(c, op, wire::ResultCode::NoInactiveMemberToRejoin,
                        "no inactive member " + std::to_string(m.rejoinActor) + " to rejoin as in \"" +
                            m.name + "\"");
        }
        if (!member->isInactive) {
            // The old link has not timed out yet: the new connection takes the membership over.
            const ConnectionId old = member->connection;
            if (auto oc = _connections.find(old); oc != _connections.end()) {
                // With the key cleared, Drop does not take the old connection out of the room.
                // Otherwise the others would see a leave, the master role could move, and with a
                // member time-to-live of 0 the member that this code still points to would be
                // erased.
                oc->second.roomKey.clear();
                Drop(old, wire::DisconnectCause::DisconnectByServerLogic, "replaced by a newer connection");
            }
        }
        // The member keeps its actor number, properties and token; only its link changes. A
        // deadline still queued from its absence has no effect, as ExpireRoom skips active
        // members.
        member->isInactive = false;
        member->connection = c.id;
        c.roomKey = it->first;
        c.actor = member->actorNumber;
        c.inLobby = false;
        const bool becomesMaster = room.masterActor() == 0;
        if (becomesMaster) room.SetMasterActor(member->actorNumber);
        Send(c.id, wire::JoinedRoom{room.Describe(), member->actorNumber, member->rejoinToken, false, true});
        Broadcast(room, wire::MemberJoined{room.Describe(*member), true}, member->actorNumber);
        if (becomesMaster && room.ActiveCount() > 1) Broadcast(room, wire::MasterChanged{c.actor}, c.actor);
        // The whole cache is sent again, including events the member had received before it was
        // cut off.
        for (const auto& e : room.eventCache()) Send(c.id, wire::EventData{e.sender, e.code, e.content});
        Relist(room);
        return;
    }
    if (!room.options().isOpen)
        return Fail(c, op, wire::ResultCode::RoomClosed, "room \"" + m.name + "\" is closed");
    if (room.IsFull()) return Fail(c, op, wire::ResultCode::RoomFull, "room \"" + m.name + "\" is full");
    if (!Fits(room, JoinerBytes(c)))
        return Fail(c, op, wire::ResultCode::RoomFull, "room \"" + m.name + "\" holds its limit of bytes");
    EnterRoom(c, room, false);
}

// Takes the oldest room that matches. The directory is tried first; its false means that nothing
// has been answered yet, and the rooms of this server are then searched.
void RoomsCore::OnJoinRandom(Connection& c, wire::JoinRandomRoom& m) {
    const std::uint8_t op = wire::JoinRandomRoom::kOpcode;
    if (!c.roomKey.empty()) return Fail(c, op, OperationNotAllowed, "already in a room; leave it first");
    if (JoinRandomThroughDirectory(c, m)) return;
    Room* best = nullptr;
    // The table is sorted by key, so the rooms of one space lie side by side. The line break ends
    // the prefix, which keeps version "1" from running on into the rooms of version "10".
    const std::string prefix = c.space + '\n';
    for (auto it = _rooms.lower_bound(prefix); it != _rooms.end() && it->first.starts_with(prefix); ++it) {
        Room& room = *it->second;
        const auto& o = room.options();
        if (!o.isOpen || !o.isVisible || room.IsFull() || room.ActiveCount() == 0) continue;
        if (!Fits(room, JoinerBytes(c))) continue;
        if (m.expectedMaxPlayers != 0 && o.maxPlayers != m.expectedMaxPlayers) continue;
        bool matches = true;
        for (const auto& [key, value] : m.filter) {
            // A filter on a property that is not shown in the lobby matches nothing, even if the
            // value is right, so the answer does not reveal it. The directory search behaves
            // alike, as it sees lobby properties alone.
            const bool listed =
                std::find(o.lobbyProperties.begin(), o.lobbyProperties.end(), key) != o.lobbyProperties.end();
            auto p = o.customProperties.find(key);
            if (!listed || p == o.customProperties.end() || !(p->second == value)) {
                matches = false;
                break;
            }
        }
        if (matches && (!best || room.sequence() < best->sequence())) best = &room;
    }
    if (!best) return Fail(c, op, wire::ResultCode::NoRandomMatchFound, "no open room matches");
    EnterRoom(c, *best, false);
}

// The oldest open room of every server that shares the directory, as on one server; the local
// walk below stays the way when the directory cannot answer.
bool RoomsCore::JoinRandomThroughDirectory(Connection& c, const wire::JoinRandomRoom& m) {
    if (!_config.directory) return false;
    // The store selects by space and seats; the filter is applied here, on the decoded properties.
    // True is returned once the client has been answered, false while it still waits for a reply.
    auto open = _config.directory->OpenRooms(c.space, m.expectedMaxPlayers);
    if (!open) {
        Log(wire::LogLevel::Warn, open.error().message);
        return false;
    }
    for (const auto& listed : open.value()) {
        if (!Matches(listed.lobby, m.filter)) continue;
        if (listed.holder.serverId != _config.directory->serverId()) {
            // A client of protocol 1 cannot be sent to another server, so the search goes on to
            // the next room.
            if (c.protocol < 2) continue;
            SendTo(c, wire::JoinRandomRoom::kOpcode, listed.name, listed.holder.address);
            return true;
        }
        auto it = _rooms.find(c.space + '\n' + listed.name);
        // A listing can lag behind the room it describes, so the room is looked up and its state
        // checked again before anyone enters.
        if (it == _rooms.end()) continue;
        Room& room = *it->second;
        if (!room.options().isOpen || room.IsFull() || !Fits(room, JoinerBytes(c))) continue;
        EnterRoom(c, room, false);
        return true;
    }
    return false;
}

// LeftRoom goes out after the removal, so the client can create or join again as soon as it reads
// it.
void RoomsCore::OnLeave(Connection& c, const wire::LeaveRoom& m) {
    if (c.roomKey.empty()) return Fail(c, wire::LeaveRoom::kOpcode, OperationNotAllowed, "not in a room");
    RemoveFromRoom(c, m.becomeInactive);
    Send(c.id, wire::LeftRoom{});
}

// Runs after the member has been erased or marked inactive. With nobody active left the role
// becomes 0, and the next one to enter or rejoin takes it.
void RoomsCore::MasterLeaving(Room& room, int actor) {
    if (room.masterActor() != actor) return;
    const int next = room.NextActiveAfter(actor);
    room.SetMasterActor(next);
    if (next != 0) Broadcast(room, wire::MasterChanged{next}, 0);
}

// The one way out of a room, shared by a leave, a drop and a lost link. It clears the connection's
// side first, then the member's, then settles the master role, the listing and the expiry. The
// room may be gone when it returns.
void RoomsCore::RemoveFromRoom(Connection& c, bool becomeInactive) {
    Room* room = RoomOf(c);
    const int actor = c.actor;
    // The key is still needed for the deadlines below, so it is moved out before the field is
    // cleared.
    const std::string key = std::move(c.roomKey);
    c.roomKey.clear();
    c.actor = 0;
    if (!room) return;
    RoomMember* member = room->Find(actor);
    if (!member) return;
    const std::int64_t now = _clock();
    // A wish to become inactive counts only where the room has a member time-to-live; at 0 the
    // member is removed at once.
    if (becomeInactive && room->options().playerTtlMs > 0) {
        member->isInactive = true;
        member->connection = 0;
        member->inactiveSinceMs = now;
        _roomDeadlines.push({now + room->options().playerTtlMs, key});
        Broadcast(*room, wire::MemberLeft{actor, true}, actor);
    } else {
        if (room->options().cleanupCacheOnLeave) DropCachedEventsOf(*room, actor);
        EraseMember(*room, actor);
        Broadcast(*room, wire::MemberLeft{actor, false}, actor);
    }
    MasterLeaving(*room, actor);
    Relist(*room);
    // Comes last because ExpireRoom may erase the room. With no members left and an empty time of
    // 0 it goes right here, without waiting for a tick; otherwise the next deadline is queued.
    if (room->ActiveCount() == 0) {
        room->SetEmptySinceMs(now);
        ExpireRoom(key, now);
    }
}

// Merges the given keys into the caller's own properties; an actor number of 0 means the caller.
// Keys that are not named keep their values.
void RoomsCore::OnSetMemberProperties(Connection& c, wire::SetMemberProperties& m) {
    const std::uint8_t op = wire::SetMemberProperties::kOpcode;
    Room* room = RoomOf(c);
    if (!room) return Fail(c, op, OperationNotAllowed, "not in a room");
    if (m.actorNumber != 0 && m.actorNumber != c.actor)
        return Fail(c, op, OperationNotAllowed, "a member may set only its own properties");
    RoomMember* selfPtr = room->Find(c.actor);
    if (!selfPtr) return Fail(c, op, OperationNotAllowed, "not a member of the room");
    RoomMember& self = *selfPtr;
    // Merged in a copy, so that a refusal leaves the member as it was.
    wire::PropertyTable merged = self.properties;
    for (const auto& [k, v] : m.properties) merged[k] = v;
    const std::size_t bytes = PropertyBytes(merged);
    if (bytes > _config.maxMemberPropertyBytes)
        return Fail(c, op, InvalidOperation,
                    "member properties would take " + std::to_string(bytes) + " bytes; the limit is " +
                        std::to_string(_config.maxMemberPropertyBytes));
    // Signed, because replacing a value with a shorter one gives a negative number: from 300 to
    // 250 bytes is -50. A change that shrinks skips the check of the room's limit.
    const auto delta = static_cast<std::ptrdiff_t>(bytes) - static_cast<std::ptrdiff_t>(self.propertyBytes);
    if (delta > 0 && !Fits(*room, static_cast<std::size_t>(delta)))
        return Fail(c, op, InvalidOperation, "the room holds its limit of bytes");
    ChangeBytes(*room, delta);
    self.properties = std::move(merged);
    self.propertyBytes = bytes;
    // Only the changed keys are sent. The sender gets them too if the room is set so, and
    // otherwise relies on its own copy.
    Broadcast(*room, wire::MemberPropertiesChanged{c.actor, std::move(m.properties)},
              room->options().broadcastPropsChangeToAll ? 0 : c.actor);
}

// Open to any member, not just the master. As with member properties, the merge is done in a copy
// and sizes are checked before anything is changed.
void RoomsCore::OnSetRoomProperties(Connection& c, wire::SetRoomProperties& m) {
    const std::uint8_t op = wire::SetRoomProperties::kOpcode;
    Room* room = RoomOf(c);
    if (!room) return Fail(c, op, OperationNotAllowed, "not in a room");
    auto& o = room->options();
    wire::ValueMap merged = o.customProperties;
    for (const auto& [k, v] : m.properties) merged[k] = v;
    const std::size_t bytes = ValueMapBytes(merged);
    if (bytes > _config.maxRoomPropertyBytes)
        return Fail(c, op, InvalidOperation, "room properties over the limit");
    const auto delta =
        static_cast<std::ptrdiff_t>(bytes) - static_cast<std::ptrdiff_t>(room->propertyBytes());
    if (delta > 0 && !Fits(*room, static_cast<std::size_t>(delta)))
        return Fail(c, op, InvalidOperation, "the room holds its limit of bytes");
    ChangeBytes(*room, delta);
    o.customProperties = std::move(merged);
    room->SetPropertyBytes(bytes);
    // A negative value leaves the flag alone, 1 sets it and any other clears it, so one message
    // can change properties, flags or both.
    if (m.setOpen >= 0) o.isOpen = m.setOpen == 1;
    if (m.setVisible >= 0) o.isVisible = m.setVisible == 1;
    Broadcast(*room, wire::RoomPropertiesChanged{std::move(m.properties), o.isOpen, o.isVisible},
              o.broadcastPropsChangeToAll ? 0 : c.actor);
    // Needed after the flags and the properties alike, since each can change what a random join
    // may see.
    Relist(*room);
}

void RoomsCore::OnRpc(Connection& c, wire::SendRpc& m) {
    const std::uint8_t op = wire::SendRpc::kOpcode;
    Room* room = RoomOf(c);
    if (!room) return Fail(c, op, OperationNotAllowed, "not in a room");
    if (m.method.empty() || m.method.size() > _config.maxMethodLength)
        return Fail(c, op, InvalidOperation,
                    "a remote call needs a method name of at most " +
                        std::to_string(_config.maxMethodLength) + " bytes");
    // The caller's number is taken from the connection and not from the message, so a member
    // cannot send a call in another's name.
    wire::RpcCall call{c.actor, m.viewId, std::move(m.method), std::move(m.args)};
    switch (m.target) {
        case wire::RpcTarget::All:  // the sender ran it itself already
        case wire::RpcTarget::Others:
            Broadcast(*room, call, c.actor);
            break;
        case wire::RpcTarget::One: {
            RoomMember* target = room->Find(m.targetActor);
            if (!target)
                return Fail(c, op, InvalidOperation,
                            "no member " + std::to_string(m.targetActor) + " in the room");
            // An inactive target cannot receive; the call is dropped as it would be on the wire.
            if (!target->isInactive) Send(target->connection, call);
            break;
        }
    }
}

// Stores the event for later joiners if asked, then delivers it. Both happen in one call, so a
// member who joins gets it from the cache or live, not twice.
void RoomsCore::OnRaiseEvent(Connection& c, wire::RaiseEvent& m) {
    const std::uint8_t op = wire::RaiseEvent::kOpcode;
    Room* room = RoomOf(c);
    if (!room) return Fail(c, op, OperationNotAllowed, "not in a room");
    // A cache that is full refuses the whole request: the event is not delivered either, so
    // present and later members do not end up with different histories.
    if (m.caching == wire::EventCaching::AddToRoomCache) {
        if (room->eventCache().size() >= _config.maxCachedEvents)
            return Fail(
                c, op, wire::ResultCode::CacheLimitReached,
                "the room's event cache holds its limit of " + std::to_string(_config.maxCachedEvents));
        // The content is copied here because it is moved into the live event below.
        CachedEvent cached{c.actor, m.code, m.content};
        if (!Fits(*room, CachedEventBytes(cached)))
            return Fail(c, op, wire::ResultCode::CacheLimitReached,
                        "the room holds its limit of " + std::to_string(_config.maxRoomBytes) + " bytes");
        CacheEvent(*room, std::move(cached));
    }
    wire::EventData event{c.actor, m.code, std::move(m.content)};
    switch (m.receivers) {
        case wire::EventReceivers::Others:
            Broadcast(*room, event, c.actor);
            break;
        case wire::EventReceivers::All:
            Broadcast(*room, event, 0);
            break;
        case wire::EventReceivers::MasterClient:
            // Without an active master there is no receiver, and the event is dropped without an
            // error.
            if (RoomMember* master = room->Find(room->masterActor()); master && !master->isInactive)
                Send(master->connection, event);
            break;
    }
}

void RoomsCore::OnHandOverMaster(Connection& c, const wire::HandOverMaster& m) {
    Room* room = RoomOf(c);
    if (!room) return Fail(c, wire::HandOverMaster::kOpcode, OperationNotAllowed, "not in a room");
    // Moot once the role has moved on (another member's hand-over came first): not a failure.
    if (room->masterActor() != m.fromActor) return;
    SwitchMaster(c, *room, wire::HandOverMaster::kOpcode, m.toActor);
}

// Unlike a hand-over, it does not name the master it expects to replace, so of two requests the
// later one wins.
void RoomsCore::OnSetMaster(Connection& c, const wire::SetMaster& m) {
    Room* room = RoomOf(c);
    if (!room) return Fail(c, wire::SetMaster::kOpcode, OperationNotAllowed, "not in a room");
    SwitchMaster(c, *room, wire::SetMaster::kOpcode, m.actorNumber);
}

// Shared by both requests. An inactive target is refused, because the master has to be able to
// receive; the change is told to everyone, the sender included.
void RoomsCore::SwitchMaster(Connection& c, Room& room, std::uint8_t op, int actor) {
    RoomMember* target = room.Find(actor);
    if (!target || target->isInactive)
        return Fail(c, op, InvalidOperation, "member " + std::to_string(actor) + " is not an active member");
    if (room.masterActor() == actor) return;  // already master: nothing switches
    room.SetMasterActor(actor);
    Broadcast(room, wire::MasterChanged{actor}, 0);
}

}  // namespace varn::rooms
