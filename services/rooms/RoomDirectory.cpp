#include "services/rooms/RoomDirectory.h"

#include <random>

#include "sdk/wire/ResultCodes.h"

namespace varn::rooms {

using redis::Reply;
using redis::Script;

namespace {

Error Unavailable(const Error& e) {
    return Error{wire::ResultCode::ServiceUnavailable, "the room directory is unavailable: " + e.message};
}

// A holder counts only while its server's key lives.
const Script kClaim(R"lua(
-- KEYS: the room; ARGV: this server's id, the server key prefix
local holder = redis.call('GET', KEYS[1])
if holder and holder ~= ARGV[1] then
  local address = redis.call('GET', ARGV[2] .. holder)
  if address then return {0, holder, address} end
end
redis.call('SET', KEYS[1], ARGV[1])
return {1}
)lua");

const Script kRelease(R"lua(
-- KEYS: the room; ARGV: this server's id
if redis.call('GET', KEYS[1]) == ARGV[1] then redis.call('DEL', KEYS[1]) return 1 end
return 0
)lua");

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
const Script kRegister(R"lua(
-- KEYS: the server, the server set, the room counts; ARGV: id, address, ttl, rooms
redis.call('SET', KEYS[1], ARGV[2], 'PX', ARGV[3])
local t = redis.call('TIME')
local nowMs = t[1] * 1000 + math.floor(t[2] / 1000)
redis.call('ZADD', KEYS[2], nowMs + tonumber(ARGV[3]), ARGV[1])
redis.call('HSET', KEYS[3], ARGV[1], ARGV[4])
return 1
)lua");

const Script kServers(R"lua(
-- KEYS: the server set, the room counts; ARGV: the server key prefix
local t = redis.call('TIME')
local nowMs = t[1] * 1000 + math.floor(t[2] / 1000)
-- A server is gone once its key is, the one test a claim makes: the set's millisecond scores can
-- lapse a millisecond before the key does.
for _, id in ipairs(redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', nowMs)) do
  if not redis.call('GET', ARGV[1] .. id) then
    redis.call('ZREM', KEYS[1], id)
    redis.call('HDEL', KEYS[2], id)
  end
end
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

Result<std::optional<RoomDirectory::Holder>> HolderOf(const Result<Reply>& r) {
    if (!r) return Unavailable(r.error());
    const auto& e = r.value().elements;
    if (r.value().kind != Reply::Kind::Array || e.empty())
        return Error{wire::ResultCode::ServiceUnavailable,
                     "the room directory answered something unexpected"};
    if (e[0].integer == 1 && e.size() == 1) return std::optional<RoomDirectory::Holder>();  // claimed
    if (e.size() < 3) return std::optional<RoomDirectory::Holder>();                        // nobody
    return std::optional<RoomDirectory::Holder>(RoomDirectory::Holder{e[1].text, e[2].text});
}

}  // namespace

Result<std::unique_ptr<RoomDirectory>> RoomDirectory::Connect(const std::string& url,
                                                              RoomDirectoryOptions options) {
    auto address = redis::ParseRedisUrl(url);
    if (!address) return Unavailable(address.error());
    auto client = redis::RedisClient::Connect(std::move(address).value(), options.redis);
    if (!client) return Unavailable(client.error());
    std::random_device device;
    const std::uint64_t id = (std::uint64_t{device()} << 32) ^ device();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(id));
    return std::unique_ptr<RoomDirectory>(
        new RoomDirectory(std::move(client).value(), std::move(options), text));
}

RoomDirectory::RoomDirectory(std::unique_ptr<redis::RedisClient> client, RoomDirectoryOptions options,
                             std::string id)
    : _client(std::move(client)), _options(std::move(options)), _serverId(std::move(id)) {}

std::string RoomDirectory::RoomKey(const std::string& space, const std::string& name) const {
    return _options.prefix + "room:" + space + '\n' + name;
}

Status RoomDirectory::Register(std::size_t rooms) {
    auto r =
        _client->Eval(kRegister,
                      {_options.prefix + "server:" + _serverId, _options.prefix + "servers",
                       _options.prefix + "server-rooms"},
                      {_serverId, _address, std::to_string(_options.serverTtlMs), std::to_string(rooms)});
    if (!r) return Unavailable(r.error());
    return Success();
}

Status RoomDirectory::Unregister() {
    auto r = _client->Pipeline({{"DEL", _options.prefix + "server:" + _serverId},
                                {"ZREM", _options.prefix + "servers", _serverId},
                                {"HDEL", _options.prefix + "server-rooms", _serverId}});
    if (!r) return Unavailable(r.error());
    return Success();
}

Result<std::optional<RoomDirectory::Holder>> RoomDirectory::Claim(const std::string& space,
                                                                  const std::string& name) {
    return HolderOf(_client->Eval(kClaim, {RoomKey(space, name)}, {_serverId, _options.prefix + "server:"}));
}

Status RoomDirectory::Release(const std::string& space, const std::string& name) {
    auto r = _client->Eval(kRelease, {RoomKey(space, name)}, {_serverId});
    if (!r) return Unavailable(r.error());
    return Success();
}

Result<std::optional<RoomDirectory::Holder>> RoomDirectory::Find(const std::string& space,
                                                                 const std::string& name) {
    auto r = _client->Eval(kFind, {RoomKey(space, name)}, {_options.prefix + "server:"});
    if (!r) return Unavailable(r.error());
    // {0}: nobody; {1, id, address}: a live holder.
    if (r.value().kind == Reply::Kind::Array && r.value().elements.size() == 3)
        return std::optional<Holder>(Holder{r.value().elements[1].text, r.value().elements[2].text});
    return std::optional<Holder>();
}

Result<std::vector<RoomDirectory::Server>> RoomDirectory::Servers() {
    auto r = _client->Eval(kServers, {_options.prefix + "servers", _options.prefix + "server-rooms"},
                           {_options.prefix + "server:"});
    if (!r) return Unavailable(r.error());
    std::vector<Server> out;
    const auto& e = r.value().elements;
    for (std::size_t i = 0; i + 2 < e.size(); i += 3) {
        Server s{e[i].text, e[i + 1].text, 0};
        try {
            s.rooms = std::stoll(e[i + 2].text);
        } catch (const std::exception&) {
            s.rooms = 0;
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace varn::rooms
