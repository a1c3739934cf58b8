// RoomsService: hosts the room service over ENet as one master and N game servers
// (--rooms-game-servers). Clients reach the master on the rooms port (lobby, matchmaking, join
// by name); it answers with the game server that holds or will hold the room, and the client
// connects there. Each game server and the master is a thread that owns one ENet host on its own
// port and one room core: it waits for packets a few milliseconds at a time, hands them to the
// core, ticks the core for timeouts and expiry, and sends what the core answers (one shared
// packet per broadcast). Rooms never span two game servers; the directory (in memory, or in
// Redis with --rooms-directory) says which holds which room and lists the open ones. With 0 game
// servers the rooms port holds the rooms itself, on one thread. Packets are CRC-checked; peers are capped by
// --max-ccu and by what one ENet host can take; handshakes, and what is queued for each peer, are bounded
// (EnetGuards.h).
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "apps/varnd/HostedService.h"
#include "services/rooms/RoomsConfig.h"

namespace varnd {

class RoomsService : public HostedService {
  public:
    RoomsService();
    ~RoomsService() override;
    std::string name() const override { return "rooms"; }
    std::string description() const override { return "the realtime room service (ENet)"; }
    void AddFlags(FlagSet& flags) override;
    varn::Result<BoundPorts> Start(const DaemonConfig& config) override;
    void Stop() override;

  private:
    class Server;
    struct TransportLimits;
    std::vector<std::unique_ptr<Server>> _servers;  // the entry (master) first, then the game servers
    std::vector<std::thread> _threads;
    std::atomic<bool> _stop{false};
};

}  // namespace varnd
