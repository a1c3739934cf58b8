/*
 * Records which server holds which room and which rooms are open to random joins. RoomDirectory
 * turns spaces, names and seat counts into keys and passes them with its own server id to a
 * DirectoryStore, either Redis scripts or maps in memory. A claim or listing counts only while its
 * server is registered, so Register has to come before Claim and, with Redis, be repeated within
 * the server's time to live. Lobby properties are encoded on the way in by List and decoded on the
 * way out by OpenRooms.
 */
#include "services/rooms/RoomDirectory.h"

#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include "sdk/wire/Codec.h"
#include "sdk/wire/ResultCodes.h"

namespace varn::rooms {

using redis::Reply;
using redis::Script;

namespace {

// Keeps the message but replaces the code, so callers see ServiceUnavailable whatever code the
// Redis client used.
Error Unavailable(const Error& e) {
    return Error{wire::ResultCode::ServiceUnavailable, "the room directory is unavailable: " + e.message};
}

// A holder counts only while its server's key lives. Each server's claims and listings are also
// in sets of its own, so that what a server that is gone held can be removed (Forget below).
const Script kClaim(R"lua(
-- KEYS: the room, this server's claims; ARGV: this server's id, the server key prefix
local holder = redis.call('GET', KEYS[1])
if holder and holder ~= ARGV[1] then
  local address = redis.call('GET', ARGV[2] .. holder)
  if address then return {0, holder, address} end
end
redis.call('SET', KEYS[1], ARGV[1])
redis.call('SADD', KEYS[2], KEYS[1])
return {1}
)lua");

// The room leaves this server's claim set in either case, but its key is deleted only if it still
// names this server. If A lapsed and B has since claimed the room, a late release by A leaves B's
// claim in place.
const Script kRelease(R"lua(
-- KEYS: the room, this server's claims; ARGV: this server's id
redis.call('SREM', KEYS[2], KEYS[1])
if redis.call('GET', KEYS[1]) == ARGV[1] then redis.call('DEL', KEYS[1]) return 1 end
return 0
)lua");

// Removes what server `id` held: its claims (those still its own), its listings, its entry.
// Keys are built from the prefix, as the sets hold them.
const std::string kForget = R"lua(
local function forget(prefix, id)
  local claims = prefix .. 'claims:' .. id
  for _, room in ipairs(redis.call('SMEMBERS', claims)) do
    if redis.call('GET', room) == id then redis.call('DEL', room) end
  end
  local listings = prefix .. 'listings:' .. id
  for _, entry in ipairs(redis.call('SMEMBERS', listings)) do
    local cut = string.find(entry, '\t', 1, true)
    if cut then
      local member = string.sub(entry, cut + 1)
      redis.call('ZREM', string.sub(entry, 1, cut - 1), member)
      redis.call('HDEL', prefix .. 'lobby', member)
    end
  end
  redis.call('DEL', claims, listings, prefix .. 'server:' .. id)
  redis.call('ZREM', prefix .. 'servers', id)
  redis.call('HDEL', prefix .. 'server-rooms', id)
end
)lua";

// kForget only defines a function, so its text is put in front of each script that calls it. KEYS
// stays empty because the room and list keys are learned from the sets while the script runs.
const Script kUnregister(kForget + R"lua(
-- ARGV: the prefix, this server's id
forget(ARGV[1], ARGV[2])
return 1
)lua");

// Applies the same liveness test as kClaim but writes nothing: a claim whose server key has
// expired answers {0}, as if the room had no holder.
const Script kFind(R"lua(
-- KEYS: the room; ARGV: the server key prefix
local holder = redis.call('GET', KEYS[1])
if not holder then return {0} end
local address = redis.call('GET', ARGV[1] .. holder)
if not address then return {0} end
return {1, holder, address}
)lua");

// The server's key holds its address; the set of servers, scored by when each expires (Redis's
// own clock), lists them and forgets the expired.
// Every heartbeat also forgets the servers whose expiry has passed, so that a killed server's
// claims and listings leave the directory within about one expiry.
const Script kRegister(kForget + R"lua(
-- KEYS: the server, the server set, the room counts; ARGV: id, address, ttl, rooms and clients, prefix
local known = redis.call('EXISTS', KEYS[1])
redis.call('SET', KEYS[1], ARGV[2], 'PX', ARGV[3])
local t = redis.call('TIME')
local nowMs = t[1] * 1000 + math.floor(t[2] / 1000)
for _, id in ipairs(redis.call('ZRANGEBYSCORE', KEYS[2], '-inf', nowMs)) do
  if id ~= ARGV[1] then forget(ARGV[5], id) end
end
redis.call('ZADD', KEYS[2], nowMs + tonumber(ARGV[3]), ARGV[1])
redis.call('HSET', KEYS[3], ARGV[1], ARGV[4])
return known
)lua");

// Expired servers are forgotten first, so they are not listed. The answer is one flat array with
// three items per server: id, address and the counts text.
const Script kServers(kForget + R"lua(
-- KEYS: the server set, the room counts; ARGV: the server key prefix, the prefix
local t = redis.call('TIME')
local nowMs = t[1] * 1000 + math.floor(t[2] / 1000)
for _, id in ipairs(redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', nowMs)) do forget(ARGV[2], id) end
local out = {}
for _, id in ipairs(redis.call('ZRANGE', KEYS[1], 0, -1)) do
  local address = redis.call('GET', ARGV[1] .. id)
  if address then
    out[#out + 1] = id
    out[#out + 1] = address
    out[#out + 1] = redis.call('HGET', KEYS[2], id) or '0'
  end
end
return out
)lua");

// Open rooms: a sorted set per list (score: when the room opened), members "<server id>\n<name>",
// and one hash of their lobby-listed properties by member.
const Script kList(R"lua(
-- KEYS: the lobby hash, this server's listings, then the lists; ARGV: member, order, lobby
for i = 3, #KEYS do
  redis.call('ZADD', KEYS[i], ARGV[2], ARGV[1])
  redis.call('SADD', KEYS[2], KEYS[i] .. '\t' .. ARGV[1])
end
redis.call('HSET', KEYS[1], ARGV[1], ARGV[3])
return 1
)lua");

// Undoes kList and needs the same lists: a list left out here keeps its entry. The lobby hash has
// one field per member, not per list, so a single HDEL is enough.
const Script kUnlist(R"lua(
-- KEYS: the lobby hash, this server's listings, then the lists; ARGV: member
for i = 3, #KEYS do
  redis.call('ZREM', KEYS[i], ARGV[1])
  redis.call('SREM', KEYS[2], KEYS[i] .. '\t' .. ARGV[1])
end
redis.call('HDEL', KEYS[1], ARGV[1])
return 1
)lua");

// The entries of servers that are gone are dropped as they are met.
const Script kOpen(R"lua(
-- KEYS: the list, the lobby hash; ARGV: the server key prefix, the limit
local out = {}
local start = 0
local limit = tonumber(ARGV[2])
while #out < limit * 3 do
  local page = redis.call('ZRANGE', KEYS[1], start, start + limit - 1)
  if #page == 0 then break end
  for _, member in ipairs(page) do
    local cut = string.find(member, '\n', 1, true)
    local address = cut and redis.call('GET', ARGV[1] .. string.sub(member, 1, cut - 1))
    if address then
      if #out < limit * 3 then
        out[#out + 1] = member
        out[#out + 1] = address
        out[#out + 1] = redis.call('HGET', KEYS[2], member) or ''
      end
    else
      redis.call('ZREM', KEYS[1], member)
      redis.call('HDEL', KEYS[2], member)
      start = start - 1
    end
  end
  start = start + #page
end
return out
)lua");

// Reads the answer of kClaim: {1} becomes an empty optional, meaning that the caller now holds the
// room, and {0, id, address} becomes the live server that holds it instead.
Result<std::optional<DirectoryHolder>> HolderOf(const Result<Reply>& r) {
    if (!r) return Unavailable(r.error());
    const auto& e = r.value().elements;
    if (r.value().kind != Reply::Kind::Array || e.empty())
        return Error{wire::ResultCode::ServiceUnavailable,
                     "the room directory answered something unexpected"};
    if (e[0].integer == 1 && e.size() == 1) return std::optional<DirectoryHolder>();  // claimed
    if (e.size() < 3) return std::optional<DirectoryHolder>();                        // nobody
    return std::optional<DirectoryHolder>(DirectoryHolder{e[1].text, e[2].text});
}

// Drops the script's own number, so releasing a claim that is no longer ours (kRelease answers 0)
// still counts as success.
Status Done(const Result<Reply>& r) {
    if (!r) return Unavailable(r.error());
    return Success();
}

// Each operation is a single script, which Redis runs without interleaving others. That is what
// makes the check and the write of a claim one step when two servers want the same room. No lock
// is needed here, as the client is thread-safe and the prefix does not change.
class RedisStore : public DirectoryStore {
  public:
    RedisStore(std::unique_ptr<redis::RedisClient> client, std::string prefix)
        : _client(std::move(client)), _prefix(std::move(prefix)) {}

    // True when the server's key was still alive. False means a first registration or one that had
    // lapsed, in which case other servers may have forgotten or taken over its claims and
    // listings.
    Result<bool> Register(const DirectoryServer& s, std::int64_t ttlMs) override {
        // The two counts travel as one text, such as "12 340", which Servers splits again.
        auto r = _client->Eval(kRegister, {ServerKey(s.id), _prefix + "servers", _prefix + "server-rooms"},
                               {s.id, s.address, std::to_string(ttlMs),
                                std::to_string(s.rooms) + " " + std::to_string(s.clients), _prefix});
        if (!r) return Unavailable(r.error());
        return r.value().integer == 1;
    }
    Status Unregister(const std::string& id) override {
        return Done(_client->Eval(kUnregister, {}, {_prefix, id}));
    }
    Result<std::optional<DirectoryHolder>> Claim(const std::string& room, const std::string& id) override {
        return HolderOf(
            _client->Eval(kClaim, {RoomKey(room), _prefix + "claims:" + id}, {id, _prefix + "server:"}));
    }
    Status Release(const std::string& room, const std::string& id) override {
        return Done(_client->Eval(kRelease, {RoomKey(room), _prefix + "claims:" + id}, {id}));
    }
    Result<std::optional<DirectoryHolder>> Find(const std::string& room) override {
        auto r = _client->Eval(kFind, {RoomKey(room)}, {_prefix + "server:"});
        // A failed call must stay an error: answering "nobody" would make a held room look free
        // while Redis is down.
        if (!r) return Unavailable(r.error());
        // {0}: nobody; {1, id, address}: a live holder.
        if (r.value().kind == Reply::Kind::Array && r.value().elements.size() == 3)
            return std::optional<DirectoryHolder>(
                DirectoryHolder{r.value().elements[1].text, r.value().elements[2].text});
        return std::optional<DirectoryHolder>();
    }
    Result<std::vector<DirectoryServer>> Servers() override {
        auto r = _client->Eval(kServers, {_prefix + "servers", _prefix + "server-rooms"},
                               {_prefix + "server:", _prefix});
        if (!r) return Unavailable(r.error());
        std::vector<DirectoryServer> out;
        const auto& e = r.value().elements;
        // Steps through the triples of kServers; the i + 2 bound keeps an incomplete last triple
        // from being read.
        for (std::size_t i = 0; i + 2 < e.size(); i += 3) {
            // The zeros matter for a server without stored counts: the script then sends "0",
            // which sets rooms and leaves clients at its initial value.
            DirectoryServer s{e[i].text, e[i + 1].text, 0, 0};
            std::istringstream counts(e[i + 2].text);
            counts >> s.rooms >> s.clients;
            out.push_back(std::move(s));
        }
        return out;
    }
    Status List(const std::vector<std::string>& lists, const std::string& id, const std::string& name,
                double order, const std::string& lobby) override {
        char score[32];
        // Written as a whole number without an exponent, so a fraction is rounded away: 1500.0 is
        // sent as "1500".
        std::snprintf(score, sizeof score, "%.0f", order);
        return Done(_client->Eval(kList, ListKeys(lists, id), {id + '\n' + name, score, lobby}));
    }
    Status Unlist(const std::vector<std::string>& lists, const std::string& id,
                  const std::string& name) override {
        return Done(_client->Eval(kUnlist, ListKeys(lists, id), {id + '\n' + name}));
    }
    Result<std::vector<DirectoryListing>> Open(const std::string& list, std::size_t limit) override {
        // kOpen reads pages of `limit` members and steps back one place for each dead entry it
        // removes. With limit 2 and A (dead), B, C, the first page drops A and keeps B, and start
        // becomes -1 + 2 = 1, which is now the place of C. Without the step back C would be
        // skipped.
        auto r = _client->Eval(kOpen, {_prefix + "open:" + list, _prefix + "lobby"},
                               {_prefix + "server:", std::to_string(limit)});
        if (!r) return Unavailable(r.error());
        std::vector<DirectoryListing> out;
        const auto& e = r.value().elements;
        for (std::size_t i = 0; i + 2 < e.size(); i += 3) {
            const std::string& member = e[i].text;
            const auto cut = member.find('\n');
            // Without this check cut + 1 would wrap to 0 and the whole text would pass as both id
            // and name. Cutting at the first newline is right because server ids are hexadecimal;
            // a later newline stays part of the name.
            if (cut == std::string::npos) continue;
            out.push_back({{member.substr(0, cut), e[i + 1].text}, member.substr(cut + 1), e[i + 2].text});
        }
        return out;
    }
    std::string Describe() const override { return "Redis at " + _client->address().Display(); }

  private:
    std::string ServerKey(const std::string& id) const { return _prefix + "server:" + id; }
    std::string RoomKey(const std::string& room) const { return _prefix + "room:" + room; }
    // kList and kUnlist depend on this order: the lobby hash, the server's listings, then the
    // lists from the third key on. With prefix "p:", id "ab" and list "x", the keys are "p:lobby",
    // "p:listings:ab" and "p:open:x".
    std::vector<std::string> ListKeys(const std::vector<std::string>& lists, const std::string& id) const {
        std::vector<std::string> keys{_prefix + "lobby", _prefix + "listings:" + id};
        for (const auto& l : lists) keys.push_back(_prefix + "open:" + l);
        return keys;
    }

    std::unique_ptr<redis::RedisClient> _client;
    // Put in front of each key exactly as given, with no separator added. Servers find each other
    // only if they use the same prefix.
    std::string _prefix;
};

// The same contract kept in maps under one mutex. Nothing expires: a server lives from Register to
// Unregister, and the time to live is ignored. Claims and listings of an unregistered server stay
// in the maps, but lookups pass over them. Directories that share one store are told apart by
// their server ids.
class MemoryStore : public DirectoryStore {
  public:
    Result<bool> Register(const DirectoryServer& s, std::int64_t) override {
        std::lock_guard lock(_mutex);
        // Has to be read before the assignment below, which would make it true in every case.
        const bool known = _servers.count(s.id) > 0;
        _servers[s.id] = s;
        return known;
    }
    Status Unregister(const std::string& id) override {
        std::lock_guard lock(_mutex);
        _servers.erase(id);
        return Success();
    }
    Result<std::optional<DirectoryHolder>> Claim(const std::string& room, const std::string& id) override {
        std::lock_guard lock(_mutex);
        // Only another live server blocks the claim. A repeated claim by the same server succeeds,
        // and a room whose holder has unregistered is taken over.
        if (auto holder = LiveHolder(room); holder && holder->serverId != id) return holder;
        _rooms[room] = id;
        return std::optional<DirectoryHolder>();
    }
    Status Release(const std::string& room, const std::string& id) override {
        std::lock_guard lock(_mutex);
        // As in kRelease, a room that another server has taken over since is left alone.
        if (auto it = _rooms.find(room); it != _rooms.end() && it->second == id) _rooms.erase(it);
        return Success();
    }
    Result<std::optional<DirectoryHolder>> Find(const std::string& room) override {
        std::lock_guard lock(_mutex);
        return LiveHolder(room);
    }
    Result<std::vector<DirectoryServer>> Servers() override {
        std::lock_guard lock(_mutex);
        std::vector<DirectoryServer> out;
        for (const auto& [id, s] : _servers) out.push_back(s);
        return out;
    }
    Status List(const std::vector<std::string>& lists, const std::string& id, const std::string& name,
                double order, const std::string& lobby) override {
        std::lock_guard lock(_mutex);
        for (const auto& l : lists) {
            auto& list = _lists[l];
            // The old entry is removed first because the set compares order, id and name. With a
            // new order the room would appear twice; with the same order insert would do nothing
            // and the old lobby text would remain.
            std::erase_if(list, [&](const Entry& e) { return e.id == id && e.name == name; });
            list.insert(Entry{order, id, name, lobby});
        }
        return Success();
    }
    Status Unlist(const std::vector<std::string>& lists, const std::string& id,
                  const std::string& name) override {
        std::lock_guard lock(_mutex);
        for (const auto& l : lists)
            if (auto it = _lists.find(l); it != _lists.end())
                std::erase_if(it->second, [&](const Entry& e) { return e.id == id && e.name == name; });
        return Success();
    }
    Result<std::vector<DirectoryListing>> Open(const std::string& list, std::size_t limit) override {
        std::lock_guard lock(_mutex);
        std::vector<DirectoryListing> out;
        auto it = _lists.find(list);
        if (it == _lists.end()) return out;
        for (const Entry& e : it->second) {
            // Entries of servers that are gone do not count towards the limit, since only those
            // added to out are measured.
            if (out.size() >= limit) break;
            auto s = _servers.find(e.id);
            if (s != _servers.end()) out.push_back({{e.id, s->second.address}, e.name, e.lobby});
        }
        return out;
    }
    std::string Describe() const override { return "this process's memory"; }

  private:
    struct Entry {
        double order;
        std::string id, name, lobby;
        // Lowest order first. The id and name break ties, so two rooms with equal order both stay
        // in the set; lobby takes no part in the comparison.
        bool operator<(const Entry& o) const {
            return order != o.order ? order < o.order : std::tie(id, name) < std::tie(o.id, o.name);
        }
    };
    // The caller must already hold _mutex; locking it here again would be an error, as std::mutex
    // is not recursive. A claim whose server is not registered gives nullopt, the same as no
    // claim.
    std::optional<DirectoryHolder> LiveHolder(const std::string& room) const {
        auto it = _rooms.find(room);
        if (it == _rooms.end()) return std::nullopt;
        auto s = _servers.find(it->second);
        if (s == _servers.end()) return std::nullopt;
        return DirectoryHolder{it->second, s->second.address};
    }

    std::mutex _mutex;
    std::map<std::string, DirectoryServer> _servers;
    std::map<std::string, std::string> _rooms;
    std::map<std::string, std::set<Entry>> _lists;
};

std::string NewServerId() {
    std::random_device device;
    // One draw fills the upper 32 bits and the other the lower 32.
    const std::uint64_t id = (std::uint64_t{device()} << 32) ^ device();
    // Sixteen hexadecimal digits, padded with zeros, and the terminator.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(id));
    return text;
}

}  // namespace

// A malformed address and a server that cannot be reached both come back as ServiceUnavailable,
// and no directory is made.
Result<std::unique_ptr<RoomDirectory>> RoomDirectory::Connect(const std::string& url,
                                                              RoomDirectoryOptions options) {
    auto address = redis::ParseRedisUrl(url);
    if (!address) return Unavailable(address.error());
    auto client = redis::RedisClient::Connect(std::move(address).value(), options.redis);
    if (!client) return Unavailable(client.error());
    // The store gets its own copy of the prefix here, before the next line moves options away.
    auto store = std::make_shared<RedisStore>(std::move(client).value(), options.prefix);
    return std::make_unique<RoomDirectory>(std::move(store), std::move(options));
}

std::shared_ptr<DirectoryStore> RoomDirectory::MemoryStore() {
    // The word `class` is needed: inside this function the plain name MemoryStore means the
    // function itself, not the type.
    return std::make_shared<class MemoryStore>();
}

// The id is new for each object, so a restarted daemon is a different server to the directory. It
// cannot release what its earlier run held; with Redis those claims stop counting once the old
// server key expires.
RoomDirectory::RoomDirectory(std::shared_ptr<DirectoryStore> store, RoomDirectoryOptions options)
    : _store(std::move(store)), _options(std::move(options)), _serverId(NewServerId()) {}

std::string RoomDirectory::RoomKey(const std::string& space, const std::string& name) {
    return space + '\n' + name;
}

std::vector<std::string> RoomDirectory::ListKeys(const std::string& space, int seats) {
    // Every room is also in the list of any seat count, for a random join that names none.
    std::vector<std::string> keys{space + "\n0"};
    // Space "s" with 4 seats gives "s\n0" and "s\n4". With 0 seats the first key already covers
    // it, and adding another would repeat it.
    if (seats != 0) keys.push_back(space + '\n' + std::to_string(seats));
    return keys;
}

// Serves as both the first registration and the heartbeat: with Redis each call starts the time to
// live again and refreshes the counts.
Result<bool> RoomDirectory::Register(std::size_t rooms, std::size_t clients) {
    return _store->Register(
        {_serverId, _address, static_cast<std::int64_t>(rooms), static_cast<std::int64_t>(clients)},
        _options.serverTtlMs);
}

// Heartbeats should have stopped by now, since a later Register would enter this server again,
// though without its claims and listings.
Status RoomDirectory::Unregister() {
    return _store->Unregister(_serverId);
}

// An empty optional means that the room is now ours; a value names the other server that holds it,
// with its address. In Find an empty optional means the opposite, that no live server holds the
// room.
Result<std::optional<RoomDirectory::Holder>> RoomDirectory::Claim(const std::string& space,
                                                                  const std::string& name) {
    return _store->Claim(RoomKey(space, name), _serverId);
}

Status RoomDirectory::Release(const std::string& space, const std::string& name) {
    return _store->Release(RoomKey(space, name), _serverId);
}

Result<std::optional<RoomDirectory::Holder>> RoomDirectory::Find(const std::string& space,
                                                                 const std::string& name) {
    return _store->Find(RoomKey(space, name));
}

Result<std::vector<RoomDirectory::Server>> RoomDirectory::Servers() {
    return _store->Servers();
}

// The lobby-listed properties travel in the form the protocol already has for such a map: the
// filter of a random join.
Status RoomDirectory::List(const std::string& space, const std::string& name, int seats, double order,
                           const wire::ValueMap& lobby) {
    // Only the filter matters to OpenRooms, which reads this message back; the 0 is ignored there.
    // The bytes go into a std::string by range, so zero bytes inside them are kept.
    const wire::Bytes bytes = wire::Encode(wire::ClientMessage(wire::JoinRandomRoom{0, lobby}));
    return _store->List(ListKeys(space, seats), _serverId, name, order,
                        std::string(bytes.begin(), bytes.end()));
}

// Seats must be the number given to List. A room listed with 4 seats and unlisted with 0 would
// stay in the list for 4.
Status RoomDirectory::Unlist(const std::string& space, const std::string& name, int seats) {
    return _store->Unlist(ListKeys(space, seats), _serverId, name);
}

// Reads exactly one list, where seats 0 is the list of any seat count. The answer can be shorter
// than `limit` even when more rooms are open, because entries that fail to decode are dropped
// after the store has applied the limit.
Result<std::vector<RoomDirectory::OpenRoom>> RoomDirectory::OpenRooms(const std::string& space, int seats,
                                                                      std::size_t limit) {
    auto listed = _store->Open(space + '\n' + std::to_string(seats), limit);
    // Passed on as it is, since the Redis store has already turned it into ServiceUnavailable.
    if (!listed) return listed.error();
    std::vector<OpenRoom> out;
    for (auto& l : listed.value()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(l.lobby.data());
        auto decoded = wire::DecodeClientMessage(std::span(p, l.lobby.size()));
        wire::ValueMap lobby;
        if (decoded.ok()) {
            if (auto* m = std::get_if<wire::JoinRandomRoom>(&decoded.value())) lobby = std::move(m->filter);
        } else {
            continue;  // not written by a game server of ours: not offered
        }
        // Moving out of the listing is fine here because `listed` is local and each entry is
        // visited once.
        out.push_back({std::move(l.holder), std::move(l.name), std::move(lobby)});
    }
    return out;
}

}  // namespace varn::rooms
