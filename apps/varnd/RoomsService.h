// RoomsService: hosts the room service core over ENet. One thread owns the ENet host and the
// core: it waits for packets a few milliseconds at a time, hands them to the core, ticks the
// core for timeouts and expiry, and sends what the core answers (one shared packet per
// broadcast). Packets are CRC-checked; peers are capped by --max-ccu.
#pragma once

#include "apps/varnd/EnetServiceHost.h"
#include "services/rooms/RoomsConfig.h"

namespace varnd {

class RoomsService : public EnetHostedService {
  public:
    std::string name() const override { return "rooms"; }
    std::string description() const override { return "the realtime room service (ENet)"; }
    void AddFlags(FlagSet& flags) override;
    varn::Result<BoundPorts> Start(const DaemonConfig& config) override;
};

}  // namespace varnd
