/*
 * Turns control lines and datagrams into replies and forwarded copies. An opened connection gets a
 * session, a login gives it a number and a secret, and a join puts it in a channel. A bind
 * datagram carrying that number and secret ties a UDP address to the session, before or after the
 * join; media from that address then goes to the channel's other bound members. _sessions owns the
 * sessions, while the other maps and the member lists hold plain pointers to them, so
 * OnControlClosed must clear those before it frees one.
 */
#include "services/voice/VoiceCore.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "sdk/wire/VoicePackets.h"

namespace varn::voice {

using json = nlohmann::json;

namespace {

// Refusals of the control protocol, beside the token codes (4001 to 4008).
constexpr int kBadRequest = 4100;
constexpr int kNotLoggedIn = 4101;
constexpr int kChannelFull = 4102;
constexpr int kTooManySessions = 4103;
constexpr int kAlreadyLoggedIn = 4104;

// Two digits a byte, high half first: 0x3c gives 3 and 12, written "3c".
std::string Hex(const uint8_t* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// A missing field and one of another type both give an empty string; get would throw on the
// latter.
std::string Text(const json& j, const char* field) {
    auto it = j.find(field);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json ParticipantJson(uint32_t id, const std::string& user, bool muted) {
    return json{{"id", id}, {"user", user}, {"muted", muted}};
}

}  // namespace

VoiceCore::VoiceCore(VoiceConfig config, VoiceSink& sink, wire::LogSink log)
    : _config(std::move(config)), _sink(sink), _log(std::move(log)) {}

VoiceCore::~VoiceCore() = default;

void VoiceCore::Log(wire::LogLevel level, const std::string& line) const {
    if (_log) _log(level, line);
}

// The session lives behind a unique_ptr, so its address stays the same when the map rehashes and
// the raw pointers kept elsewhere stay valid. The id must not belong to a session that is still
// open: the assignment would free one that other maps may point to.
void VoiceCore::OnControlOpened(ControlId id) {
    auto s = std::make_unique<Session>();
    s->control = id;
    _sessions[id] = std::move(s);
}

void VoiceCore::OnControlClosed(ControlId id) {
    auto it = _sessions.find(id);
    if (it == _sessions.end()) return;
    Session& s = *it->second;
    Leave(s);
    // A session whose address was taken over by another has bound set to false, so this cannot
    // erase the new holder's entry.
    if (s.bound) _byEndpoint.erase(s.endpoint);
    if (s.loggedIn) {
        _sessionsById.erase(s.id);
        Log(wire::LogLevel::Debug, "logout of " + s.user);
    }
    _sessions.erase(it);
}

// The connection stays open after a refusal, so the client can send another request; a line that
// is no request at all closes it instead.
void VoiceCore::Refuse(Session& s, std::string_view op, int code, const std::string& message) {
    _sink.SendControl(s.control,
                      json{{"op", op}, {"ok", false}, {"code", code}, {"message", message}}.dump());
}

void VoiceCore::OnControlLine(ControlId id, std::string_view line, int64_t nowMs) {
    auto it = _sessions.find(id);
    if (it == _sessions.end()) return;
    Session& s = *it->second;
    // With exceptions off, text that does not parse gives a discarded value, which is not an
    // object, so the test below catches it too.
    const json m = json::parse(line, nullptr, false);
    if (line.size() > _config.maxControlLineBytes || !m.is_object() || !m.contains("op") ||
        !m["op"].is_string()) {
        Log(wire::LogLevel::Warn, "dropped a control connection: not a request");
        _sink.SendControl(id,
                          json{{"op", "error"}, {"code", kBadRequest}, {"message", "not a request"}}.dump());
        _sink.CloseControl(id);
        // Frees the session, so s must not be used after this call.
        OnControlClosed(id);
        return;
    }
    const std::string op = m["op"].get<std::string>();
    if (op == "login") {
        Login(s, Text(m, "user"), Text(m, "token"), nowMs);
    } else if (!s.loggedIn) {
        Refuse(s, op, kNotLoggedIn, "log in first");
    } else if (op == "join") {
        Join(s, Text(m, "channel"), Text(m, "token"), nowMs);
    } else if (op == "leave") {
        // Read before Leave clears the channel: the reply is ok only if there was one to leave.
        const bool was = s.channel != nullptr;
        Leave(s);
        _sink.SendControl(id, json{{"op", "leave"}, {"ok", was}}.dump());
    } else if (op == "mute") {
        SetMuted(s, m.value("muted", false));
    } else {
        Refuse(s, op, kBadRequest, "unknown request \"" + op + "\"");
    }
}

void VoiceCore::Login(Session& s, const std::string& user, const std::string& token, int64_t nowMs) {
    if (s.loggedIn) return Refuse(s, "login", kAlreadyLoggedIn, "this connection is logged in already");
    // Checked before the token is verified, so a login refused here does not use up its nonce.
    if (_sessionsById.size() >= _config.maxSessions)
        return Refuse(s, "login", kTooManySessions, "the voice service is full");
    auto claims = tokens::VerifyToken(token, _config.tokenKey,
                                      {_config.issuer, user, "", std::string(tokens::kActionLogin)}, nowMs);
    // The nonce is recorded only once the token has passed verification; a refused token leaves
    // nothing in the ledger. A replay is turned into an error here so that both kinds of refusal
    // share the path below.
    if (claims && !_nonces.Use(claims.value().nonce, claims.value().expiresAtMs, nowMs))
        claims = Error{int(tokens::TokenError::Replayed), "the access token was used before"};
    if (!claims) {
        Log(wire::LogLevel::Warn, "refused a login: " + claims.error().message);
        return Refuse(s, "login", claims.error().code, claims.error().message);
    }
    s.loggedIn = true;
    s.user = user;
    // Numbers go up and wrap after 4294967295; 0 is skipped, as is a number still held by a
    // long-lived session, because datagrams find their session by it.
    do s.id = ++_nextSessionId;
    while (s.id == 0 || _sessionsById.count(s.id));
    _sessionsById[s.id] = &s;
    RAND_bytes(s.secret, sizeof s.secret);
    s.tokens = _config.packetBurst;
    s.lastRefillMs = nowMs;
    _sink.SendControl(
        s.control,
        json{{"op", "login"}, {"ok", true}, {"session", s.id}, {"secret", Hex(s.secret, sizeof s.secret)}}
            .dump());
}

// Moves the session into the named channel. The token must name the logged-in user and this
// channel, and it is spent once verified, so a join refused further down needs a new one.
void VoiceCore::Join(Session& s, const std::string& name, const std::string& token, int64_t nowMs) {
    if (name.empty() || name.size() > 128)
        return Refuse(s, "join", kBadRequest, "a channel name is 1 to 128 bytes");
    auto claims = tokens::VerifyToken(
        token, _config.tokenKey, {_config.issuer, s.user, name, std::string(tokens::kActionJoin)}, nowMs);
    if (claims && !_nonces.Use(claims.value().nonce, claims.value().expiresAtMs, nowMs))
        claims = Error{int(tokens::TokenError::Replayed), "the access token was used before"};
    if (!claims) {
        Log(wire::LogLevel::Warn, "refused a join of " + s.user + ": " + claims.error().message);
        return Refuse(s, "join", claims.error().code, claims.error().message);
    }
    if (s.channel && s.channel->name == name)
        return Refuse(s, "join", kBadRequest, "already in that channel");
    // Creates an empty entry for an unknown name. If the limit then refuses even the first member,
    // the entry is erased again, so no channel without members stays in the map.
    auto& slot = _channels[name];
    if (!slot) {
        slot = std::make_unique<Channel>();
        slot->name = name;
    }
    if (slot->members.size() >= _config.maxParticipantsPerChannel) {
        if (slot->members.empty()) _channels.erase(name);
        return Refuse(s, "join", kChannelFull, "the channel is full");
    }
    // Leave may erase the old channel from the map. The name check above makes sure that is a
    // different one, so this pointer survives the call.
    Channel* channel = slot.get();
    Leave(s);  // one channel at a time
    channel->members.push_back(&s);
    s.channel = channel;
    // The list includes the joiner itself, which finds its own entry through "self"; the others
    // hear of it through "added".
    json participants = json::array();
    for (const Session* m : channel->members)
        participants.push_back(ParticipantJson(m->id, m->user, m->muted));
    _sink.SendControl(s.control, json{{"op", "join"},
                                      {"ok", true},
                                      {"channel", name},
                                      {"self", s.id},
                                      {"participants", std::move(participants)}}
                                     .dump());
    Broadcast(
        *channel,
        json{{"op", "added"}, {"channel", name}, {"participant", ParticipantJson(s.id, s.user, s.muted)}}
            .dump(),
        &s);
}

// Does nothing without a channel. The session is taken off the list before the broadcast, so it
// gets no "removed" about itself, and the last member out frees the channel, after which c is
// gone.
void VoiceCore::Leave(Session& s) {
    Channel* c = s.channel;
    if (!c) return;
    s.channel = nullptr;
    std::erase(c->members, &s);
    if (c->members.empty()) {
        _channels.erase(c->name);
        return;
    }
    Broadcast(
        *c,
        json{{"op", "removed"}, {"channel", c->name}, {"participant", ParticipantJson(s.id, s.user, s.muted)}}
            .dump(),
        nullptr);
}

// The flag belongs to the session, not the channel: set before a join or kept across one, it shows
// up in the participant entries sent then. Repeating the current value sends nothing.
void VoiceCore::SetMuted(Session& s, bool muted) {
    if (s.muted == muted) return;
    s.muted = muted;
    if (s.channel)
        Broadcast(*s.channel,
                  json{{"op", "updated"},
                       {"channel", s.channel->name},
                       {"participant", ParticipantJson(s.id, s.user, muted)}}
                      .dump(),
                  &s);
}

// Walks the live member list, so the sink must not call back into the core from SendControl: a
// close handled there would change the list during the loop.
void VoiceCore::Broadcast(Channel& c, const std::string& line, const Session* except) {
    for (Session* m : c.members)
        if (m != except) _sink.SendControl(m->control, line);
}

// A token bucket refilled by elapsed time. With the defaults, 75 a second and a burst of 100, a
// gap of 40 ms adds 3 tokens and an empty bucket is full again after about 1.3 seconds. If the
// clock steps back, nothing is added until it passes the last refill time.
bool VoiceCore::TakeToken(Session& s, int64_t nowMs) {
    if (nowMs > s.lastRefillMs) {
        s.tokens = std::min(_config.packetBurst,
                            s.tokens + double(nowMs - s.lastRefillMs) * _config.packetsPerSecond / 1000.0);
        s.lastRefillMs = nowMs;
    }
    if (s.tokens < 1.0) return false;
    s.tokens -= 1.0;
    return true;
}

// Handles media, bind and ping by the first byte; whatever fits none of them counts as dropped.
// Replies and copies go into out, which the caller sends.
void VoiceCore::OnDatagram(Endpoint from, std::span<const uint8_t> bytes, int64_t nowMs, ForwardBatch& out) {
    ++_datagramsIn;
    if (bytes.empty() || bytes.size() > _config.maxDatagramBytes) {
        ++_dropped;
        return;
    }
    const uint8_t type = bytes[0];
    if (type == kMedia) {
        auto it = _byEndpoint.find(from);
        if (it == _byEndpoint.end() || bytes.size() <= kMediaHeaderBytes) {
            ++_dropped;
            return;
        }
        Session& s = *it->second;
        // The channel is tested first, so media sent outside a channel costs no token.
        if (!s.channel || !TakeToken(s, nowMs)) {
            ++_dropped;
            return;
        }
        // One rewritten copy, handed to every other member.
        const std::size_t size = bytes.size() + (kRelayedHeaderBytes - kMediaHeaderBytes) + 0;
        // The type byte is replaced and the sender's id put in after it. A datagram of 100 bytes
        // fills 104: the type, 4 bytes of id, then the 99 bytes after the old type. The pointer is
        // good only until the next Append, which may move the storage.
        uint8_t* p = out.Append(size);
        p[0] = kRelayedMedia;
        PutU32(p + 1, s.id);
        std::memcpy(p + 5, bytes.data() + 1, bytes.size() - 1);
        for (const Session* m : s.channel->members) {
            if (m == &s || !m->bound) continue;
            out.SendLast(m->endpoint);
            ++_forwarded;
        }
        return;
    }
    if (type == kBind && bytes.size() == kBindBytes) {
        auto it = _sessionsById.find(GetU32(bytes.data() + 1));
        // The comparison takes the same time wherever the bytes differ, so timing does not tell
        // how much of a guessed secret was right.
        if (it == _sessionsById.end() ||
            CRYPTO_memcmp(it->second->secret, bytes.data() + 5, kSecretBytes) != 0) {
            ++_dropped;
            return;
        }
        Session& s = *it->second;
        // A client whose address changed binds again; its old entry goes first, so a session has
        // at most one address in the map.
        if (s.bound && s.endpoint != from) _byEndpoint.erase(s.endpoint);
        auto [slot, fresh] = _byEndpoint.emplace(from, &s);
        if (!fresh && slot->second != &s) {
            // The address belonged to another session (a client that restarted on the same port).
            slot->second->bound = false;
            slot->second = &s;
        }
        s.endpoint = from;
        s.bound = true;
        uint8_t* p = out.Append(5);
        p[0] = kBound;
        PutU32(p + 1, s.id);
        out.SendLast(from);
        return;
    }
    // Answered only for a bound address; the 8 bytes after the type return unchanged, so the
    // sender can match the reply to its ping.
    if (type == kPing && bytes.size() == 9 && _byEndpoint.count(from)) {
        uint8_t* p = out.Append(9);
        p[0] = kPong;
        std::memcpy(p + 1, bytes.data() + 1, 8);
        out.SendLast(from);
        return;
    }
    ++_dropped;
}

// Sessions counts logged-in ones, not open connections. Forwarded counts copies, so one frame sent
// to three members adds 3.
VoiceStats VoiceCore::stats() const {
    return VoiceStats{_sessionsById.size(), _channels.size(), _datagramsIn, _forwarded, _dropped};
}

}  // namespace varn::voice
