// RoomsService: hosts the room service core over ENet. One thread owns the ENet host and the
// core: it waits for packets a few milliseconds at a time, hands them to the core, ticks the
// core for timeouts and expiry, and sends what the core answers (one shared packet per
// broadcast). Packets are CRC-checked; peers are capped by --max-ccu and by what one ENet host
// can take; handshakes, and what is queued for each peer, are bounded (EnetGuards.h).
#pragma once

#include <atomic>
#include <memory>
#include <thread>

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
    std::unique_ptr<Server> _server;
    std::thread _thread;
    std::atomic<bool> _stop{false};
};

}  // namespace varnd
