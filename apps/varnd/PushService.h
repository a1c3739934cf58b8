// PushService (daemon side): hosts the push service core over ENet (reliable UDP, CRC-checked
// packets), with its store in DIR/push.db. One thread owns the ENet host and the core: it takes
// every event that is waiting, lets the core commit the round's writes in one batch and then
// sends the answers, so a post is acknowledged only once it is on disk. Session tickets are
// checked by the backend (this daemon's own, or --backend-address) on the core's worker
// threads. Without any backend to ask, the service stays off and says so in the log.
// Flags: --push-port (ports.json "push"), --push-ttl-minutes, --push-per-minute,
// --push-max-recipients, --push-max-data-bytes, --push-app-id; --no-push switches it off.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "apps/varnd/HostedService.h"

namespace varnd {

class PushService : public HostedService {
  public:
    PushService();
    ~PushService() override;
    std::string name() const override { return "push"; }
    std::string description() const override { return "the push notification service (ENet)"; }
    void AddFlags(FlagSet& flags) override;
    varn::Result<BoundPorts> Start(const DaemonConfig& config) override;
    void Stop() override;

  private:
    class Server;
    std::unique_ptr<Server> _server;
    std::thread _thread;
    std::atomic<bool> _stop{false};
};

}  // namespace varnd
