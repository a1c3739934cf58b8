// RoomDirectory: which game server holds which named room, and which rooms are open to a random
// join, shared by the game servers and masters of one daemon (in memory) or of several daemons
// (in Redis), so that a private code is unique across them, a client that asks the wrong one is
// sent where the room is, and a random join meets the same rooms whichever master it asks.
//
// Each game server registers under an id of its own with its address, room and client counts,
// and refreshes that every couple of seconds with an expiry: a server that dies drops out by
// itself once its key expires, and the names it held count as free again (and its open rooms
// are no longer offered). A named room's key holds the id of the server that claimed it; a
// claim, a release and a look-up are one Lua script each, so two servers claiming one name at
// once cannot both win.
//
// Open rooms (open, listed, not full, someone in them) are kept per app id and version and
// seat count, oldest first, with their lobby-listed properties, so that a master can pick the
// oldest match without asking every server.
//
// Calls are synchronous with short deadlines (the room loop calls them on a create, a missed
// join, a random join, a room that opens or fills, and the heartbeat); a Redis that is down
// answers an error, never a hang. Thread-safe: several game servers may share one store.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "sdk/wire/Value.h"
#include "services/redis/RedisClient.h"

namespace varn::rooms {

struct RoomDirectoryOptions {
    std::string prefix = "varn:rooms:";
    std::int64_t serverTtlMs = 10000;  // a server not heard from this long is gone
    redis::RedisOptions redis{500, 250, 2000};
};

struct DirectoryHolder {
    std::string serverId;
    std::string address;
};

struct DirectoryServer {
    std::string id;
    std::string address;
    std::int64_t rooms = 0;
    std::int64_t clients = 0;
};

// One open room as the store keeps it: the lobby-listed properties are encoded bytes.
struct DirectoryListing {
    DirectoryHolder holder;
    std::string name;
    std::string lobby;
};

// Where the directory lives. `room` keys are app id and version, '\n', name; `list` keys are
// app id and version, '\n', seat count (0: every seat count).
class DirectoryStore {
  public:
    virtual ~DirectoryStore() = default;
    // Whether the server was still registered (false: new, or forgotten after its expiry).
    virtual Result<bool> Register(const DirectoryServer& server, std::int64_t ttlMs) = 0;
    virtual Status Unregister(const std::string& id) = 0;
    // Takes the room for `id`, or answers the live server that holds it.
    virtual Result<std::optional<DirectoryHolder>> Claim(const std::string& room, const std::string& id) = 0;
    virtual Status Release(const std::string& room, const std::string& id) = 0;
    virtual Result<std::optional<DirectoryHolder>> Find(const std::string& room) = 0;
    virtual Result<std::vector<DirectoryServer>> Servers() = 0;
    // `order` sorts a list, oldest first; listing again replaces the entry.
    virtual Status List(const std::vector<std::string>& lists, const std::string& id, const std::string& name,
                        double order, const std::string& lobby) = 0;
    virtual Status Unlist(const std::vector<std::string>& lists, const std::string& id,
                          const std::string& name) = 0;
    // The oldest `limit` entries of a list whose servers are alive.
    virtual Result<std::vector<DirectoryListing>> Open(const std::string& list, std::size_t limit) = 0;
    // For logs: where the store is (never with a password).
    virtual std::string Describe() const = 0;
};

class RoomDirectory {
  public:
    // A store in Redis at `url` (redis://...); the server's id is drawn here.
    static Result<std::unique_ptr<RoomDirectory>> Connect(const std::string& url,
                                                          RoomDirectoryOptions options = {});
    // A store in this process's memory, for the game servers of one daemon. Its servers leave
    // when they stop (a process cannot lose one of its threads and live on), so nothing expires.
    static std::shared_ptr<DirectoryStore> MemoryStore();
    // Another server on a store: every game server of a daemon has its own id.
    RoomDirectory(std::shared_ptr<DirectoryStore> store, RoomDirectoryOptions options = {});

    const std::string& serverId() const { return _serverId; }
    // Where clients reach this game server (host:port), set once it is bound.
    void SetAddress(std::string address) { _address = std::move(address); }
    const std::string& address() const { return _address; }
    std::int64_t serverTtlMs() const { return _options.serverTtlMs; }
    const std::shared_ptr<DirectoryStore>& store() const { return _store; }
    std::string Describe() const { return _store->Describe(); }

    // The heartbeat: this server is alive with `rooms` rooms and `clients` clients, for another
    // serverTtlMs. False when the directory did not know it any more (or yet): a server whose
    // heartbeats were late past the expiry has been forgotten, its claims and listings with it.
    Result<bool> Register(std::size_t rooms, std::size_t clients = 0);
    // Leaves at once (a clean stop), so its names are free without waiting for the expiry.
    Status Unregister();

    using Holder = DirectoryHolder;
    // Takes `name` (in `space`: app id and version) for this server; answers the live server
    // that holds it instead, if any.
    Result<std::optional<Holder>> Claim(const std::string& space, const std::string& name);
    Status Release(const std::string& space, const std::string& name);
    // The live server that holds the name, if any.
    Result<std::optional<Holder>> Find(const std::string& space, const std::string& name);

    using Server = DirectoryServer;
    // Every live game server.
    Result<std::vector<Server>> Servers();

    // A room of this server that a random join may take, with its lobby-listed properties; again
    // when they change. `order` is when it opened (oldest is offered first).
    Status List(const std::string& space, const std::string& name, int seats, double order,
                const wire::ValueMap& lobby);
    Status Unlist(const std::string& space, const std::string& name, int seats);
    struct OpenRoom {
        Holder holder;
        std::string name;
        wire::ValueMap lobby;
    };
    // The oldest open rooms of `space` with `seats` seats (0: any), at most `limit`.
    Result<std::vector<OpenRoom>> OpenRooms(const std::string& space, int seats, std::size_t limit = 64);

  private:
    static std::string RoomKey(const std::string& space, const std::string& name);
    static std::vector<std::string> ListKeys(const std::string& space, int seats);

    std::shared_ptr<DirectoryStore> _store;
    RoomDirectoryOptions _options;
    std::string _serverId;
    std::string _address;
};

}  // namespace varn::rooms
