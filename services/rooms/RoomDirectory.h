// RoomDirectory: which game server holds which named room, shared in Redis by the room
// services of several daemons, so that a private code is unique across them and a client that
// asks the wrong one is told where the room is.
//
// Each game server registers under an id of its own with its address and room count, and
// refreshes that every couple of seconds with an expiry: a server that dies drops out by itself
// once its key expires, and the names it held count as free again. A named room's key holds the
// id of the server that claimed it; a claim, a release and a look-up are one Lua script each, so
// two servers claiming one name at once cannot both win.
//
// Calls are synchronous with short deadlines (the room loop calls them on a create, a missed
// join and the heartbeat); a Redis that is down answers an error, never a hang. Thread-safe
// through the client.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "services/redis/RedisClient.h"

namespace varn::rooms {

struct RoomDirectoryOptions {
    std::string prefix = "varn:rooms:";
    std::int64_t serverTtlMs = 10000;  // a server not heard from this long is gone
    redis::RedisOptions redis{500, 250, 2000};
};

class RoomDirectory {
  public:
    // `url`: redis://...; the server's id is drawn here.
    static Result<std::unique_ptr<RoomDirectory>> Connect(const std::string& url,
                                                          RoomDirectoryOptions options = {});

    const std::string& serverId() const { return _serverId; }
    // Where clients reach this game server (host:port), set once it is bound.
    void SetAddress(std::string address) { _address = std::move(address); }
    const std::string& address() const { return _address; }
    std::int64_t serverTtlMs() const { return _options.serverTtlMs; }

    // The heartbeat: this server is alive with `rooms` rooms, for another serverTtlMs.
    Status Register(std::size_t rooms);
    // Leaves at once (a clean stop), so its names are free without waiting for the expiry.
    Status Unregister();

    struct Holder {
        std::string serverId;
        std::string address;
    };
    // Takes `name` (in `space`: app id and version) for this server; answers the live server
    // that holds it instead, if any.
    Result<std::optional<Holder>> Claim(const std::string& space, const std::string& name);
    Status Release(const std::string& space, const std::string& name);
    // The live server that holds the name, if any.
    Result<std::optional<Holder>> Find(const std::string& space, const std::string& name);

    struct Server {
        std::string id;
        std::string address;
        std::int64_t rooms = 0;
    };
    // Every live game server.
    Result<std::vector<Server>> Servers();

    const redis::RedisAddress& redisAddress() const { return _client->address(); }

  private:
    RoomDirectory(std::unique_ptr<redis::RedisClient> client, RoomDirectoryOptions options, std::string id);
    std::string RoomKey(const std::string& space, const std::string& name) const;

    std::unique_ptr<redis::RedisClient> _client;
    RoomDirectoryOptions _options;
    std::string _serverId;
    std::string _address;
};

}  // namespace varn::rooms
